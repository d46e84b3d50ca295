#include "views/MyTextFieldCell.h"

#include <QPainter>

MyTextFieldCell::MyTextFieldCell(QWidget *parent) : QLabel(parent) {}

QRectF MyTextFieldCell::titleRectForBounds(const QRectF &bounds, qreal textHeight)
{
    QRectF title = bounds;
    title.moveTop(bounds.y() - 0.5 + (bounds.height() - textHeight) / 5);
    return title;
}

QColor MyTextFieldCell::textColor()
{
    return QColor::fromRgbF(0.2f, 0.3f, 0.35f);
}

void MyTextFieldCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(isEnabled() ? textColor() : palette().color(QPalette::Disabled, QPalette::WindowText));
    const QRectF title =
        titleRectForBounds(QRectF(contentsRect()), painter.fontMetrics().height()).translated(kIndent, 0);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
}
