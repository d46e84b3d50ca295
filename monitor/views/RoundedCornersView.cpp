#include "monitor/views/RoundedCornersView.h"

#include "monitor/views/ViewKitDrawing.h"

#include <QPainter>

RoundedCornersView::RoundedCornersView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void RoundedCornersView::setBorderColor(const QColor &color)
{
    mBorderColor = color;
    update();
}

void RoundedCornersView::setTitleColor(const QColor &color)
{
    mTitleColor = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    update();
}

void RoundedCornersView::setDrawsGradientBackground(bool on)
{
    mDrawsGradientBackground = on;
    update();
}

void RoundedCornersView::setBackgroundColor(const QColor &color)
{
    if (!mDrawsGradientBackground)
        return;
    mBackgroundColor = color;
    update();
}

void RoundedCornersView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = rect();
    painter.fillPath(ViewKitDrawing::panelRoundedRect(r, cornerRadius()), QColor(0xf4, 0xf7, 0xfa));
    painter.setPen(QPen(mBorderColor, 0.5));
    painter.drawPath(ViewKitDrawing::panelRoundedRect(r.adjusted(1, 1, -1, -1), cornerRadius()));
}
