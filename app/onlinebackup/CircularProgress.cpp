#include "app/onlinebackup/CircularProgress.h"

#include <QPainter>

#include <algorithm>

CircularProgress::CircularProgress(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void CircularProgress::setProgress(int percent)
{
    mPercent = std::clamp(percent, 0, 100);
    update();
}

void CircularProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    painter.setPen(QPen(palette().color(QPalette::Mid), 3));
    painter.drawEllipse(ring);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are sixteenths of a degree, counter-clockwise from three o'clock: start at twelve
    // and run clockwise.
    painter.drawArc(ring, 90 * 16, -mPercent * 360 * 16 / 100);
}
