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

signals:
    // The user picked this row: a click on it (the current row too) or a key that moved to it.
    void rowChosen(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool mIsLoggedIn = false;
};
