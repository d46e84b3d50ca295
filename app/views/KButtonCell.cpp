#include "app/views/KButtonCell.h"

#include "app/views/QVCustomPainting.h"

#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

KButtonCell::KButtonCell(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFlat(true);
}

void KButtonCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        mMouseIn = true;
    QPushButton::mousePressEvent(event);
}

void KButtonCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        mMouseIn = false;
    QPushButton::mouseReleaseEvent(event);
}

void KButtonCell::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The title sits on the band at rest and on the white face while pressed.
    if (isDown())
        option.palette.setColor(QPalette::ButtonText, Qt::black);
    // Highlighted only while down on the button: a press dragged outside draws no face.
    QVCustomPainting::paintButtonHighlight(painter, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), isDown());
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
