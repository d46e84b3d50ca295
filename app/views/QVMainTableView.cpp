#include "app/views/QVMainTableView.h"

#include "app/views/QVCustomPainting.h"

#include <QKeyEvent>
#include <QMouseEvent>

QVMainTableView::QVMainTableView(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new QVSidebarItemDelegate([this] { return mIsLoggedIn; }, this));
}

void QVMainTableView::setIsLoggedIn(bool loggedIn)
{
    mIsLoggedIn = loggedIn;
    viewport()->update();
}

void QVMainTableView::mousePressEvent(QMouseEvent *event)
{
    QListWidget::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index.row() == currentRow())
        emit rowChosen(index.row());
}

void QVMainTableView::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        emit rowChosen(currentRow());
}
