#pragma once

#include "app/views/QVAlertPresenter.h"

#include <QString>

// The application's alert panel: made with its button titles, shown through the presenter.
class AlertPaneWindowController {
public:
    AlertPaneWindowController(QVAlertPresenter &presenter, QString defaultButton,
                              QString alternateButton = {}, QString otherButton = {});

    // Names the answer Escape and closing the window give (a question of several buttons does).
    AlertPaneWindowController &harmless(QVAlertButton button)
    {
        mHarmless = button;
        return *this;
    }

    // Enter gives the harmless answer as well: for a question whose other answer deletes.
    AlertPaneWindowController &harmlessByDefault()
    {
        mHarmlessIsDefault = true;
        return *this;
    }

    // 1 default button, 0 alternate, -1 other (and -1 at once when not modal).
    int displayMessage(const QString &message, const QString &title, bool isModal);

private:
    QVAlertPresenter &mPresenter;
    QString mDefault, mAlternate, mOther;
    QVAlertButton mHarmless = QVAlertButton::None;
    bool mHarmlessIsDefault = false;
};
