// The restore view's windows for the result of adopting this computer or adding it to a dedup
// account, asked for by the sign-in's device flow.
#include "restore/RemoteViewController.h"

#include "account/User.h"
#include "restore/AdoptAnotherComputerViewController.h"
#include "platform/ZPLocalizedString.h"
#include "restore/RestoreHost.h"
#include "signin/QVAccountFiles.h"

#include <QFileInfo>
#include <QPointer>

namespace {
QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}
} // namespace

AdoptAnotherComputerViewController *RemoteViewController::madeAdoptWindow()
{
    if (!mAdoptCompViewController) {
        mAdoptCompViewController = new AdoptAnotherComputerViewController(this);
        connect(mAdoptCompViewController, &AdoptAnotherComputerViewController::nicknameChosen, this,
                &RemoteViewController::nicknameChosen);
    }
    return mAdoptCompViewController;
}

void RemoteViewController::nicknameChosen(const QString &nickname)
{
    QString error;
    const QPointer<RemoteViewController> self(this);
    const bool started = mHost.registerComputer(
        nickname,
        [self, nickname](bool created, bool networkConnected) {
            if (self)
                self->showSuccessFailureAlertForSuccess(created, nickname, networkConnected);
        },
        &error);
    if (!started)
        showLinkErrorWindowWithMessage(error);
}

void RemoteViewController::showSuccessFailureAlertForSuccess(bool success, const QString &nickname,
                                                              bool networkConnected)
{
    trace(QStringLiteral("Computer registration as %1: %2").arg(nickname, success ? QStringLiteral("made")
                                                                                  : QStringLiteral("refused")));
    if (!networkConnected) {
        showLinkErrorWindowWithMessage(localized("Unable to connect to server. Please check your internet connection."));
        return;
    }
    showSuccessFailureBucketCreated(success, nickname);
}

void RemoteViewController::showSuccessForAdoptingDevice(bool success, const QString &nickname)
{
    (void)nickname;
    if (success)
        madeAdoptWindow()->updateSuccessAdoptionWindow();
}

void RemoteViewController::showAdoptErrorWindowWithMessage(const QString &text)
{
    madeAdoptWindow()->adoptFailureWindowWithErrorMessage(text);
}

void RemoteViewController::showLinkErrorWindowWithMessage(const QString &text)
{
    madeAdoptWindow()->linkCreateFailureWindowWithErrorMessage(text);
}

void RemoteViewController::showSuccessFailureBucketCreated(bool success, const QString &nickname)
{
    if (success)
        madeAdoptWindow()->updateSuccessWindow(nickname);
    else
        madeAdoptWindow()->updateFailureNicknameWindow(nickname);
}

void RemoteViewController::postActionOnAdoptOrLinkCreateFailure(const QString &error)
{
    if (!error.contains(QLatin1String("encryption verification failed"), Qt::CaseInsensitive)) {
        mHost.disconnectAccount();
        return;
    }
    if (User::sharedUser()->isDefaultKey()) {
        mHost.disconnectAccount();
        mHost.displayFloatingSignIn();
        // Nobody signed in on this computer before: the sign-in starts with empty fields.
        if (!QFileInfo::exists(QVAccountFiles::catalogue(QVAccountFiles::LastUserLoginDetailsFilePath)))
            mHost.resetUserNameAndPasswordField();
        return;
    }
    // The private key did not verify: the views wait for the key entry.
    mHost.ShowAlertForEncryptionVerification();
}
