#include "app/views/QVTabView.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

QVTabView::QVTabView(QWidget *parent) : QStackedWidget(parent)
{
    // Opaque: nothing of the window's background shows through the pages.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void QVTabView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    QLinearGradient band(0, 0, 0, kBandHeight);
    band.setColorAt(0.0, Qt::white);
    band.setColorAt(0.9, Qt::white);
    painter.fillRect(QRect(0, 0, width(), kBandHeight), band);
}
