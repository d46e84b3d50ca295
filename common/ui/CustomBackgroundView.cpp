#include "common/ui/CustomBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

CustomBackgroundView::CustomBackgroundView(QWidget *parent) : QWidget(parent) {}

void CustomBackgroundView::setBackground(const QColor &color)
{
    if (color == mBackground)
        return;
    mBackground = color;
    update();
}

void CustomBackgroundView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (mBackground.isValid())
        painter.fillRect(rect(), mBackground);
    drawBorder(painter, event->rect());
}

void CustomBackgroundView::drawBorder(QPainter &painter, const QRect &dirty)
{
    if (height() > dirty.height())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 0.25));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(dirty.x() + 2, dirty.y() + 2, dirty.width() - 3, dirty.height() - 3), 1,
                            1);
}
