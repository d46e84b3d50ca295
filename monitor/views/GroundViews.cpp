#include "monitor/views/GroundViews.h"

#include "monitor/views/ViewKitDrawing.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The panels' body: the bounds 1 point in from the sides and 4 from top and bottom.
QRectF bodyRect(const QRect &bounds)
{
    return QRectF(bounds).adjusted(1, 4, -1, -4);
}

const QColor kPanelGrey = QColor::fromRgbF(0.98f, 0.98f, 0.98f, 0.98f);

} // namespace

QVGroundView::QVGroundView(QWidget *parent) : QWidget(parent) {}

void QVGroundView::setSelectedItem(qint64 item)
{
    mSelectedItem = item;
    update();
}

QRect QVGroundView::selectionMarkRect(qint64 item)
{
    const int k = item == 0 ? 70 : item == 1 ? 112 : item == 2 ? 154 : 196;
    // 38 points tall, its lower edge k - 1 points above the bottom in the drawing's upward measure:
    // from the top that is k - 39.
    return QRect(0, k - 39, 5, 38);
}

QRect QVGroundView::resizeRect() const
{
    return QRect(width() - 16, height() - 16, 16, 16);
}

void QVGroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath body = ViewKitDrawing::roundedRect(bodyRect(rect()), 4.5);
    painter.save();
    painter.setClipPath(body);
    painter.fillRect(rect(), kPanelGrey);
    painter.restore();
    QPen border(QColor::fromRgbF(0.3922f, 0.5569f, 0.6457f, 1.0f));
    border.setWidthF(2.5);
    painter.setPen(border);
    painter.drawPath(body);
    painter.fillRect(selectionMarkRect(mSelectedItem), kPanelGrey);
    // The header band along the top.
    const QRectF band(2, 0, width() - 4, 13);
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.49f, 0.71f, 0.83f, 1.0f));
    gradient.setColorAt(0.9, QColor::fromRgbF(0.43f, 0.62f, 0.78f, 1.0f));
    painter.fillRect(band, gradient);
    QPen line(QColor::fromRgbF(0.4549f, 0.5529f, 0.6196f, 1.0f));
    line.setWidthF(0.25);
    painter.setPen(line);
    painter.drawLine(QPointF(2, 11), QPointF(width() - 2, 11));
}

void QVGroundView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mDrag = resizeRect().contains(event->position().toPoint()) ? Drag::Resize : Drag::Move;
    mLastGlobal = event->globalPosition().toPoint();
}

void QVGroundView::mouseMoveEvent(QMouseEvent *event)
{
    if (mDrag == Drag::None || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint global = event->globalPosition().toPoint();
    const QPoint delta = global - mLastGlobal;
    mLastGlobal = global;
    QWidget *frame = window();
    if (mDrag == Drag::Move) {
        frame->move(frame->pos() + delta);
        return;
    }
    // The right edge and the bottom edge follow the pointer, within the window's limits.
    const QSize wanted(frame->width() + delta.x(), frame->height() + delta.y());
    frame->resize(wanted.expandedTo(frame->minimumSize()).boundedTo(frame->maximumSize()));
}

void QVGroundView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mDrag = Drag::None;
    QWidget::mouseReleaseEvent(event);
}

void WhiteView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(ViewKitDrawing::roundedRect(bodyRect(rect()), 4.5));
    painter.fillRect(rect(), QColor::fromRgbF(0.98f, 0.98f, 0.98f, 1.0f));
}

void CustomBox::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
}
