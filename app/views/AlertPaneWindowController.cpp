#include "views/AlertPaneWindowController.h"

AlertPaneWindowController::AlertPaneWindowController(QVAlertPresenter &presenter, QString defaultButton,
                                                     QString alternateButton, QString otherButton)
    : mPresenter(presenter), mDefault(std::move(defaultButton)), mAlternate(std::move(alternateButton)),
      mOther(std::move(otherButton))
{
}

int AlertPaneWindowController::displayMessage(const QString &message, const QString &title, bool isModal)
{
    return mPresenter.present({message, title, mDefault, mAlternate, mOther, isModal});
}
