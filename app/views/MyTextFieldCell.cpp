#include "app/views/MyTextFieldCell.h"

#include <QPainter>

MyTextFieldCell::MyTextFieldCell(QWidget *parent) : QLabel(parent) {}

QRectF MyTextFieldCell::titleRectForBounds(const QRectF &bounds, qreal textHeight)
{
    QRectF title = bounds;
    title.moveTop(bounds.y() - 0.5 + (bounds.height() - textHeight) / 5);
    return title;
}

void MyTextFieldCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRectF title =
        titleRectForBounds(QRectF(contentsRect()), painter.fontMetrics().height()).translated(kIndent, 0);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
}
