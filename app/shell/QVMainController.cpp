#include "app/shell/QVMainController.h"

#include "app/shell/QVSingleInstance.h"
#include "common/ui/ZPUtilityWindows.h"

#include "app/signin/QVAccountFiles.h"

#include "app/foundation/AppListingUpdaters.h"
#include "app/shell/QVAccountDevices.h"
#include "app/shell/QVFormRequest.h"
#include "app/shell/QVQuotaLine.h"
#include "app/shell/QVQuotaQuery.h"
#include "app/shell/QVServerDatabaseType.h"
#include "app/shell/QVSessionActiveWatch.h"
#include "app/shell/QVSettingsMigration.h"
#include "app/shell/QVSyncAccount.h"
#include "app/shell/QVWifi.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVPlaceholderPage.h"
#include "app/views/QVTabViewController.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <unistd.h>

namespace {
const QString kFrameKey = QStringLiteral("NSWindow Frame MainWindow");
const QString kLanguagesKey = QStringLiteral("AppleLanguages");

QString configuredPath(const QString &key)
{
    return StandardPath::standardize(ZPLocalizedString(key));
}

// The application's own preferences ("ApplicationPreferenceFile").
QString preferencesPath()
{
    return configuredPath(QStringLiteral("ApplicationPreferenceFile"));
}

void setPreference(const QString &key, const QVariant &value)
{
    const QString path = preferencesPath();
    QVariantMap preferences = PropertyList::readDictionary(path);
    preferences.insert(key, value);
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    PropertyList::write(path, preferences);
}

using BackupPage = QVPlaceholderPage<BackupViewControllerInterface>;
using BackupsetPane = QVPlaceholderPage<BackupsetViewControllerInterface>;
using LocalPage = QVPlaceholderPage<LocalBackupViewControllerInterface>;
using RestorePage = QVPlaceholderPage<RemoteViewControllerInterface>;
using SchedulerPage = QVPlaceholderPage<SchedulerControllerInterface>;
using SettingsPage = QVPlaceholderPage<SettingsViewControllerInterface, ExcludeViewControllerInterface>;
using LoaderPane = QVPlaceholderPage<PreferenceLoaderInterface>;
using SyncPage = QVPlaceholderPage<SyncViewControllerInterface>;
using ContainerPage = QVPlaceholderPage<DedupBackupContainerViewControllerInterface>;
using PlainPage = QVPlaceholderPage<>;
} // namespace

const QStringList &QVMainController::jobNames()
{
    static const QStringList names = {
        QStringLiteral("OnlineBackupOp"),        QStringLiteral("OnlineBackupNetworkDriveOp"),
        QStringLiteral("OnlineRestoreOp"),       QStringLiteral("OnlineRestoreTrashOp"),
        QStringLiteral("OnlineRestoreSearchOp"), QStringLiteral("OnlineRestoreSnapShotOp"),
        QStringLiteral("ERestoreVersionOp"),     QStringLiteral("ERestoreVersionTrashOp"),
        QStringLiteral("LocalBackupOp"),         QStringLiteral("LocalBackupWifiOp"),
        QStringLiteral("LocalRestoreOp"),        QStringLiteral("LocalRestoreSearchOp")};
    return names;
}

QVMainController::QVMainController(QVMainControllerOptions options, QObject *parent)
    : QObject(parent), mOptions(std::move(options))
{
    if (!mOptions.isRoot)
        mOptions.isRoot = [] { return ::geteuid() == 0; };
    if (!mOptions.exitProcess)
        mOptions.exitProcess = [](int status) { std::exit(status); };
}

QVMainController::~QVMainController()
{
    if (mLink)
        mLink->close();
    if (mMainWindow)
        mMainWindow->setDelegate(nullptr);
}

void QVMainController::trace(const QString &text) const
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

QVAlertPresenter &QVMainController::alertPresenter()
{
    if (mAlertPresenter)
        return *mAlertPresenter;
    if (!mDefaultPresenter)
        mDefaultPresenter = std::make_unique<QVMessageBoxPresenter>(mMainWindow.get());
    return *mDefaultPresenter;
}

QString QVMainController::accountName() const
{
    return User::sharedUser()->UserName();
}

bool QVMainController::isDisconnected() const
{
    return !mSignIn || mSignIn->isDisconnected();
}

bool QVMainController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        darkModeChanged();
    // Back from another program, where the user may have changed files of the sets.
    if (watched == qApp && event->type() == QEvent::ApplicationStateChange &&
        QGuiApplication::applicationState() == Qt::ApplicationActive)
        requestSetSizes();
    return QObject::eventFilter(watched, event);
}

void QVMainController::darkModeChanged()
{
    if (mViews.backup)
        mViews.backup->themeChanged();
}

bool QVMainController::awakeFromNib()
{
    if (mOptions.isRoot()) {
        trace(QStringLiteral("Application is running in root mode hence exiting immediately"));
        mOptions.exitProcess(0);
        return false;
    }
    trace(QStringLiteral(
        "----------------Start of awake from nib : Quarvel Start----------------------------"));
    QFile::remove(configuredPath(QStringLiteral("ThinClientFilePath")));
    trace(QStringLiteral("----------------Start of awake from nib : %1 Start----------------------------")
              .arg(ZPUtilityBase::applicationName()));

    mMainWindow = std::make_unique<QVMainWindow>();
    // A palette change of the application is how a change of the desktop's appearance arrives.
    if (qApp)
        qApp->installEventFilter(this);
    mIsFirstLogin = true;
    mIsNetworkDriveDataSeprated = false;
    ZPUtilityBase::setUserTypeWithDedupState(false);
    mLoggedInProfileName = ConsoleUser::sessionUserName();

    if (mOptions.useSystemBus) {
        mSessionWatch = new QVSessionActiveWatch(QDBusConnection::systemBus(), this);
        connect(mSessionWatch, &QVSessionActiveWatch::sessionBecameActive, this,
                &QVMainController::profileSwitchHandle);
        connect(mSessionWatch, &QVSessionActiveWatch::sessionResignedActive, this,
                &QVMainController::loginWindow);
        connect(mSessionWatch, &QVSessionActiveWatch::machineWillPowerOff, this,
                &QVMainController::profileLogut);
        mSessionWatch->start();
    }

    User::sharedUser()->SaveCertificateIdentityData();

    const QVariantMap unlock = PropertyList::readDictionary(configuredPath(QStringLiteral("UnLockStatus")));
    if (unlock.value(QStringLiteral("status")).toBool()) {
        User::sharedUser()->setKeyChainUnlockEnabled(true);
        trace(QStringLiteral("Quarvel:KEY CHAIN UNLOCK Enabled"));
    }

    mWifiDefault = false;
    mCurrentSSID.clear();
    mQVWifi = std::make_unique<QVWifi>(mOptions.useSystemBus ? QDBusConnection::systemBus()
                                                             : QDBusConnection(QStringLiteral("none")),
                                       mOptions.routeTablePath);
    if (mOptions.useSystemBus && mQVWifi->isWifiDeviceExists()) {
        mCurrentSSID = mQVWifi->getWifiName1();
        const QString gateway = mQVWifi->getdefaultgateway();
        if (!gateway.isEmpty())
            SafeFile::replace(configuredPath(QStringLiteral("WifiDeviceAddress")), gateway.toUtf8());
    }
    if (mOptions.useSystemBus)
        watchAccessPoints();

    const QString fullName = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    QMenu *appMenu = mMainWindow->menuBar()->addMenu(ZPUtilityBase::applicationName());
    // Linux has no standard about panel: the alert panel names the program and its version.
    appMenu->addAction(QStringLiteral("%1 %2").arg(tr("About"), fullName), this, [this, fullName] {
        // The version the program was built as, whoever started it.
        QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty())
            version = QStringLiteral(ZP_APPLICATION_VERSION);
        AlertPaneWindowController(alertPresenter(), tr("OK"))
            .displayMessage(version.isEmpty() ? fullName : tr("%1\nVersion %2").arg(fullName, version),
                            fullName, true);
    });
    appMenu->addAction(QStringLiteral("%1 %2").arg(tr("Hide"), fullName), mMainWindow.get(),
                       &QWidget::showMinimized);
    appMenu->addAction(QStringLiteral("%1 %2").arg(tr("Quit"), fullName), qApp, &QCoreApplication::quit);
    mMainWindow->setWindowTitle(fullName);
    mMainWindow->resize(960, 640);
    restoreWindowFrame();

    mIsThinClient = false;
    const QString cluPath = configuredPath(QStringLiteral("RunCLUCommand"));
    if (!QFileInfo::exists(cluPath)) {
        QFileInfo(cluPath).dir().mkpath(QStringLiteral("."));
        PropertyList::write(cluPath, QVariantMap{{QStringLiteral("shouldRunCLUCommand"), 0}});
    }

    mOperationTypeDict = ZPUtilityBase::operationTypeNumbers();
    mIsPvtKeyValidatedcalledOnce = false;
    mIsJobInProgress = false;
    mBackupOrRestoreOperationIsActive = false;
    mIsDiskEjectedWhileBackupIsInprogress = false;
    observeMonitorNotices();

    const QString lastAccount = QVSettingsMigration::lastSignedInAccount();
    if (!lastAccount.isNull())
        QVSettingsMigration::checkOverInstalationForVerifySelection(lastAccount);
    QVSettingsMigration::bringIntoAccountForm(lastAccount, PropertyList::readDictionary(preferencesPath()));

    buildViews();
    setEnableViews(false);
    if (mViews.backup) {
        mViews.backup->setTotalBackupSize(QString());
        mViews.backup->setFileNameDisplayForEnumHidden(true);
        mViews.backup->updateTimerDetails({});
    }
    mMainWindow->setDelegate(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QVMainController::applicationWillTerminate);
    mTabView->displayBackupView();
    mIsEncryptionVerificationFailed = false;
    trace(QStringLiteral("----------------End of awake from nib : %1 End----------------------------")
              .arg(ZPUtilityBase::applicationName()));

    if (!PropertyList::readDictionary(preferencesPath()).contains(kLanguagesKey)) {
        const QStringList system = QLocale::system().uiLanguages();
        changeSystemLanguage(system.isEmpty() ? QStringLiteral("en") : system.first().left(2));
    }

    mIsLoginCompleted = false;
    setLoginWindow();
    unloadAgentAndPluginDurinInstall();
    return true;
}

void QVMainController::observeMonitorNotices()
{
    DistributedNotificationCenter *center = mOptions.notifications;
    if (!center && mOptions.useSystemBus)
        center = new DistributedNotificationCenter(this);
    if (!center)
        return;
    // The log-period notices need no answer here: the logs view reads its period itself.
    center->addObserver(ZPLocalizedString(QStringLiteral("ShowFDA")),
                        [this](const QString &, const QVariantMap &) { showFDA(); });
    center->addObserver(ZPLocalizedString(QStringLiteral("changeLanguage")),
                        [this](const QString &, const QVariantMap &info) { changeLanguage(info); });
    // The monitor's Start while this application runs: its window comes forward instead.
    center->addObserver(ZPLocalizedString(QStringLiteral("ShowApplicationWindow")),
                        [this](const QString &, const QVariantMap &) { bringWindowForward(); });
    // A Time Machine folder ticked or unticked in the monitor's advanced view: the online tree's
    // selection follows. The bus carries no object: the user information's one key is the word.
    center->addObserver(ZPLocalizedString(QStringLiteral("TimeMachineFileBackup")),
                        [this](const QString &, const QVariantMap &info) {
                            BackupViewControllerInterface *backup = mViews.backup;
                            FileSystemControllerInterface *tree =
                                backup ? backup->fileSystemController() : nullptr;
                            if (!tree)
                                return;
                            const QString add = QStringLiteral("add");
                            tree->addRemoveTimeMachineFilesToBackupSet(
                                info.contains(add) ? add : QStringLiteral("Remove"), info);
                        });
}

void QVMainController::openRequestedByLaterLaunch(const QStringList &arguments)
{
    trace(arguments.isEmpty() ? QStringLiteral("Launched again: the window comes forward")
                              : QStringLiteral("Launched again with %1: the window comes forward")
                                    .arg(arguments.join(QLatin1Char(' '))));
    bringWindowForward();
}

void QVMainController::bringWindowForward()
{
    if (!mMainWindow)
        return;
    mMainWindow->showNormal();
    mMainWindow->raise();
    mMainWindow->activateWindow();
}

void QVMainController::buildViews()
{
    mTabView = new QVTabViewController;
    connect(mTabView, &QVTabViewController::quotaBarFull, this, [this] {
        // Sub-accounts share their parent's quota: the parent decides about upgrades.
        if (mUserDetails.value(QStringLiteral("SubAccount")).toString() != QLatin1String("true") &&
            !User::sharedUser()->mIsSubAccount())
            displayQuotaExceedMessage();
    });
    auto *container = new ContainerPage(QVTabViewController::kBackup, nullptr, false);
    auto *backup = new BackupPage(QStringLiteral("Online Backup"), container);
    container->layout()->addWidget(backup);
    mBackupProgress = new ProgressViewController(backup);
    backup->layout()->addWidget(mBackupProgress);
    mBackupProgress->hide();
    auto *backupset = new BackupsetPane(QStringLiteral("Backup Set"), backup);
    auto *networkSet = new BackupsetPane(QStringLiteral("Network Drive Backup Set"), backup);
    backupset->hide();
    networkSet->hide();
    auto *restore = new RestorePage(QVTabViewController::kRestore);
    mRestoreProgress = new ProgressViewController(restore);
    restore->layout()->addWidget(mRestoreProgress);
    mRestoreProgress->hide();
    auto *scheduler = new SchedulerPage(QVTabViewController::kScheduler);
    auto *settings = new SettingsPage(QVTabViewController::kSettings);
    auto *network = new LoaderPane(QStringLiteral("Bandwidth"), settings);
    auto *advance = new LoaderPane(QStringLiteral("Advanced"), settings);
    network->hide();
    advance->hide();
    auto *local = new LocalPage(QVTabViewController::kLocalBackup);
    auto *sync = new SyncPage(QVTabViewController::kSync);
    mViews = {backup,   backupset, networkSet, local,   restore, scheduler,
              settings, settings,  network,    advance, sync,    container};
    mPages = {{QVTabViewController::kBackup, container},
              {QVTabViewController::kRestore, restore},
              {QVTabViewController::kScheduler, scheduler},
              {QVTabViewController::kSync, sync},
              {QVTabViewController::kSettings, settings},
              {QVTabViewController::kSearch, new PlainPage(QVTabViewController::kSearch)},
              {QVTabViewController::kTrash, new PlainPage(QVTabViewController::kTrash)},
              {QVTabViewController::kLocalBackup, local}};
    mDedupTrashPage = new PlainPage(QVTabViewController::kTrash);
    if (mOptions.backupTab) {
        // The placeholders stay, hidden, for the panes the tab does not build yet.
        container->setParent(mTabView);
        container->hide();
        mBackupProgress = new ProgressViewController;
        const QVBackupTabParts tab = mOptions.backupTab(*this, mBackupProgress);
        mViews.backup = tab.backup;
        mViews.container = tab.container;
        if (tab.backupset)
            mViews.backupset = tab.backupset;
        if (tab.networkDriveBackupset)
            mViews.networkDriveBackupset = tab.networkDriveBackupset;
        if (tab.exclude)
            mViews.exclude = tab.exclude;
        mPages[QVTabViewController::kBackup] = tab.page;
    }
    if (mOptions.restoreTab) {
        restore->setParent(mTabView);
        restore->hide();
        mRestoreProgress = new ProgressViewController;
        const QVRestoreTabParts tab = mOptions.restoreTab(*this, mRestoreProgress);
        mViews.restore = tab.restore;
        mCancelAccountDelete = tab.cancelAccountDelete;
        mPages[QVTabViewController::kRestore] = tab.page;
    }
    // The list pages hand their restores to the restore view: they come after it.
    QVListPageParts searchParts;
    const auto listPage = [this](const QVListPageFactory &factory, QWidget *placeholder,
                                 QVListPageParts *made = nullptr) -> QWidget * {
        if (!factory)
            return placeholder;
        const QVListPageParts parts = factory(*this);
        if (parts.didSignIn)
            mListPageSignIns.append(parts.didSignIn);
        if (parts.afterDisconnect)
            mListPagesAfterDisconnect.append(parts.afterDisconnect);
        if (made)
            *made = parts;
        placeholder->deleteLater();
        return parts.page;
    };
    mPages[QVTabViewController::kSearch] =
        listPage(mOptions.searchView, mPages.value(QVTabViewController::kSearch), &searchParts);
    mSearchPageSearch = searchParts.search;
    mSearchPageLocation = searchParts.showLocalLocation;
    mSearchPageDestinationEjected = searchParts.destinationEjected;
    mPages[QVTabViewController::kTrash] =
        listPage(mOptions.trashView, mPages.value(QVTabViewController::kTrash));
    mDedupTrashPage = listPage(mOptions.dedupTrashView, mDedupTrashPage);
    if (mOptions.syncTab) {
        sync->setParent(mTabView);
        sync->hide();
        const QVSyncTabParts tab = mOptions.syncTab(*this);
        mViews.sync = tab.sync;
        mPages[QVTabViewController::kSync] = tab.page;
        setSyncTab(tab.host);
    }
    if (mOptions.localTab) {
        local->setParent(mTabView);
        local->hide();
        const QVLocalTabParts tab = mOptions.localTab(*this);
        mViews.local = tab.local;
        mPages[QVTabViewController::kLocalBackup] = tab.page;
        // The backup tab's choice and mini progress follow the local run; the local view keeps its
        // own page in the sidebar.
        if (mViews.container)
            mViews.container->setLocalViewController(mViews.local, nullptr);
    }
    if (mOptions.settingsTab) {
        settings->setParent(mTabView);
        settings->hide();
        const QVSettingsTabParts tab = mOptions.settingsTab(*this);
        mViews.settings = tab.settings;
        if (tab.network)
            mViews.network = tab.network;
        if (tab.advance)
            mViews.advance = tab.advance;
        mPages[QVTabViewController::kSettings] = tab.page;
    }
    if (mOptions.schedulerTab) {
        scheduler->setParent(mTabView);
        scheduler->hide();
        const QVSchedulerTabParts tab = mOptions.schedulerTab(*this);
        mViews.scheduler = tab.scheduler;
        mPages[QVTabViewController::kScheduler] = tab.page;
    }
    arrangeSidebar();
    connectSidebarControls();
}

void QVMainController::arrangeSidebar()
{
    using T = QVTabViewController;
    // The sync view belongs to storage-service accounts outside a private cloud; plan type 1
    // puts it first.
    const bool withSync = User::sharedUser()->isVornUser() && !ZPUtility::isPrivateCloud();
    const bool dedupTrash = User::sharedUser()->isNewDBVornUser() || ZPUtilityBase::isDedupUser();
    mSidebarHasSync = withSync;
    mSidebarDedupTrash = dedupTrash;
    QStringList order = {T::kBackup, T::kRestore, T::kScheduler,  T::kSettings,
                         T::kSearch, T::kTrash,   T::kLocalBackup};
    if (withSync) {
        if (ZPUtilityBase::getTabViewPlanType() == 1)
            order.prepend(T::kSync);
        else
            order.insert(3, T::kSync);
    }
    QList<QPair<QString, QWidget *>> pages;
    for (const QString &title : order)
        pages.append(
            {title, title == T::kTrash && dedupTrash ? mDedupTrashPage.data() : mPages.value(title)});
    const QString selected = mTabView->selectedTitle();
    mTabView->setControllers(pages, mMainWindow.get());
    QList<QWidget *> unused;
    for (auto it = mPages.cbegin(); it != mPages.cend(); ++it)
        if (!order.contains(it.key()) || (it.key() == T::kTrash && dedupTrash))
            unused.append(it.value());
    if (!dedupTrash)
        unused.append(mDedupTrashPage);
    for (QWidget *page : unused) {
        page->setParent(mTabView);
        page->hide();
    }
    if (!selected.isEmpty())
        mTabView->selectItem(selected);
    mTabView->holdAllDefaultFrames();
}

void QVMainController::showLogsView()
{
    if (!mLogsView)
        mLogsView = new QVPlaceholderPage<>(tr("Logs"));
    mTabView->loadViewLog(mLogsView);
}

void QVMainController::setTabViewControllerItems(bool hidden)
{
    const bool subAccount =
        mUserDetails.value(QStringLiteral("SubAccount")).toString() == QLatin1String("true");
    mTabView->setSignedInItemsHidden(hidden, subAccount);
}

void QVMainController::setEnableViews(bool enabled)
{
    mTabView->setControlsStatus(enabled);
    if (mViews.backup)
        mViews.backup->setControlsStatus(enabled);
    if (mViews.local)
        mViews.local->setControlsStatus(enabled);
    if (mViews.container)
        mViews.container->setControlsStatus(enabled);
    if (mViews.networkDriveBackupset)
        mViews.networkDriveBackupset->setControlsStatus(enabled);
}

void QVMainController::setLoginWindow()
{
    trace(QStringLiteral("-------   SetLoginWindow method called : Entry --------"));
    if (QFileInfo::exists(QVAccountFiles::viewLogsRequest())) {
        showLogsView();
        return;
    }
    trace(QStringLiteral("-------   LOGIN WINDOW with container view  --------"));

    QString name;
    bool sso = false;
    const QString lastLogin = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::LastUserLoginDetailsFilePath);
    if (QFileInfo::exists(lastLogin)) {
        const QVariantMap details = PropertyList::readDictionary(lastLogin);
        name = details.value(QStringLiteral("QuarvelUsername")).toString();
        if (name.isEmpty())
            name = details.value(QStringLiteral("Username")).toString();
        sso = details.value(QStringLiteral("LoginTypeSSO")).toInt() == 1;
    } else if (const auto removed = ZPUtility::isAnyUserDeletedForProfile(ConsoleUser::sessionUserName())) {
        // The web console removed this computer from the account that was signed in here.
        sso = removed->value(QStringLiteral("loginType")).toInt() == 1;
        if (sso && mSignIn)
            mSignIn->setIsSSOUser(true);
        name = removed->value(QStringLiteral("cname")).toString();
        if (mSignIn)
            mSignIn->setErrorTextOnMachineDelete(
                tr("You have been logged out as this computer has been deleted"), name);
    }
    if (!name.isEmpty() && !sso && mSignIn)
        mSignIn->updateUserTextfield(name);

    QWidget *panel = nullptr;
    if (sso && mSignIn && !mSignIn->shouldShowLoginWindow()) {
        setTabViewControllerItems(true);
        panel = mSignIn->mNewSSOLoginView();
    } else {
        setTabViewControllerItems(true);
        if (mSignIn) {
            panel = mSignIn->mNewLoginView();
            mSignIn->setShouldShowLoginWindow(false);
        }
    }
    if (!panel) {
        // The sign-in window fills this slot; until then the slot says what belongs there.
        if (!mLoginPlaceholder)
            mLoginPlaceholder = new QVPlaceholderPage<>(tr("Sign in"));
        panel = mLoginPlaceholder;
    }
    mTabView->showLoginPanel(panel);
    mTabView->updateSelectedItemFont();
}

namespace {

// What the listing updaters send goes through the controller. They outlive a controller (their
// slots last the process): a gone one sends nothing.
ListingUpdaterHost listingUpdaterHost(QVMainController *controller)
{
    const QPointer<QVMainController> self(controller);
    return {[] { return User::sharedUser()->mMPCName(); },
            [self](const QVariantMap &message) { return self && self->sendData(message, 0); }};
}

} // namespace

void QVMainController::makeLocalListingUpdater()
{
    const auto local = AppLocalListingUpdater::make();
    local->setIsDedupServer(ZPUtilityBase::isDedupServer());
    local->setMainController(listingUpdaterHost(this));
}

void QVMainController::makeListingUpdaters()
{
    AppOnlineListingUpdater::make()->setMainController(listingUpdaterHost(this));
    // A first sign-in has no destination yet: its updater comes with the destination.
    if (!QVSupportFileManager::idFileManager()->destinationDrive().isEmpty())
        makeLocalListingUpdater();
}

void QVMainController::loginSuccessfulWithDetails(const QVariantMap &userDetails,
                                                  const QVariantMap &accountDetails)
{
    mUserDetails = userDetails;
    mAccountDetails = accountDetails;
    mIsLoginCompleted = true;
    mTabView->showLoginPanel(nullptr);
    setTabViewControllerItems(false);
    setEnableViews(true);
    mTabView->setIsLoggedIn(true);
    mTabView->setLoginButtonTitle(accountName().isEmpty()
                                      ? userDetails.value(QStringLiteral("QuarvelUsername")).toString()
                                      : accountName());
    mTabView->displayBackupView();
    // A sign-in starts on the online choice, whatever the account before left selected (the
    // sidebar's search follows it).
    if (mViews.container && !mViews.container->isOnlineSelected())
        mViews.container->isOnlineTab(true);
    if (mViews.backup) {
        mViews.backup->initializers();
        mViews.backup->checkFoOnlineBackupsetLock();
    }
    // A dedup server keeps network-drive paths in a set of their own: an older installation's
    // online set gives them up here (the split lays the container out too). Other servers' single
    // pane needs no layout: laying it out now would record the network-drive box as collapsed
    // before any network drive is chosen.
    mIsNetworkDriveDataSeprated = false;
    if (ZPUtilityBase::isDedupServer() && mViews.backup)
        mIsNetworkDriveDataSeprated = mViews.backup->seprateNetworkDriveData();
    makeListingUpdaters();
    if (mViews.local)
        mViews.local->didSignIn();
    for (const std::function<void()> &didSignIn : mListPageSignIns)
        didSignIn();
    mDaemonRestarted = false;
    connectToDaemon();
    mIsFirstLogin = false;
}

void QVMainController::changeUserObject()
{
    if (RemoteViewControllerInterface *restore = mViews.restore)
        restore->restoreInitialise();
    // The search and trash pages may still list, or hold the results of, the account before.
    for (const std::function<void()> &afresh : std::as_const(mListPagesAfterDisconnect))
        afresh();
}

void QVMainController::loginFailed()
{
    mIsLoginCompleted = false;
    setEnableViews(false);
    setLoginWindow();
}

QStringList QVMainController::languageOrder(const QString &code)
{
    return ZPUtilityBase::languageOrderForCode(code);
}

void QVMainController::changeSystemLanguage(const QString &code)
{
    // Preferences are read afresh from the file, so no preference cache needs a restart here.
    setPreference(kLanguagesKey, languageOrder(code));
}

void QVMainController::changeLanguage(const QVariantMap &userInfo)
{
    if (mLoggedInProfileName.isEmpty() || !userInfo.contains(mLoggedInProfileName))
        return;
    changeSystemLanguage(userInfo.value(QStringLiteral("language")).toString());
    relaunchApplication();
}

void QVMainController::relaunchApplication()
{
    if (mOptions.relaunch) {
        mOptions.relaunch();
        return;
    }
    // A new instance by its program path, no shell; this one ends. The mark makes it wait for this
    // one's lock instead of handing its launch back here.
    QProcess::startDetached(QCoreApplication::applicationFilePath(),
                            QVSingleInstance::relaunchArguments(QCoreApplication::arguments().mid(1)));
    QCoreApplication::quit();
}

void QVMainController::loginWindow()
{
    mProfileNameBeforeLockingScreen = ZPUtilityBase::currentConsoleUserName();
}

void QVMainController::profileLogut()
{
    trace(QStringLiteral("Profile loggedout for:%1").arg(mLoggedInProfileName));
    const QString jobsPath = configuredPath(QStringLiteral("CurrentJobs"));
    if (!QFileInfo::exists(jobsPath))
        return;
    const QString console = ConsoleUser::sessionUserName();
    const QVariantList jobs = PropertyList::readDictionary(jobsPath).value(accountName()).toList();
    for (const QVariant &value : jobs) {
        const QVariantMap job = value.toMap();
        if (job.value(QStringLiteral("profileName")).toString() != console)
            continue;
        const int type = job.value(QStringLiteral("operationType")).toInt();
        const bool scheduled = job.value(QStringLiteral("operationStartType")).toInt() == 1;
        if (type == 0 && !scheduled && mViews.backup)
            mViews.backup->stopProcess();
        else if ((type == 2 || type == 3) && mViews.restore)
            mViews.restore->stopProcess();
        else if (type == 1 && !scheduled && mViews.local)
            mViews.local->stopLocalBackup();
    }
}

void QVMainController::restoreWindowFrame()
{
    const QString frame = PropertyList::readDictionary(preferencesPath()).value(kFrameKey).toString();
    if (!frame.isEmpty() && mMainWindow->setFrameFromText(frame))
        return;
    // At the size it will keep (never below its least size), in the middle of the screen.
    mMainWindow->resize(mMainWindow->size().expandedTo(mMainWindow->minimumSizeHint()));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(0, 0), mMainWindow->size());
        centred.moveCenter(screen->availableGeometry().center());
        mMainWindow->setGeometry(ZPUtilityWindows::keptOnScreen(centred));
    }
    saveWindowFrame();
    trace(QStringLiteral("Reset User dict"));
}

void QVMainController::saveWindowFrame()
{
    setPreference(kFrameKey, mMainWindow->frameText());
}

void QVMainController::windowDidMove()
{
    if (!mFrameSaveTimer) {
        // Moves come in bursts; the file is written once they settle.
        mFrameSaveTimer = new QTimer(this);
        mFrameSaveTimer->setSingleShot(true);
        mFrameSaveTimer->setInterval(500);
        connect(mFrameSaveTimer, &QTimer::timeout, this, &QVMainController::saveFrameAndLayOut);
    }
    mFrameSaveTimer->start();
}

void QVMainController::windowDidResize()
{
    mTabView->holdAllDefaultFrames();
    windowDidMove();
}

void QVMainController::saveFrameAndLayOut()
{
    saveWindowFrame();
    // The end of a resize: the backup container lays itself out again.
    if (mViews.container)
        mViews.container->setMainUI();
}

void QVMainController::hideDisconnectView()
{
    if (mIsLoginCompleted && mSignIn)
        mSignIn->closeDisconnectWindow();
}

void QVMainController::hideVisualHelp(const QPoint &windowPosition)
{
    if (!mTabView->isDisplayingVisualHelp())
        return;
    const QWidget *button = mTabView->visualHelpButton;
    const QRect frame(button->mapTo(mMainWindow.get(), QPoint(0, 0)), button->size());
    if (!frame.contains(windowPosition))
        displayGuide(false);
}

void QVMainController::displayGuide(bool show)
{
    mTabView->setDisplayingVisualHelp(show);
    mTabView->visualHelpButton->setVisible(show);
    if (mViews.restore)
        mViews.restore->displayGuide(show);
    if (!mViews.local)
        return;
    if (!show)
        mViews.local->hideAndShowVisualHelp(true);
    else if (mShouldShowLocalVisualHelp)
        mViews.local->hideAndShowVisualHelp(false);
}

void QVMainController::hideEnableAllScheduleJobsButton()
{
    mTabView->hideEnableAllScheduleJobsWindow();
}

void QVMainController::unloadAgentAndPluginDurinInstall()
{
    if (QFileInfo::exists(configuredPath(QStringLiteral("LastUserLoginDetailsFilePath")))) {
        trace(
            QStringLiteral("Login Details Exist so  no need to do any launch agent unload related to sync"));
        return;
    }
    trace(QStringLiteral("Installed the app sync related old thing missed during uninstall removing"));
    trace(QStringLiteral("unloadAgentAndPluginDurinInstall Start"));
    // The sync helper runs as the user's own systemd unit; stopping it touches nobody else's.
    const QString unit = ZPLocalizedString(QStringLiteral("SyncHelperUnitName"));
    const QStringList arguments{QStringLiteral("--user"), QStringLiteral("stop"), unit};
    if (unit.isEmpty() || unit == QLatin1String("SyncHelperUnitName"))
        trace(QStringLiteral("No sync helper unit is configured; nothing to stop"));
    else if (mOptions.runDetached)
        mOptions.runDetached(QStringLiteral("systemctl"), arguments);
    else {
        // Without a user manager systemctl only complains; its words go to the trace's reader, not
        // into the terminal the user started the application from.
        QProcess stop;
        stop.setProgram(QStringLiteral("systemctl"));
        stop.setArguments(arguments);
        stop.setStandardOutputFile(QProcess::nullDevice());
        stop.setStandardErrorFile(QProcess::nullDevice());
        if (!stop.startDetached())
            trace(QStringLiteral("systemctl could not be started to stop %1").arg(unit));
    }
    trace(QStringLiteral("unloadAgentAndPluginDurinInstall END"));
}

bool QVMainController::isMonitorRunning()
{
    const QString name = ZPLocalizedString(QStringLiteral("MonitorName"));
    const uid_t me = ::getuid();
    for (qint64 pid : ProcessTable::processIds()) {
        const auto entry = ProcessTable::entry(pid);
        if (entry && entry->uid == me && entry->name == name.left(15))
            return true;
    }
    return false;
}

void QVMainController::launchMonitor()
{
    if (mOptions.launchMonitor) {
        mOptions.launchMonitor();
        return;
    }
    const QString name = ZPLocalizedString(QStringLiteral("MonitorName"));
    if (isMonitorRunning())
        return;
    qint64 pid = 0;
    if (QProcess::startDetached(ZPLocalizedString(QStringLiteral("MonitorExecPath")), {}, QString(), &pid))
        ProcessTable::noteStarted(pid);
    else
        trace(QStringLiteral("Could not start the monitor %1").arg(name));
}

void QVMainController::checkFoBackupsetLock()
{
    // Each view applies the administrator's lock file to its own change buttons (the online
    // view also to its network-drive button), so the looks live in one place.
    if (mViews.backup)
        mViews.backup->checkFoOnlineBackupsetLock();
    if (mViews.local)
        mViews.local->checkFoLocalBackupsetLock();
}
