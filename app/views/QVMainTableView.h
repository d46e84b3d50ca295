#pragma once

#include <QListWidget>

// The sidebar's list of views: its selected row carries the marker with the notch only while an
// account is signed in (QVSidebarItemDelegate reads the flag).
class QVMainTableView : public QListWidget {
    Q_OBJECT
public:
    explicit QVMainTableView(QWidget *parent = nullptr);

    bool isLoggedIn() const { return mIsLoggedIn; }
    // The marker appears or goes at once.
    void setIsLoggedIn(bool loggedIn);

private:
    bool mIsLoggedIn = false;
};
