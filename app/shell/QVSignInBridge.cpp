#include "app/shell/QVSignInBridge.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/network/QVEngineLink.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/VolumeWatch.h"
#include "app/scheduler/ScheduleRunQueries.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSessionSignal.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVLoginPanel.h"
#include "app/views/BackupViewControllerInterface.h"
#include "app/views/BackupsetViewControllerInterface.h"
#include "app/views/RemoteViewControllerInterface.h"
#include "app/views/QVTabViewController.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>

namespace {
constexpr int kSignInTag = 21;
}

QVSignInBridge::QVSignInBridge(QVMainController *controller, QObject *parent)
    : QObject(parent), mController(controller), mLogin(std::make_unique<LoginViewController>(this)),
      mPanel(new QVLoginPanel)
{
    const QString profile = controller->LoggedInprofileName().isEmpty() ? ConsoleUser::sessionUserName()
                                                                        : controller->LoggedInprofileName();
    mPostSignIn = std::make_unique<QVPostSignIn>(this, mLogin.get(), profile);
    mLogin->onLoginSuccess = [this](const QVariantMap &l, const QVariantMap &a) {
        mPanel->clearSecrets();
        const bool typed = !mLogin->isAutoLogin();
        mPostSignIn->loginSuccessfulWithDetails(l, a);
        // Interactive work this profile left running for the account ends with a typed sign-in.
        // The automatic one at start-up keeps it: closing the window may have left it running
        // on purpose.
        if (typed)
            mPostSignIn->signOut().stopOngoingOperationsforUser(mPostSignIn->context().accountName());
        // A link that was already up took the sign-in at once: bind it to the account now.
        QVEngineLink *link = mController->TCPwithDaemon();
        if (mPending.isEmpty() && link && link->isConnected())
            mController->profileSwitchHandle();
    };
    mLogin->onLoginFailed = [this] { mPostSignIn->loginFailed(); };
    mLogin->onWillLoginForFirstTime = [this] { mPostSignIn->willLoginForFirstTime(); };
    mLogin->onDisconnect = [this] { mPostSignIn->signOut().onDisconnect(); };
    // What the engine's running-jobs file lists, and the runs this window follows: a run of the
    // engine's older job path is in the window alone.
    mLogin->hasRunningJobs = [this] {
        return mPostSignIn->signOut().hasProfileJobs() || !mController->currentProcess().isEmpty();
    };
    connect(mPanel, &QVLoginPanel::signInRequested, this,
            [this](const QString &user, const QString &password, const QString &key, bool remember) {
                mPostSignIn->setPvtKeyValidatedcalledOnce(false);
                // Another account signs in: what this profile runs for the one before stops first.
                const QString previous = mPostSignIn->context().accountName();
                if (!mLogin->isValidating() && !previous.isEmpty() &&
                    user.trimmed().compare(previous, Qt::CaseInsensitive) != 0)
                    mPostSignIn->signOut().stopIntractiveProcess();
                mLogin->signIn(user, password, key, remember);
            });
    controller->setSignInHandler(this);
}

QVSignInBridge::~QVSignInBridge()
{
    if (mController->mLoginViewController() == this)
        mController->setSignInHandler(nullptr);
    delete mPanel;
}

void QVSignInBridge::start()
{
    mController->setLoginWindow();
    mLogin->autoLogin();
}

bool QVSignInBridge::isDisconnected() const
{
    return mLogin->isDisconnected() || !mLogin->isPerformLoginDone();
}

void QVSignInBridge::sendData(const QVariantMap &message)
{
    QVEngineLink *link = mController->TCPwithDaemon();
    if (link && link->isConnected() && mPending.isEmpty()) {
        mController->sendData(message, kSignInTag);
        return;
    }
    mPending.append(message);
}

void QVSignInBridge::flushPending()
{
    const QList<QVariantMap> pending = std::exchange(mPending, {});
    for (const QVariantMap &message : pending)
        mController->sendData(message, kSignInTag);
    // The link's first ping went out before the profile was signed in; ask again now.
    if (!pending.isEmpty())
        mController->profileSwitchHandle();
}

void QVSignInBridge::connectToDaemon()
{
    mController->connectToDaemon();
    QVEngineLink *link = mController->TCPwithDaemon();
    if (!link)
        return;
    // The controller may make a new link for a new sign-in.
    if (link != mHookedLink) {
        disconnect(mLinkUp);
        mLinkUp = connect(link, &QVEngineLink::linkConnected, this, &QVSignInBridge::flushPending);
        mHookedLink = link;
    }
    if (link->isConnected())
        flushPending();
}

void QVSignInBridge::resetLoginWindowIfComputerIsAdopted(const QString &message)
{
    // The sign-out before it already put the panel up.
    setLoginMessage(message);
}

void QVSignInBridge::logoutOnMachineAdopt()
{
    mPostSignIn->logoutOnMachineAdopt();
}

void QVSignInBridge::showLoginPanel()
{
    mPanel->clearSecrets();
    mController->loginFailed();
}

void QVSignInBridge::showMainWindow()
{
    mController->loginSuccessfulWithDetails(mLogin->loggedInUserDetails(), mLogin->loggedInAccountDetails());
}

void QVSignInBridge::reloadPreferences()
{
    mController->reloadPreferences();
}

void QVSignInBridge::setGuidesShown(bool shown)
{
    if (RemoteViewControllerInterface *restore = mController->views().restore)
        restore->setRemoteGuideCalledOnce(shown);
}

void QVSignInBridge::checkFullDiskAccess()
{
    mController->checkFullDiskAccessAtSignIn();
}

void QVSignInBridge::showLogsView()
{
    mController->showLogsView();
}

void QVSignInBridge::displaySyncView()
{
    mController->displaySyncView();
}

void QVSignInBridge::setWindowTitle(const QString &title)
{
    if (mController->mainWindow())
        mController->mainWindow()->setWindowTitle(title);
}

int QVSignInBridge::alert(const QString &message, const QString &title, const QStringList &buttons,
                          QVAlertButton harmless)
{
    QVAlertRequest request;
    request.message = message;
    request.title = title;
    request.defaultButton = buttons.value(0);
    request.alternateButton = buttons.value(1);
    request.otherButton = buttons.value(2);
    request.harmless = harmless;
    return mController->alertPresenter().present(request);
}

void QVSignInBridge::postSessionSignal(const QString &name, const QVariantMap &info)
{
    sendSessionSignal(name, info);
}

void QVSignInBridge::sendSessionSignal(const QString &name, const QVariantMap &info)
{
    QVSessionSignal::send(name, info);
}

void QVSignInBridge::later(int milliseconds, std::function<void()> work)
{
    QTimer::singleShot(milliseconds, this, std::move(work));
}

void QVSignInBridge::quit(int status)
{
    QCoreApplication::exit(status);
}

void QVSignInBridge::setLoginButton(const QString &title)
{
    if (mController->mTabViewController())
        mController->mTabViewController()->setLoginButtonTitle(title);
}

void QVSignInBridge::setQuotaLineAtSignIn(const QVariantMap &details, const QString &planType,
                                          bool isSubAccount)
{
    if (mController->mTabViewController())
        mController->mTabViewController()->setQuotaLineAtSignIn(details, planType, isSubAccount);
}

void QVSignInBridge::setUpQuotaAtSignIn(const QVariantMap &details)
{
    mController->setUpQuotaAtSignIn(details);
}

void QVSignInBridge::displayGuide(bool show)
{
    mController->displayGuide(show);
}

void QVSignInBridge::createDefaultSchedule()
{
    if (SchedulerControllerInterface *scheduler = mController->views().scheduler)
        scheduler->createDefaultSchedule();
}

void QVSignInBridge::setDefaultBackupSetCheckStateToOne(bool firstLogin)
{
    if (BackupViewControllerInterface *backup = mController->views().backup)
        backup->setDefaultBackupSetCheckStateToOne(firstLogin);
}

void QVSignInBridge::reloadBackupsetView()
{
    if (BackupsetViewControllerInterface *pane = mController->views().backupset)
        pane->reloadBackupsetView();
}

void QVSignInBridge::reloadMappedDriveBackupsetView()
{
    if (BackupsetViewControllerInterface *pane = mController->views().networkDriveBackupset)
        pane->reloadMappedDriveBackupsetView();
}

void QVSignInBridge::setShouldShowLocalVisualHelp(bool show)
{
    mController->setShouldShowLocalVisualHelp(show);
}

void QVSignInBridge::performSyncLogin()
{
    mController->performSyncLoginAfterSignIn();
}

void QVSignInBridge::setLoginProgress(bool running)
{
    mPanel->setBusy(running);
}

void QVSignInBridge::setLoginMessage(const QString &text)
{
    mPanel->setMessage(text);
}

void QVSignInBridge::askForPrivateKey()
{
    mPanel->showPrivateKeyField();
}

void QVSignInBridge::updateUserTextfield(const QString &name)
{
    mPanel->setUserName(name);
}

void QVSignInBridge::resetUserNameAndPasswordField()
{
    mPanel->userField()->setEnabled(true);
    mPanel->passwordField()->setFocus();
}

void QVSignInBridge::stopViewOperation(int operationType)
{
    const QVViewSet &views = mController->views();
    if (operationType == 0 && views.backup)
        views.backup->stopProcess();
    else if ((operationType == 2 || operationType == 3) && views.restore)
        views.restore->stopProcess();
    else if (operationType == 1 && views.local)
        views.local->stopLocalBackup();
}

void QVSignInBridge::markViewNotRunning(int operationType)
{
    const QVViewSet &views = mController->views();
    if (operationType == 0 && views.backup)
        views.backup->setMBackupRunning(false);
    else if ((operationType == 2 || operationType == 3) && views.restore)
        views.restore->setIsRestoreRunning(false);
    else if (operationType == 1 && views.local)
        views.local->setMBackupRunning(false);
}

void QVSignInBridge::invalidateRsyncQuotaTimer()
{
    mController->stopRsyncQuotaTimer();
}

void QVSignInBridge::removeSSChildWindowOnDisconnect()
{
    if (SyncViewControllerInterface *sync = mController->views().sync)
        sync->removeSSChildWindowOnDisconnect();
}

void QVSignInBridge::resetViewsAfterSignOut()
{
    // The next-event lines stop following an account that is gone.
    mController->stopSchduleTimer();
    const QVViewSet &views = mController->views();
    if (views.backup)
        views.backup->resetViewOnSignOut();
    if (views.backupset)
        views.backupset->stopScanning();
    QVTabViewController *tabs = mController->mTabViewController();
    if (tabs) {
        tabs->setBackupMiniProgressHidden(true);
        tabs->clearSchedulerLines();
    }
    // A scheduled backup keeps running after the sign-out, but its button no longer leads anywhere.
    if (tabs && views.backup && views.backup->isBackupPathBoxVisible()) {
        const auto items = QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser()).read();
        if (items && ScheduleRunQueries::isScheduleBackupInProgress(*items))
            tabs->mBackupUnderwayButton->setEnabled(false);
    }
    if (views.settings) {
        views.settings->setShouldExpandTab(false);
        views.settings->updateExpandedHeaders();
    }
    if (views.local)
        views.local->hideFourthBoxCompletely();
}

void QVSignInBridge::changeLanguageTo(const QString &language)
{
    if (SettingsViewControllerInterface *settings = mController->views().settings)
        settings->ChangeLocalizedLanguageTo(language);
}

void QVSignInBridge::refreshSidebarViews()
{
    mController->refreshViewForPrivateCloud();
}

void QVSignInBridge::showDestinationAtSignIn(const QString &destination)
{
    mController->showDestinationAtSignIn(destination);
}

void QVSignInBridge::changeUserObject()
{
    mController->changeUserObject();
}

void QVSignInBridge::observeVolumeMounts()
{
    if (mVolumeWatch)
        return;
    mVolumeWatch = std::make_unique<VolumeWatch>();
    connect(mVolumeWatch.get(), &VolumeWatch::volumeMounted, this,
            [this](const QString &path) { mPostSignIn->destination().VolumeDidMount(path); });
    mVolumeWatch->start();
}

bool QVSignInBridge::isNetworkDriveDataSeprated() const
{
    return mController->isNetworkDriveDataSeprated();
}

void QVSignInBridge::startOnlineEnumeration()
{
    if (BackupViewControllerInterface *backup = mController->views().backup)
        backup->startEnumerationForFiles({});
}

void QVSignInBridge::resetOnlineFileCount()
{
    if (BackupsetViewControllerInterface *pane = mController->views().backupset)
        pane->updateFileCount(
            {{QStringLiteral("fileCount"), 0}, {QStringLiteral("fileSize"), QStringLiteral("0.0 bytes")}});
}

void QVSignInBridge::fetchServerDatabaseType(const QVariantMap &details)
{
    mController->fetchServerDBTypeForVornUserWithDetails(details);
    mController->fetchAccountDevices();
}
