// The restore view's windows for the result of adopting this computer or adding it to a dedup
// account, asked for by the sign-in's device flow.
#include "restore/RemoteViewController.h"

#include "account/User.h"
#include "restore/AdoptComputerWindow.h"
#include "restore/RestoreHost.h"
#include "signin/QVAccountFiles.h"

#include <QFileInfo>

AdoptComputerWindow *RemoteViewController::madeAdoptWindow()
{
    if (!mAdoptCompViewController)
        mAdoptCompViewController = new AdoptComputerWindow(this);
    return mAdoptCompViewController;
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
