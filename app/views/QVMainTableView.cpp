#include "app/views/QVMainTableView.h"

#include "app/views/QVCustomPainting.h"

QVMainTableView::QVMainTableView(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new QVSidebarItemDelegate([this] { return mIsLoggedIn; }, this));
}

void QVMainTableView::setIsLoggedIn(bool loggedIn)
{
    mIsLoggedIn = loggedIn;
    viewport()->update();
}
