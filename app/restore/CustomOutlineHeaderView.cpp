#include "app/restore/CustomOutlineHeaderView.h"

#include <QPaintEvent>
#include <QPainter>

CustomOutlineHeaderView::CustomOutlineHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // As a tree view's own header.
    setSectionsMovable(true);
    setStretchLastSection(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CustomOutlineHeaderView::paintEvent(QPaintEvent *event)
{
    {
        // The header's own ground, where no section covers it (the application's light look).
        QPainter painter(viewport());
        painter.fillRect(event->rect(), QColor(Qt::darkGray));
    }
    QHeaderView::paintEvent(event);
}
