#include "app/views/EventCatcherView.h"

#include <QMouseEvent>
#include <QVBoxLayout>

EventCatcherView::EventCatcherView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EventCatcherView"));
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
}

EventCatcherView *EventCatcherView::cover(QWidget *view)
{
    auto *catcher = new EventCatcherView(view);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(catcher);
    return catcher;
}

void EventCatcherView::mousePressEvent(QMouseEvent *event)
{
    if (viewWasClicked)
        viewWasClicked(event);
    QWidget::mousePressEvent(event);
}
