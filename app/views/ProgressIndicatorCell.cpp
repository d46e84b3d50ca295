#include "app/views/ProgressIndicatorCell.h"

#include "app/views/QVCustomPainting.h"

#include <QPainter>

ProgressIndicatorCell::ProgressIndicatorCell(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
}

double ProgressIndicatorCell::percent() const
{
    const double span = double(maximum()) - double(minimum());
    if (span <= 0 || value() < minimum())
        return 0;
    return (double(value()) - double(minimum())) * 100.0 / span;
}

void ProgressIndicatorCell::paintEvent(QPaintEvent *event)
{
    if (maximum() <= minimum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QVCustomPainting::paintProgressCell(painter, rect(), percent());
    if (isTextVisible()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}
