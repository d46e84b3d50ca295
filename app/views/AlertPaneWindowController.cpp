#include "app/views/AlertPaneWindowController.h"

AlertPaneWindowController::AlertPaneWindowController(QVAlertPresenter &presenter, QString defaultButton,
                                                     QString alternateButton, QString otherButton)
    : mPresenter(presenter), mDefault(std::move(defaultButton)), mAlternate(std::move(alternateButton)),
      mOther(std::move(otherButton))
{
}

int AlertPaneWindowController::displayMessage(const QString &message, const QString &title, bool isModal)
{
    QVAlertRequest request;
    request.message = message;
    request.title = title;
    request.defaultButton = mDefault;
    request.alternateButton = mAlternate;
    request.otherButton = mOther;
    request.harmless = mHarmless;
    request.harmlessIsDefault = mHarmlessIsDefault;
    request.modal = isModal;
    return mPresenter.present(request);
}
