// The sync account of the signed-in storage-service account, as the main controller offers it to
// the post-sign-in sequence and the sync tab.
#include "app/shell/QVMainController.h"

#include "common/account/User.h"
#include "common/platform/MainBundle.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/WebPageLauncher.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVSessionSignal.h"
#include "app/shell/QVSyncAccount.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/AlertPaneWindowController.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

// The sync tab's calls when it has installed itself, and what the application does itself: the
// sidebar's sync view, the monitor's notices and the sync helper's user unit.
class QVMainControllerSyncHost : public QVSyncAccountHost {
public:
    explicit QVMainControllerSyncHost(QVMainController &controller) : mController(controller) {}

    QVSyncAccountHost *tab() const { return mController.syncTab(); }
    void stopSyncActivateAnimationWithError(const QString &text) override
    {
        if (tab())
            tab()->stopSyncActivateAnimationWithError(text);
    }
    void loadSyncWindowWithButtonOption(const QString &option) override
    {
        if (tab())
            tab()->loadSyncWindowWithButtonOption(option);
    }
    void handleSyncEnable() override
    {
        if (tab())
            tab()->handleSyncEnable();
    }
    void enableSync() override
    {
        if (tab())
            tab()->enableSync();
    }
    void disableSyncInCaseOfLoginFail(bool fromLogin) override
    {
        if (tab())
            tab()->disableSyncInCaseOfLoginFail(fromLogin);
    }
    void showSyncEnableError() override
    {
        if (tab())
            tab()->showSyncEnableError();
    }
    bool isSyncUserCreationInProcess() const override
    {
        return tab() && tab()->isSyncUserCreationInProcess();
    }
    void removeFolderFromSideBar() override
    {
        if (tab())
            tab()->removeFolderFromSideBar();
    }
    void displayFolderOnSidebar() override
    {
        if (tab())
            tab()->displayFolderOnSidebar();
    }
    void displaySyncView() override { mController.displaySyncView(); }
    void injectFinderPlugin(int delayMsec) override
    {
        QTimer::singleShot(delayMsec, &mController, [controller = &mController] {
            controller->InjectFinderPluginAfterDelay();
        });
    }
    void restartSyncHelper() override
    {
        const QString unit = ZPLocalizedString(QStringLiteral("SyncHelperUnitName"));
        if (unit.isEmpty() || unit == QLatin1String("SyncHelperUnitName")) {
            QVAccountFiles::trace(QStringLiteral("No sync helper unit is configured; nothing to restart"));
            return;
        }
        QVAccountFiles::trace(QStringLiteral("Sync helper restarted as a user unit because sync is enabled"));
        mController.runDetached(QStringLiteral("systemctl"),
                                {QStringLiteral("--user"), QStringLiteral("restart"), unit});
    }
    void postSessionSignal(const QString &name, const QVariantMap &info) override
    {
        QVSessionSignal::send(name, info);
    }

private:
    QVMainController &mController;
};

void QVMainController::runDetached(const QString &program, const QStringList &arguments)
{
    if (mOptions.runDetached)
        mOptions.runDetached(program, arguments);
    else
        QProcess::startDetached(program, arguments);
}

void QVMainController::openURL(const QUrl &url)
{
    if (mOptions.openURL) {
        mOptions.openURL(url);
        return;
    }
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (!web) {
        QDesktopServices::openUrl(url);
        return;
    }
    // A button that opens nothing must say so.
    if (!WebPageLauncher::open(url)) {
        AlertPaneWindowController alert(alertPresenter(), tr("OK"));
        alert.displayMessage(WebPageLauncher::noBrowserText(url), ZPLocalizedString(QStringLiteral("ApplicationFullName")),
                             true);
    }
}

QVSyncAccount *QVMainController::syncAccount()
{
    const User *user = User::sharedUser();
    if (mSyncAccount && mSyncAccountName == user->UserName())
        return mSyncAccount.get();
    // A new sign-in gets new requests and new details.
    if (!mSyncHost)
        mSyncHost = std::make_unique<QVMainControllerSyncHost>(*this);
    mSyncAccount = std::make_unique<QVSyncAccount>(
        *mSyncHost,
        QVSyncAccount::Account{user->UserName(), user->Password(), user->PrivateKey(), user->isDefaultKey()});
    mSyncAccount->setLastSignedInAccount(
        [this] { return mSignIn ? mSignIn->lastSignedInAccount() : QString(); });
    mSyncAccountName = user->UserName();
    return mSyncAccount.get();
}

void QVMainController::performSyncLoginAfterSignIn()
{
    mSyncAccount.reset();
    QVSyncAccount *sync = syncAccount();
    sync->setIsPerformSyncLogingCalledOnce(false);
    sync->setIsFromLogin(true);
    sync->setHandleSyncEnable(false);
    performSyncLogin();
}

void QVMainController::performSyncLogin()
{
    syncAccount()->performSyncLogin();
}

void QVMainController::createSyncUser()
{
    syncAccount()->createSyncUser();
}

QString QVMainController::syncContainerPathForUser(const QString &accountName, const QString &location)
{
    return syncAccount()->syncContainerPathForUser(accountName, location);
}

void QVMainController::openSyncFolder()
{
    const QString folder =
        syncAccount()->syncUserDetails().value(QStringLiteral("Sync container path")).toString();
    if (folder.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(folder);
    if (mOptions.openURL)
        mOptions.openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void QVMainController::copySyncHelpFile()
{
    const QString folder =
        syncAccount()->syncUserDetails().value(QStringLiteral("Sync container path")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QString target = folder + QStringLiteral("/ReadMe.txt");
    // An existing copy, or anything else of that name (a link included), stays as it is.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        return;
    const QString source = MainBundle::pathForResource(QStringLiteral("ReadMe"), QStringLiteral("txt"));
    QFile in(source);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        trace(QStringLiteral("The sync folder's read-me is missing from the bundle"));
        return;
    }
    if (!SafeFile::replace(target, in.readAll(), 0644))
        trace(QStringLiteral("The read-me could not be put into the sync folder"));
    // The file manager's restart marker: show where it lies, as the folder's view is refreshed.
    const QString marker = StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("FinderRestartRefFilePath")));
    if (marker != QLatin1String("FinderRestartRefFilePath") && QFileInfo::exists(marker))
        openURL(QUrl::fromLocalFile(QFileInfo(marker).absolutePath()));
}

void QVMainController::deleteScheduledJobsForUser(const QString &accountName)
{
    if (mViews.scheduler)
        mViews.scheduler->removeAllScheduleJobsOfUser(accountName);
}

void QVMainController::removeAllScheduledJobsForAdoptedComputer(const QString &accountName)
{
    if (mViews.scheduler)
        mViews.scheduler->removeAllSchJobFromAllProfileForAUserFromPlist(accountName);
}

void QVMainController::InjectFinderPluginAfterDelay()
{
    // The file managers watch the folders they show: nothing is injected, the request is traced.
    trace(QStringLiteral("user or password change case injecting plugin"));
    // The file the sync account writes its state to.
    const QVariantMap states =
        QVAccountFiles::readDictionary(QVAccountFiles::setting(QStringLiteral("SyncEnableStateFilePath")));
    const QString user = accountName().toLower();
    const bool syncEnabled = states.value(user).toBool();
    trace(QStringLiteral("dict:%1 user:%2 isSyncEnabled:%3")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(states).toJson(QJsonDocument::Compact)), user)
              .arg(int(syncEnabled)));
    const double version = ZPUtilityBase::MacOSVersion().toDouble();
    if (syncEnabled && version >= 10.10)
        trace(QStringLiteral("No plugin injection on OS version %1: the file manager shows the sync folder itself")
                  .arg(version, 0, 'f', 6));
    else
        trace(QStringLiteral("OSversionis:%1").arg(version, 0, 'f', 6));
}
