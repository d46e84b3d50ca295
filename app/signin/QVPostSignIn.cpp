#include "app/signin/QVPostSignIn.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/database/QBDatabase.h"
#include "common/platform/PlistValue.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/LoginViewController.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVSignInHost.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QThread>
#include <QUrl>

namespace {

QString text(const QVariantMap &map, const QString &key)
{
    const QString value = PlistValue::stringValue(map.value(key));
    return value.isNull() ? QStringLiteral("") : value;
}

bool isVorn(const QVariantMap &accountDetails)
{
    return PlistValue::boolValue(accountDetails.value(QStringLiteral("IsVorn")));
}

} // namespace

QVPostSignIn::QVPostSignIn(QVSignInHost *host, LoginViewController *login, QString loggedInProfileName)
    : mAccountData(&mContext), mStateFiles(&mContext, &mAccountData), mServices(&mContext, &mAccountData),
      mSignOut(&mContext), mDestination(&mContext)
{
    mContext.host = host;
    mContext.login = login;
    mContext.loggedInProfileName = std::move(loggedInProfileName);
}

QVPostSignIn::~QVPostSignIn()
{
    if (mMachineDetailsPost)
        mMachineDetailsPost->wait();
}

QString QVPostSignIn::planKind(const QVariantMap &a)
{
    if (text(a, QStringLiteral("SubAccount")) == QLatin1String("true"))
        return QStringLiteral("SubAccount");
    const QString plan = text(a, QStringLiteral("AccountPlanType"));
    if (plan == QLatin1String("Unlimited") || plan == QLatin1String("MobileOnly"))
        return plan;
    return QStringLiteral("");
}

int QVPostSignIn::userType() const
{
    if (!User::sharedUser()->isVornUser())
        return 2;
    return ZPUtility::isDedupServer() ? 1 : 0;
}

void QVPostSignIn::loginSuccessfulWithDetails(const QVariantMap &, const QVariantMap &a)
{
    QVSignInHost *host = mContext.host;
    host->setWindowTitle(QStringLiteral(""));
    mContext.heldDefaultFrames = true;
    onSuccessfulLogin();
    host->setLoginButton(mContext.accountName());
    host->setPlanLayout(planKind(a), isVorn(a));
    host->reloadPreferences();
    if (ZPUtilityBase::getTabViewPlanType() == 1)
        host->displaySyncView();
    if (!User::sharedUser()->isVornUser())
        markRsyncSettingsRetrieved(mContext.accountName());
}

void QVPostSignIn::markRsyncSettingsRetrieved(const QString &account)
{
    // Only an account that already has an entry gets the mark; readers only test its presence.
    const QString path = QVAccountFiles::setting(QStringLiteral("ApplicationPreferenceFile"));
    QVariantMap preferences = QVAccountFiles::readDictionary(path);
    if (account.isEmpty() || !preferences.contains(account))
        return;
    QVariantMap entry = preferences.value(account).toMap();
    entry.insert(QStringLiteral("RsyncSettingsRetrieved"), true);
    preferences.insert(account, entry);
    QVAccountFiles::writeDictionary(path, preferences);
    mServices.enableSSLForRsync();
    mStateFiles.launchStunnel();
}

void QVPostSignIn::onSuccessfulLogin()
{
    QVSignInHost *host = mContext.host;
    // Steps 1-4: every call.
    mContext.isLoginCompleted = true;
    QVAccountFiles::trace(QStringLiteral("onSuccessfulLogin Called"));
    mContext.currentProcess.clear();
    if (mContext.isEncyptionVerificationFailed) {
        const QVariantMap l = mContext.userDetails();
        QVAccountFiles::writeDictionary(
            QVAccountFiles::catalogue(QVAccountFiles::LastUserLoginDetailsFilePath), l);
        QVAccountFiles::writeDictionary(QVAccountFiles::catalogue(QVAccountFiles::LoginDetailsFilePath), l);
        mStateFiles.setEncryptionDetails();
        mContext.isEncyptionVerificationFailed = false;
    }
    // Step 5: the main body runs once per sign-in attempt.
    if (mContext.isPvtKeyValidatedcalledOnce)
        return;
    mContext.isPvtKeyValidatedcalledOnce = true;
    QVAccountFiles::trace(QStringLiteral("On Successful login called"));

    QVariantMap l = mContext.userDetails();
    const QVariantMap a = mContext.accountDetails();
    if (l.isEmpty())
        return;
    LoginViewController *login = mContext.login;
    const QString account = text(l, QStringLiteral("QuarvelUsername"));
    const bool vorn = isVorn(a);

    // Step 8 first: the account's paths resolve for this account from here on.
    QVSupportFileManager::idFileManager()->setQuarvelUserName(account);
    ZPUtility::setUserTypeWithDedupState(text(a, QStringLiteral("dedup")) == QLatin1String("on"));
    // Before the sidebar is laid out below, and read again when the sign-in ends.
    ZPUtility::setTabViewPlanType(a.value(QStringLiteral("TabViewPlanType")).toInt());
    const QString failPath = QVAccountFiles::setting(QStringLiteral("BackupFailCountFilePath"), account);
    if (QVAccountFiles::readDictionary(failPath).isEmpty())
        QVAccountFiles::writeDictionary(failPath, {{QStringLiteral("BackupFailUser"), account},
                                                   {QStringLiteral("BackupSuccessTime"), mServices.now()},
                                                   {QStringLiteral("IsPopShown"), false},
                                                   {QStringLiteral("BackuoFailCount"), 0}});
    if (!login->mIsOfflineLogin())
        QVAccountFiles::removeFile(
            QVAccountFiles::setting(QStringLiteral("AccountCanceledFilePath"), account));
    QVAccountFiles::removeFile(
        QVAccountFiles::setting(QStringLiteral("EmailNotificationAccountCanceledFilePath"), account));
    QVAccountFiles::makeFolders();
    if (login->isDisconnected() && vorn && !User::sharedUser()->isVornUser())
        QVAccountFiles::writeText(QVAccountFiles::setting(QStringLiteral("RsyncSwitchFile")),
                                  QStringLiteral(""));
    mContext.isDedupUserLoginFirstTime =
        !QVAccountFiles::exists(QVAccountFiles::catalogue(QVAccountFiles::BackupsetPath)) &&
        ZPUtility::isDedupServer();
    if (vorn)
        mStateFiles.setEncryptionDetails();
    mAccountData.setUserData(l, a);
    login->setLoggedInUserDetails(l);
    // Step 14: a volume mounted from now on may hold backed-up paths whose size must be counted.
    host->observeVolumeMounts();
    User::sharedUser()->setIsNewDBVornUser(false);
    if (!ZPUtility::isDedupUser())
        host->fetchServerDatabaseType(l);
    if (vorn)
        mStateFiles.writeVornStatusToFile();
    for (int number :
         {QVAccountFiles::BackupsetPath, QVAccountFiles::LocalBackupsetPath, QVAccountFiles::RestoresetPath,
          QVAccountFiles::BackupsetSizePath, QVAccountFiles::LocalBackupsetSizePath,
          QVAccountFiles::LocalRestoresetPath, QVAccountFiles::RestoreSetSizePath,
          QVAccountFiles::LocalRestoreSetSizePath, QVAccountFiles::DestinationDrivePath})
        QVDestinationDrive::moveBackupSetPlistFilesToPath(QVAccountFiles::catalogue(number));
    QVAccountFiles::removeFile(QVAccountFiles::catalogue(QVAccountFiles::LocalRestoreDestinationDrivePath));
    QVDestinationDrive::moveBackupSetPlistFilesToPath(
        QVAccountFiles::setting(QStringLiteral("NotificationDetailsFilePath"), account));
    if (vorn)
        mStateFiles.createCheckSums();
    if (vorn)
        host->setQuotaLineAtSignIn(l, User::sharedUser()->mAccountPlanType(),
                                   User::sharedUser()->mIsSubAccount());
    host->setUpQuotaAtSignIn(l);
    QVAccountFiles::removeFile(QVAccountFiles::catalogue(QVAccountFiles::DatabaseReIndexingStatusPath));
    // Step 23: the whole details, for the engine, the scheduler and the next start.
    QVAccountFiles::writeDictionary(QVAccountFiles::catalogue(QVAccountFiles::LastUserLoginDetailsFilePath),
                                    l);
    QVAccountFiles::writeDictionary(QVAccountFiles::catalogue(QVAccountFiles::LoginDetailsFilePath), l);
    host->setLoginButton(vorn ? User::sharedUser()->UserName() : account);
    if (vorn)
        QVAccountStateFiles::writeDedupStatusInPlist();
    // Steps 26-27: the main window takes over from the sign-in panel.
    QVAccountFiles::trace(QStringLiteral("Login:Onsucessfull login will hide"));
    host->showMainWindow();
    host->refreshSidebarViews();
    if (vorn)
        host->showDestinationAtSignIn(mDestination.destinationAtSignIn());
    // The per-account objects (quota, delete controller, view set-up) belong to the views; the
    // monitor learns that it may enable its preferences.
    host->postSessionSignal(ZPLocalizedString(QStringLiteral("EnablePreferencesNotification")), {});
    // Step 31: after a sign-out the views still hold the account before; they start afresh.
    if (login->isDisconnected())
        host->changeUserObject();
    login->setIsDisconnected(false);

    // Step 32: the engine link.
    host->connectToDaemon();
    mContext.daemonRestarted = false;
    mContext.isFirstLogin = false;
    if (vorn) {
        mContext.isPerformSyncLogingCalledOnce = false;
        mContext.isFromLogin = true;
        mContext.handleSyncEnable = false;
        host->performSyncLogin();
    }
    if (login->isFirstTimeLogin()) {
        didLoginForFirstTime();
        host->setGuidesShown(false);
        QVAccountFiles::trace(QStringLiteral("mRemoteGuideCalledOnce  isFirstTimeLogin  == NO"));
    } else {
        host->setGuidesShown(true);
    }

    // Step 34: the sign-in message.
    const QString profile = mContext.loggedInProfileName;
    if (login->isAutoLogin()) {
        mContext.send(QStringLiteral("AutoLogin"), {{QStringLiteral("profileName"), profile},
                                                    {QStringLiteral("quarvelUserName"), account},
                                                    {QStringLiteral("userType"), userType()}});
        if (ZPUtility::isDedupServer()) {
            host->later(mDelays.secondAutoLogin, [this] { sendAutologin(); });
            // The online set lost its network-drive paths at the set-up: walk it again.
            if (host->isNetworkDriveDataSeprated())
                host->later(mDelays.enumeration, [host] { host->startOnlineEnumeration(); });
        }
    } else {
        QVariantMap data{{QStringLiteral("profileName"), profile},
                         {QStringLiteral("quarvelUserName"), account},
                         {QStringLiteral("userType"), userType()}};
        if (PlistValue::boolValue(l.value(QStringLiteral("dedup_enabled")))) {
            const QVariantMap settings = QVAccountFiles::readDictionary(
                QVAccountFiles::setting(QStringLiteral("DeduplicationSettingFilePath"), account));
            const bool enabled =
                settings.contains(QStringLiteral("deduplicationEnabled"))
                    ? PlistValue::boolValue(settings.value(QStringLiteral("deduplicationEnabled")))
                    : !ZPUtility::optimizeCpuDefaultValue();
            data.insert(QStringLiteral("dedup_enabled"), enabled);
            data.insert(QStringLiteral("userType"), 1);
        }
        mContext.send(QStringLiteral("NormalLogin"), data);
        host->resetOnlineFileCount();
        const QVariantMap online{{QStringLiteral("Profile"), mContext.consoleUser()},
                                 {QStringLiteral("UserName"), account},
                                 {QStringLiteral("ChangeType"), QStringLiteral("Online")}};
        if (!ZPUtility::isDedupServer())
            mContext.send(QStringLiteral("BackupSetChanged"), online);
        QVariantMap local = online;
        local.insert(QStringLiteral("ChangeType"), QStringLiteral("Local"));
        mContext.send(QStringLiteral("BackupSetChanged"), local);
    }
    mServices.writeDeduplicationFlowValueIfItIsEnabledInLogin(l);
    if (!vorn)
        mServices.CheckLocalizedLanguageForRSyncAccount(mFirstLanguage);
    else if (!QVAccountFiles::exists(
                 QVAccountFiles::catalogue(QVAccountFiles::ArchiveCleanupRecreateDBDetails)))
        QVAccountFiles::writeDictionary(
            QVAccountFiles::catalogue(QVAccountFiles::ArchiveCleanupRecreateDBDetails),
            {{QStringLiteral("ShouldRecreateDB"), false}});
    if (!login->isFirstTimeLogin())
        mContext.send(QStringLiteral("CalculateSize"),
                      {{QStringLiteral("profileName"), profile},
                       {QStringLiteral("quarvelUserName"), account},
                       {QStringLiteral("userType"), ZPUtility::isDedupServer() ? 1 : 0}});

    removeEncryptionOfBackupStateDatabase(vorn ? account : User::sharedUser()->LoggedUserName());
    if (!QVAccountStateFiles::isMagicFileExists())
        mStateFiles.initialiseWebManagement();
    QVAccountFiles::removeFile(QVAccountFiles::setting(QStringLiteral("DisconnectFilePath"), account));
    mStateFiles.validatePasswordOfScheduledJobs();
    if (!vorn && mServices.shouldEnableSSL())
        mStateFiles.launchStunnel();
    const QString installed = QVAccountFiles::setting(QStringLiteral("InstalledTimeFilePath"));
    if (!QVAccountFiles::exists(installed))
        QVAccountFiles::writeDictionary(installed, {{QStringLiteral("AppInstalledTime"), mServices.now()}});
    if (vorn) {
        const QString marker = QVAccountFiles::setting(QStringLiteral("UpdateUserMachineDetails"));
        if (QVAccountFiles::exists(marker) || mServices.shouldUpdateMachineDetails() ||
            login->isFirstTimeLogin()) {
            // One post at a time; the thread is joined before this object goes away.
            if (mMachineDetailsPost)
                mMachineDetailsPost->wait();
            mMachineDetailsPost.reset(QThread::create([this] { mServices.updateUserMachineDetails(); }));
            mMachineDetailsPost->start();
            QVAccountFiles::removeFile(marker);
        }
    }
    // Step 49: the monitor and the engine learn that remote management may start.
    host->postSessionSignal(QStringLiteral("setRemoteManage"), {});
    mContext.send(QStringLiteral("RemoteManage"),
                  {{QStringLiteral("Profile"), mContext.consoleUser()},
                   {QStringLiteral("UserName"), account},
                   {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                   {QStringLiteral("block"), false},
                   {QStringLiteral("OnLogin"), true}});
    QVAccountFiles::trace(QStringLiteral("-------   HIDING mLoginContainerView post login --------"));
    if (ZPUtility::isDedupServer())
        mServices.writeEnumerationVerifySelectionSettingsPlist();
    if (mContext.isThinClient)
        host->later(mDelays.thinClient, [this] { thinClientCompletion(); });
    if (QVAccountFiles::exists(QVAccountFiles::viewLogsRequest()))
        host->showLogsView();
    // The adoption mark is the engine's, which removes it when the account signs in again.
    host->setPlanLayout(planKind(a), vorn);
    host->later(mDelays.hideGuide, [host] { host->displayGuide(false); });
    host->checkFullDiskAccess();
}

void QVPostSignIn::removeEncryptionOfBackupStateDatabase(const QString &name)
{
    const QString path = QVAccountFiles::catalogue(QVAccountFiles::LDBFolder) + name + QStringLiteral(".zp");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray head = file.read(16);
    file.close();
    if (head.isEmpty())
        return;
    const qsizetype zero = head.indexOf('\0');
    if (zero >= 0)
        head.truncate(zero);
    if (head == "SQLite format 3")
        return;
    const QFile::Permissions mode = QFile::permissions(path);
    auto database = QBDatabase::databaseWithPath(path);
    if (database && database->open()) {
        database->removeKey();
        database->close();
    }
    // Rewriting the file keeps it as private as it was.
    QFile::setPermissions(path, mode);
}

void QVPostSignIn::loginFailed()
{
    mContext.host->setWindowTitle(QStringLiteral(""));
    mContext.host->showLoginPanel();
    mContext.host->setLoginProgress(false);
}

QString QVPostSignIn::adoptedSignOutText()
{
    return QCoreApplication::translate(
        "QVPostSignIn", "You have been logged out as this computer has been replaced by another computer.");
}

void QVPostSignIn::logoutOnMachineAdopt()
{
    const QString account = mContext.accountName();
    // The stops go out first, while the link is still bound to the account.
    mSignOut.stopOngoingOperationsforUser(account);
    mSignOut.stopAllChannels(account);
    if (mContext.login)
        mContext.login->disconnectAccountWithoutAsking();
    mContext.host->setLoginMessage(adoptedSignOutText());
}

void QVPostSignIn::setPvtKeyValidatedcalledOnce(bool)
{
    mContext.isPvtKeyValidatedcalledOnce = false;
}

void QVPostSignIn::willLoginForFirstTime()
{
    // The guide reads the local tab's part when it shows, so that part is asked for first.
    mContext.host->setShouldShowLocalVisualHelp(true);
    mContext.host->displayGuide(true);
    mContext.host->setGuidesShown(false);
}

void QVPostSignIn::didLoginForFirstTime()
{
    const User *user = User::sharedUser();
    if (user->mAccountPlanType() != QLatin1String("MobileOnly") && user->mUnlimtedAccess())
        mContext.host->createDefaultSchedule();
    if (ZPUtility::isDedupServer() && !mContext.isDedupUserLoginFirstTime)
        return;
    QVSignInHost *host = mContext.host;
    host->setDefaultBackupSetCheckStateToOne(true);
    host->later(mDelays.reloadBackupSet, [host] { host->reloadBackupsetView(); });
    host->later(mDelays.reloadBackupSet, [host] { host->reloadMappedDriveBackupsetView(); });
}

void QVPostSignIn::sendAutologin()
{
    mContext.send(QStringLiteral("AutoLogin"), {{QStringLiteral("profileName"), mContext.loggedInProfileName},
                                                {QStringLiteral("quarvelUserName"), mContext.accountName()},
                                                {QStringLiteral("Time"), QStringLiteral("Second")}});
}

void QVPostSignIn::thinClientCompletion()
{
    const QUrl site(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    mContext.host->postSessionSignal(
        QStringLiteral("LoginSuccessForThinClient"),
        {{QStringLiteral("message"), QStringLiteral("You have successfully logged into your account. To "
                                                    "manage backup, restore and other settings log in to ") +
                                         site.host()}});
    resetThinClientWindow();
}

void QVPostSignIn::resetThinClientWindow()
{
    QVSignInHost *host = mContext.host;
    host->later(mDelays.thinClient, [host] { host->quit(0); });
}

void QVPostSignIn::displayLoginSuccessAlert()
{
    if (mContext.host->alert(QStringLiteral("You have successfully logged into your account"),
                             ZPLocalizedString(QStringLiteral("ApplicationFullName")),
                             {QStringLiteral("OK")}) == 1)
        mContext.host->quit(0);
}
