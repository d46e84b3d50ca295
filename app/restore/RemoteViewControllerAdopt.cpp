// The restore view's device check of a dedup account and its windows: adopting one of the
// account's computers or adding this one, and the results of either.
#include "app/restore/RemoteViewController.h"

#include "common/account/User.h"
#include "app/restore/AdoptAnotherComputerViewController.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreHost.h"
#include "common/platform/PropertyList.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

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
        connect(mAdoptCompViewController, &AdoptAnotherComputerViewController::adoptChosen, this,
                &RemoteViewController::adoptDevice);
    }
    return mAdoptCompViewController;
}

QString RemoteViewController::thisComputerDeviceId() const
{
    const auto record = [](const QString &path) {
        return QFileInfo::exists(path) ? PropertyList::read(path).toMap() : QVariantMap();
    };
    QString id = record(QVAccountFiles::catalogue(QVAccountFiles::DeviceInfoPath)).value(QStringLiteral("device_id")).toString();
    if (id.isEmpty()) {
        // The machine-wide record keeps one entry per account.
        id = record(QVAccountFiles::catalogue(QVAccountFiles::RootDeviceInfoPath))
                 .value(mHost.accountName())
                 .toMap()
                 .value(QStringLiteral("device_id"))
                 .toString();
    }
    return id;
}

bool RemoteViewController::isAdoptToComputerPromptNeeded() const
{
    return ZPUtilityBase::isDedupServer() && thisComputerDeviceId().isEmpty();
}

void RemoteViewController::checkForDevicesAndSHowAdoptWindowIsLoginTime(bool atSignIn)
{
    if (!ZPUtilityBase::isDedupServer())
        return;
    trace(QStringLiteral("Checking the account's devices (sign-in time %1)").arg(int(atSignIn)));
    const QPointer<RemoteViewController> self(this);
    QString error;
    const bool started = mHost.listAccountDevices(
        [self, atSignIn](const QList<QPair<QString, QString>> &devices, const QString &failure) {
            if (self)
                self->accountDevicesListed(devices, failure, atSignIn);
        },
        &error);
    if (!started)
        trace(QStringLiteral("The account's devices could not be listed: %1").arg(error));
}

void RemoteViewController::accountDevicesListed(const QList<QPair<QString, QString>> &devices, const QString &error,
                                                bool atSignIn)
{
    if (!error.isEmpty()) {
        // Nothing is known of the account's computers: no window offers to adopt one.
        trace(QStringLiteral("The account's devices could not be listed: %1").arg(error));
        mStatusLine->setText(localized("The list of your account's computers could not be fetched: %1").arg(error));
        return;
    }
    const QString own = thisComputerDeviceId();
    bool known = false;
    for (const auto &device : devices)
        known = known || (!own.isEmpty() && device.first == own);
    trace(QStringLiteral("The account has %1 devices; this computer is %2 of them")
              .arg(devices.size())
              .arg(known ? QStringLiteral("one") : QStringLiteral("not one")));
    // The pop-up follows the account's computers; with none it holds one empty entry and no device
    // is chosen.
    setDevices(devices, atSignIn);
    if (devices.isEmpty()) {
        mRestoreDeviceId.clear();
        mRestoreNickName.clear();
        noData();
    } else {
        // A device the service refuses again is not listed again until the user asks: a check that
        // lists after every refusal would never end.
        if (known && !mDeviceCheckListed) {
            mDeviceCheckListed = true;
            if (atSignIn)
                refresh(QStringLiteral("loginTime"));
            else
                refresh(QString());
        }
    }
    if (!known) {
        AdoptAnotherComputerViewController *window = madeAdoptWindow();
        window->setListOfDevices(devices);
        window->reloadData();
    }
}

void RemoteViewController::noData()
{
    if (!ZPUtilityBase::isDedupServer())
        return;
    mSnapshotButton->setEnabled(!inBackupLocationMode());
    mBackButton->setEnabled(true);
    mChangeDateBtn->setEnabled(true);
    mDestination->setEnabled(true);
    mNickName->setEnabled(true);
    mModel->clear();
    trace(QStringLiteral("file Listing Fail With Error Query"));
    mRefreshButton->setEnabled(!inBackupLocationMode());
}

void RemoteViewController::adoptDevice(const QString &deviceId, const QString &nickname)
{
    trace(QStringLiteral("Adopting the account's device %1 (%2)").arg(deviceId, nickname));
    QString error;
    const QPointer<RemoteViewController> self(this);
    const bool started = mHost.adoptComputer(
        deviceId, nickname,
        [self, deviceId, nickname](bool adopted, const QString &failure) {
            if (!self)
                return;
            if (adopted) {
                self->mRestoreDeviceId = deviceId;
                self->mRestoreNickName = nickname;
                self->showSuccessForAdoptingDevice(true, nickname);
                self->mDeviceCheckListed = false;
                self->refresh(QString());
                return;
            }
            self->showAdoptErrorWindowWithMessage(failure);
            self->postActionOnAdoptOrLinkCreateFailure(failure);
        },
        &error);
    if (!started)
        showAdoptErrorWindowWithMessage(error);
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
