// The online pane's layout and its requests to the engine: Backup Now, pause, resume and stop.
#include "app/onlinebackup/BackupViewController.h"

#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/CircularProgress.h"
#include "app/onlinebackup/ImageAndTextAndCheckBox.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/EngineRefusal.h"
#include "app/views/QVTabViewController.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/VolumeWatch.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/rsync/RSyncDeleteController.h"
#include "common/ui/NetworkViewController.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VideoCGICallController.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kCoreOperationTag = 100;

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

BackupViewController::BackupViewController(OnlineBackupHost &host, ProgressViewController *progress,
                                           QWidget *parent)
    : QWidget(parent), mHost(host), mProgress(progress),
      mTree(std::make_unique<FileSystemController>(BackupSetFiles::Owner::Online)),
      mNetworkTree(std::make_unique<NetworkSystemController>())
{
    setObjectName(QStringLiteral("BackupViewController"));
    mTree->setExcludeChangedSender([this](const QVariantMap &message) {
        UnsentRequestAlert::send(
            UnsentRequestAlert::savedChange([this, &message] { return mHost.sendData(message, 0); }),
            mHost.alertPresenter());
    });
    mTree->setDropCheck([this] { return allowsBackupSetChangeByDrop(); });
    // An exclusion changed from the tree's menu: a dedup account counts its set again.
    connect(mTree.get(), &FileSystemController::exclusionWritten, this, [this] {
        if (!ZPUtilityBase::isDedupUser())
            return;
        setEnumNow(true);
        setIsCallFromSetting(true);
        startEnumerationForFiles({QStringLiteral("ExcludeSettings")});
    });
    // Every save of either tree refreshes the set pane from the file just written; a new set hides the
    // unreadable-items note until the next count (a dedup account's online set, any network-drive set).
    connect(mTree.get(), &FileSystemController::backupSetSaved, this, [this](const QString &path) {
        BackupSetSavedAtPath(path);
        if (ZPUtility::isDedupServer())
            resetFDAControls();
    });
    connect(mNetworkTree.get(), &FileSystemController::backupSetSaved, this, [this](const QString &path) {
        BackupSetSavedAtPath(path);
        resetFDAControls();
    });
    // Drives that come and go move paths between the online and the network-drive set.
    connect(mTree.get(), &FileSystemController::networkDriveSetChanged, this,
            [this] { seprateNetworkDriveData(); });
    // A dedup server's account enumerates the fresh default set at once.
    connect(mTree.get(), &FileSystemController::defaultBackupSetChecked, this, [this](bool firstLogin) {
        if (ZPUtility::isDedupServer() && ZPUtility::checkDedupStatusFromPlist())
            startEnumerationForFiles(firstLogin ? QStringList{QStringLiteral("FirstTimeLogin")}
                                                : QStringList{});
    });
    mTree->setSessionSignalSender(
        [this](const QString &name, const QVariantMap &info) { mHost.postSessionSignal(name, info); });
    mVolumeWatch = new VolumeWatch(this);
    connect(mVolumeWatch, &VolumeWatch::volumeMounted, mTree.get(), &FileSystemController::volumesChanged);
    connect(mVolumeWatch, &VolumeWatch::volumeUnmounted, mTree.get(), &FileSystemController::volumesChanged);
    connect(mVolumeWatch, &VolumeWatch::volumeUnmounted, mNetworkTree.get(),
            &NetworkSystemController::volumeUnmounted);
    mVolumeWatch->start();
    auto *layout = new QVBoxLayout(this);
    mOutline = new QTreeView(this);
    mOutline->setObjectName(QStringLiteral("onlineOutline"));
    mOutline->setItemDelegateForColumn(FileSystemController::FileName, new ImageAndTextAndCheckBox(mOutline));
    mOutline->setModel(mTree.get());
    mTree->attachOutline(mOutline);
    mOutline->setAcceptDrops(true);
    mOutline->setDragDropMode(QAbstractItemView::DropOnly);
    FileSystemController::layOutColumns(mOutline);
    mOutline->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(mOutline, 1);
    auto *totals = new QHBoxLayout;
    mTotalBackupSize = new QLabel(this);
    mTotalBackupSize->setObjectName(QStringLiteral("totalBackupSize"));
    mTotalBackupSizeMapped = new QLabel(this);
    mTotalBackupSizeMapped->setObjectName(QStringLiteral("totalBackupSizeMappedDrive"));
    mScanningString = new QLabel(this);
    mScanningString->setObjectName(QStringLiteral("scanningString"));
    // Linux has no protected-folder permission to grant: the button only names the unreadable
    // items, and says why it does nothing.
    mFDAButton = new QPushButton(localized("Some items could not be read"), this);
    mFDAButton->setObjectName(QStringLiteral("fullDiskAccessButton"));
    mFDAButton->setFlat(true);
    mFDAButton->setEnabled(false);
    mFDAButton->setToolTip(
        localized("Linux has no Full Disk Access setting to grant: the items marked in the backup "
                  "set cannot be read with your rights and are not backed up."));
    totals->addWidget(mTotalBackupSize);
    totals->addWidget(mTotalBackupSizeMapped);
    totals->addWidget(mScanningString);
    totals->addStretch(1);
    totals->addWidget(mFDAButton);
    layout->addLayout(totals);
    for (QWidget *w : std::initializer_list<QWidget *>{mTotalBackupSize, mTotalBackupSizeMapped,
                                                       mScanningString, mFDAButton})
        w->hide();

    // The pane's status row: the scan's file line and timer button, or the running backup's ring.
    auto *status = new QHBoxLayout;
    mInProgressButton = new QPushButton(localized("Backup in progress"), this);
    mInProgressButton->setObjectName(QStringLiteral("backupIsinProgressBtn"));
    mInProgressButton->setFlat(true);
    mCircular = new CircularProgress(this);
    mCircular->setObjectName(QStringLiteral("customProgressBtn"));
    mScanLine = new QLabel(this);
    mScanLine->setObjectName(QStringLiteral("fileNameDisplayForEnum"));
    mTimerInfoButton = new QPushButton(QStringLiteral("i"), this);
    mTimerInfoButton->setObjectName(QStringLiteral("timerInfoButton"));
    status->addWidget(mCircular);
    status->addWidget(mInProgressButton);
    status->addWidget(mScanLine, 1);
    status->addWidget(mTimerInfoButton);
    layout->addLayout(status);
    for (QWidget *w : std::initializer_list<QWidget *>{mCircular, mInProgressButton, mTimerInfoButton})
        w->hide();
    // The network-drive pane places its own ring, button and timer button.
    mInProgressButtonMapped = new QPushButton(localized("Backup in progress"), this);
    mInProgressButtonMapped->setObjectName(QStringLiteral("backupIsInProgressBtnMappedDrive"));
    mCircularMapped = new CircularProgress(this);
    mCircularMapped->setObjectName(QStringLiteral("circularProgressMappedDriveBtn"));
    mTimerInfoButtonMapped = new QPushButton(QStringLiteral("i"), this);
    for (QWidget *w :
         std::initializer_list<QWidget *>{mInProgressButtonMapped, mCircularMapped, mTimerInfoButtonMapped})
        w->hide();
    // Either pane's ring button brings back the progress area it folded away.
    for (QPushButton *button : {mInProgressButton, mInProgressButtonMapped})
        connect(button, &QPushButton::clicked, this, [this] { toggleProgressView(nullptr, false); });
    mSecondsTimer = new QTimer(this);
    mSecondsTimer->setInterval(1000);
    connect(mSecondsTimer, &QTimer::timeout, this, [this] { updateTimerDetailsInSeconds(); });
    mVideo = std::make_unique<VideoCGICallController>();
    buildBackupsetWindow();
    buildNetworkSetWindow();
    buildCleanupPreferences();
    buildCleanupWindows();
    if (mProgress)
        connect(mProgress, &ProgressViewController::bandwidthChanged, this,
                [this](int value) { sendBandwidthchaged(value); });

    auto *buttons = new QHBoxLayout;
    mLocationButton = new QPushButton(localized("Backup location"), this);
    mBackupNow = new QPushButton(localized("Backup Now"), this);
    mBackupNow->setObjectName(QStringLiteral("startBackupImmdtly"));
    mLocationPrefix = new QLabel(this);
    mLocationFolder = new QLabel(this);
    mLocationFolder->setObjectName(QStringLiteral("backupLocationLabel"));
    mLocationSuffix = new QLabel(this);
    mLocationField = new QLineEdit(this);
    mLocationField->hide();
    mChangeButton = new QPushButton(localized("Change..."), this);
    mChangeButton->setObjectName(QStringLiteral("changeBackupset"));
    mLockImage = new QLabel(QStringLiteral("\U0001F512"), this);
    mLockImage->hide();
    mBackupLocationTimer = new QTimer(this);
    mBackupLocationTimer->setInterval(1000);
    connect(mBackupLocationTimer, &QTimer::timeout, this, [this] { updateOpLabel(); });
    connect(mLocationButton, &QPushButton::clicked, this, [this] { editBackupLocation(); });
    connect(mChangeButton, &QPushButton::clicked, this, [this] { changeBackupset(); });
    // The folder is renamed in the settings window: ending the edit changes nothing.
    connect(mLocationField, &QLineEdit::editingFinished, this,
            [this] { displayBackupLocationLabel(mLocationFolder->toolTip()); });
    buttons->addWidget(mChangeButton);
    buttons->addWidget(mLockImage);
    // The sentence reads as one text: its parts sit with no gap, so the quotes hug the folder name.
    auto *sentence = new QHBoxLayout;
    sentence->setSpacing(0);
    sentence->addWidget(mLocationPrefix);
    sentence->addWidget(mLocationFolder);
    sentence->addWidget(mLocationField);
    sentence->addWidget(mLocationSuffix);
    buttons->addLayout(sentence);
    buttons->addWidget(mLocationButton);
    buttons->addStretch(1);
    buttons->addWidget(mBackupNow);
    layout->addLayout(buttons);
    // Links to the neighbours of this view.
    auto *links = new QHBoxLayout;
    const auto link = [this, links](const QString &title, const char *name,
                                    void (BackupViewController::*action)()) {
        auto *button = new QPushButton(title, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, action);
        links->addWidget(button);
        return button;
    };
    mScheduleButton = link(localized("Schedule"), "scheduleOnlineBackupNowButton",
                           &BackupViewController::scheduleOnlineBackupNow);
    QPushButton *settingsLink =
        link(localized("Settings"), "backupSettingButton", &BackupViewController::backupSetting);
    mBandwidthButton =
        link(localized("Bandwidth"), "bandwidthButton", &BackupViewController::openBandwidthTrottle);
    QPushButton *reportLink =
        link(localized("Send Report"), "sendErrorReportButton", &BackupViewController::sendErrorReport);
    mExcludeButton =
        link(localized("Exclusions"), "excludeSettingsButton", &BackupViewController::openExcludeSettings);
    // Off while the running operation's progress is on screen (its panel has the throttle).
    mProgressLockedLinks = {settingsLink, mBandwidthButton, reportLink, mExcludeButton};
    links->addStretch(1);
    layout->addLayout(links);
    // The countdown comes from the online schedule: its information button opens it.
    connect(mTimerInfoButton, &QPushButton::clicked, this, &BackupViewController::scheduleNow);

    mProgressArea = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(mProgressArea);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    if (mProgress) {
        mProgress->setParent(mProgressArea);
        progressLayout->addWidget(mProgress);
        mProgress->setDelegate(this);
        mProgress->displayBandWidthThrottle(true);
        mProgress->show();
    }
    mProgressArea->hide();
    mProgressArea->installEventFilter(this);
    layout->addWidget(mProgressArea);

    mSummaryPanel = new QDialog(this);
    mSummaryPanel->setObjectName(QStringLiteral("mBackupCancelPanel"));
    mSummaryPanel->setWindowTitle(applicationName());
    auto *summaryLayout = new QVBoxLayout(mSummaryPanel);
    mSummaryText = new QTextEdit(mSummaryPanel);
    mSummaryText->setReadOnly(true);
    summaryLayout->addWidget(mSummaryText);
    auto *summaryButtons = new QHBoxLayout;
    auto *viewLog = new QPushButton(localized("View Log"), mSummaryPanel);
    viewLog->setObjectName(QStringLiteral("summaryViewLogButton"));
    auto *close = new QPushButton(localized("Close"), mSummaryPanel);
    close->setObjectName(QStringLiteral("summaryCloseButton"));
    summaryButtons->addWidget(viewLog);
    summaryButtons->addStretch(1);
    summaryButtons->addWidget(close);
    summaryLayout->addLayout(summaryButtons);
    mViewLogButton = viewLog;
    mCloseButton = close;
    connect(viewLog, &QPushButton::clicked, this, &BackupViewController::ViewLogClicked);
    connect(close, &QPushButton::clicked, this, &BackupViewController::CloseClicked);
    mSummaryPanel->resize(460, 280);
    backupSummaryTextViewSettings();

    connect(mBackupNow, &QPushButton::clicked, this, [this] { backupNow(); });
    // The folder is the user's own: a failed write is reported, never repaired with privileges.
    connect(mTree.get(), &FileSystemController::saveFailed, this, [this](const QString &path) {
        alert(localized("The backup set could not be saved to %@. Please check that you may write there.")
                  .replace(QStringLiteral("%@"), path),
              applicationName(), QStringLiteral("OK"));
    });
    mOutline->setSortingEnabled(true);
    mOutline->sortByColumn(FileSystemController::FileName, Qt::AscendingOrder);
    connect(mOutline, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = mOutline->indexAt(position);
        // No exclusion may change under a running backup or a running count of the set.
        QMenu *menu = mTree->contextMenu(index.isValid() ? mTree->nodeForIndex(index) : nullptr,
                                         mBackupRunningFlag || isBackupsetEnumerationInProgress(), mOutline);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mOutline->viewport()->mapToGlobal(position));
    });
}

BackupViewController::~BackupViewController()
{
    // The cleanup queue's work posts back to this view: let it end first.
    mArchiveCleanupQueue.reset();
    mCleanupDelete.reset();
    mCleanupRsyncDelete.reset();
    if (mProgress)
        mProgress->setDelegate(nullptr);
}

bool BackupViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mProgressArea &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        for (QPushButton *button : std::as_const(mProgressLockedLinks))
            button->setEnabled(mProgressArea->isHidden());
    return QWidget::eventFilter(watched, event);
}

void BackupViewController::trace(const QString &text) const
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

QString BackupViewController::applicationName() const
{
    return ZPLocalizedString(QStringLiteral("ApplicationFullName"));
}

int BackupViewController::alert(const QString &message, const QString &title, const QString &first,
                                const QString &second)
{
    AlertPaneWindowController panel(mHost.alertPresenter(), localized(first.toUtf8().constData()),
                                    second.isEmpty() ? QString() : localized(second.toUtf8().constData()));
    return panel.displayMessage(message, title, true);
}

int BackupViewController::ask(const QString &message, const QString &title, const QString &first,
                              const QString &second, QVAlertButton harmless)
{
    return AlertPaneWindowController(mHost.alertPresenter(), localized(first.toUtf8().constData()),
                                     localized(second.toUtf8().constData()))
        .harmless(harmless)
        .displayMessage(message, title, true);
}

bool BackupViewController::hasContinuousProtectionJob() const
{
    const QString account = mHost.accountName();
    if (account.isEmpty())
        return false;
    const QVariant jobs = PropertyList::readDictionary(
                              StandardPath::standardize(ZPLocalizedString(QStringLiteral("CurrentJobs"))))
                              .value(account);
    if (jobs.metaType().id() != QMetaType::QVariantList)
        return false;
    for (const QVariant &entry : jobs.toList())
        if (entry.toMap().value(QStringLiteral("operationStartType")).toInt() == 2)
            return true;
    return false;
}

bool BackupViewController::isCDPOfDedup() const
{
    const bool dedupEnabled =
        PropertyList::readDictionary(
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeduplicationSettingFilePath"))
                                          .replace(QStringLiteral("%@"), mHost.accountName())))
            .value(QStringLiteral("deduplicationEnabled"))
            .toInt() == 1;
    return dedupEnabled && hasContinuousProtectionJob();
}

bool BackupViewController::isCDPOfNonDedup() const
{
    return ZPUtilityBase::isDedupUser() && hasContinuousProtectionJob();
}

void BackupViewController::backupMappedDriveNow()
{
    const QString app = applicationName();
    if (mHost.planType() == QStringLiteral("MobileOnly")) {
        if (ask(localized(
                    "Your current plan allows data backup only from mobiles. Upgrade your account to backup "
                    "unlimited computers and devices."),
                app, QStringLiteral("Upgrade"), QStringLiteral("Close"), QVAlertButton::Alternate) == 1)
            mHost.upgrade();
        return;
    }
    if (mBackupRunningFlag) {
        if (ask(localized(
                    "Backup is in progress. Would you like to schedule Network and External drive backup?"),
                app, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) == 1)
            mHost.displayNetworkDriveScheduler(false);
        return;
    }
    const char *question = nullptr;
    if (mHost.isLocalBackupRunning())
        question = "Local Backup is in progress. Would you like to stop it and start Backup?";
    else if (mHost.isScheduleBackupInProgressForUser(mHost.accountName()))
        question = "Online Scheduled Backup is in progress. Would you like to stop it and start Backup?";
    if (question) {
        if (ask(localized(question), app, QStringLiteral("Yes"), QStringLiteral("No"),
                QVAlertButton::Alternate) != 1) {
            mIsStopLocalBackup = false;
            return;
        }
        mIsStopLocalBackup = true;
    }
    if (mProgress)
        mProgress->setHiddenPauseButton(false);
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniPercentage(QStringLiteral("0 %"));
    mIsNetworkDriveBackup = true;
    startBackupProcess();
}

void BackupViewController::scheduleMappedDriveOnlineBackup()
{
    mHost.displayNetworkDriveScheduler(true);
}

bool BackupViewController::allowsBackupSetChangeByDrop()
{
    if (!ZPUtilityBase::isDedupServer() || !ZPUtility::checkDedupStatusFromPlist())
        return true;
    setEnumNow(false);
    if (isCDPOfDedup()) {
        setEnumNow(true);
    } else if (mBackupRunningFlag) {
        const QString name = applicationName();
        if (ask(localized(
                    "Backupset content is changed during ongoing backup operation. Do you like to restart "
                    "backup with existing change?")
                    .replace(QStringLiteral("%@"), name),
                name, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
            return false;
        setEnumNow(true);
    }
    return true;
}

void BackupViewController::setDefaultBackupSetCheckStateToOne(bool firstLogin)
{
    mTree->setDefaultBackupSetCheckStateToOne(firstLogin);
}

QString BackupViewController::defaultBackupSetFilePath() const
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath);
}

void BackupViewController::setControlsStatus(bool enabled)
{
    mOutline->setEnabled(enabled);
    mBackupNow->setEnabled(enabled && !mBackupRunningFlag);
}

void BackupViewController::doNotAllowBackup()
{
    alert(localized("Unable to proceed as the backup operation is underway."), applicationName(),
          QStringLiteral("OK"));
}

void BackupViewController::backupNow()
{
    const QString app = applicationName();
    if (!mHost.isVornUser()) {
        const QVariantMap quota = mHost.getQuotaDetails();
        const double used = quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
        const double total = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
        if (used > total) {
            const int answer = ask(localized("You have utilized the allocated storage space. For further "
                                             "backups, upgrade your account."),
                                   localized("Quota Exceeded"), QStringLiteral("Upgrade"),
                                   QStringLiteral("Cancel"), QVAlertButton::Alternate);
            if (answer == 1)
                mHost.openURL(ZPLocalizedString(QStringLiteral("WebSiteURL")) +
                              QStringLiteral("/quarvele/jsp/QVEUpgradeApp.jsp?username=%1&quota=%2")
                                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(mHost.accountName())))
                                  .arg(qint64(used * 1048576)));
            return;
        }
    }
    if (mHost.planType() == QStringLiteral("MobileOnly")) {
        if (ask(localized(
                    "Your current plan allows data backup only from mobiles. Upgrade your account to backup "
                    "unlimited computers and devices."),
                app, QStringLiteral("Upgrade"), QStringLiteral("Close"), QVAlertButton::Alternate) == 1)
            mHost.upgrade();
        return;
    }
    if (mBackupRunningFlag && !mIsNetworkDriveBackup) {
        doNotAllowBackup();
        return;
    }
    if (mHost.isLocalBackupRunning()) {
        if (ask(localized("Local Backup is in progress. Would you like to stop it and start Backup?"), app,
                QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1) {
            mIsStopLocalBackup = false;
            return;
        }
        mIsStopLocalBackup = true;
    } else if (mHost.isScheduleBackupInProgressForUser(mHost.accountName()) ||
               (mBackupRunningFlag && mIsNetworkDriveBackup)) {
        if (mIsNetworkDriveBackup) {
            if (ask(localized("Network and External drive backup is in progress. Would you like to schedule "
                              "backup?"),
                    app, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) == 1) {
                mHost.displayOnlineScheduler();
                mBackupNow->setDown(false);
            }
            return;
        }
        if (ask(localized(
                    "Online Scheduled Backup is in progress. Would you like to stop it and start Backup?"),
                app, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1) {
            mIsStopLocalBackup = false;
            mTrackNetworkDriveBackup = false;
            return;
        }
        mIsStopLocalBackup = true;
        mIsNetworkDriveBackup = false;
        mTrackNetworkDriveBackup = true;
    }
    if (mProgress)
        mProgress->setHiddenPauseButton(false);
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniPercentage(QStringLiteral("0 %"));
    startBackupProcess();
    // The countdown to a scheduled backup no longer applies.
    if (QVTabViewController *tab = mHost.tabView())
        clearToolTipAndHide(tab->mBackupTimerDisplay);
    if (mContainer)
        clearToolTipAndHide(mContainer->mBackupTimerDisplayButton());
}

void BackupViewController::startBackupProcess()
{
    // Ticks not yet saved are what the user means to back up: the set file gets them first.
    if (mTree->hasUnsavedChanges())
        mTree->saveDataToDisk();
    QStringList online = BackupSetFiles::readArray(mBackupSetFilePath());
    online.removeDuplicates();
    const QStringList network =
        BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::networkDriveBackupSetPath));
    const QStringList &set = mIsNetworkDriveBackup ? network : online;
    if (set.isEmpty() && !mIsChangeButtonLocked) {
        const auto track = [this] {
            if (mTrackNetworkDriveBackup) {
                mIsNetworkDriveBackup = true;
                mTrackNetworkDriveBackup = false;
            }
        };
        track();
        const QString app = applicationName();
        if (ask(localized("There are no files / folders selected for backup. Would you like %@ to "
                          "automatically select "
                          "the files / folders for backup?")
                    .replace(QStringLiteral("%@"), app),
                app, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1) {
            track();
            return;
        }
        mTree->addDefaultBackupset();
        // None of the usual folders exists in this home: asking again would only go round in a circle.
        const QString setFile = mIsNetworkDriveBackup
                                    ? QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                          ApplicationFile::networkDriveBackupSetPath)
                                    : mBackupSetFilePath();
        if (BackupSetFiles::readArray(setFile).isEmpty()) {
            trace(QStringLiteral("No default folder exists to select for backup"));
            alert(localized(
                      "None of the usual folders (Desktop, Music, Documents, Pictures) exists in your home "
                      "folder. Choose the files / folders to back up with Change..."),
                  app, QStringLiteral("OK"));
            return;
        }
        if (BackupsetViewControllerInterface *pane = mHost.backupsetPane())
            pane->reloadBackupsetView();
        mHost.updateDetailsServer(QStringLiteral("OnlineBackupSet"));
        const int answer = ask(localized("Would you like to start Backup Now?"), app, QStringLiteral("Yes"),
                               QStringLiteral("No"), QVAlertButton::Alternate);
        // The engine walks the new set before any backup of a deduplicating account.
        if (ZPUtility::isDedupServer() && ZPUtility::checkDedupStatusFromPlist())
            startEnumerationForFiles();
        mHost.updateDetailsServer(QStringLiteral("OnlineBackupSet"));
        if (answer == 1) {
            mBackupRunningFlag = false;
            mIsNetworkDriveBackup = false;
            if (QVTabViewController *tab = mHost.tabView())
                tab->setBackupMiniProgressHidden(true);
            backupNow();
        }
        return;
    }
    const QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(
                               ApplicationFile::SessionLogsNewFolderPath) +
                           QStringLiteral("/Backup");
    QDir().mkdir(folder);
    mSessionPath = folder + QLatin1Char('/') + ZPUtilityBase::getLogTime();
    mSessionErrorsPath = mSessionPath + QStringLiteral("_info");
    QVariantMap account{{QStringLiteral("username"), mHost.accountName()},
                        {QStringLiteral("password"), User::sharedUser()->EncodedPwd()}};
    if (!User::sharedUser()->isDefaultKey())
        account.insert(QStringLiteral("pvtKey"), User::sharedUser()->PrivateKey());
    mVideo->setUserDetails(account);
    mTotalFileCount = 0;
    if (mProgress) {
        mProgress->startIndeterminateProgressIndicator();
        mProgress->onOperationStart();
        mProgress->setHiddenStopButton(false);
        mProgress->setPercentage(0);
    }
    mProgressArea->show();
    mHost.setBackupOrDeleteInProgress(true);
    UnsentRequestAlert::send({localized("The backup could not be started"),
                              localized("Press Backup Now to try again once it runs."),
                              [this] { return sendOperationToDaemonWithDetails(0); },
                              [this] { backupRequestNotReceived(); }},
                             mHost.alertPresenter());
}

void BackupViewController::backupRequestNotReceived()
{
    // Nothing runs: the same button sends the request again.
    mBackupRunningFlag = false;
    mProgressArea->hide();
    if (mProgress)
        mProgress->stopIndeterminateProgressIndicator();
    if (QVTabViewController *tab = mHost.tabView())
        tab->setBackupMiniProgressHidden(true);
    mHost.setBackupOrDeleteInProgress(false);
    mBackupNow->setEnabled(true);
    mBackupNow->setDown(false);
    mLocationButton->setEnabled(true);
}

CoreOperationRequest BackupViewController::onlineBackupRequest(int action) const
{
    using Detailed = CoreOperationRequest::DetailedType;
    CoreOperationRequest request;
    request.operationType = CoreOperationRequest::OperationType::OnlineBackup;
    request.operationDetailedType =
        mIsNetworkDriveBackup ? Detailed::OnlineBackupNetworkDriveOp : Detailed::OnlineBackupOp;
    request.actionType = CoreOperationRequest::Action(action);
    CoreOperationRequest::OperationData &data = request.dataToFill();
    if (mIsStopLocalBackup)
        data.extraOperationSetting = QList<int>{0};
    return request;
}

bool BackupViewController::sendOperationToDaemonWithDetails(int action)
{
    const CoreOperationRequest request = onlineBackupRequest(action);
    mIsStopLocalBackup = false;
    if (mHost.sendDataToDaemonForCoreOperationWithDetails(request))
        return true;
    trace(QStringLiteral("Online backup request %1 was not sent").arg(action));
    return false;
}

void BackupViewController::pauseProcess(ProgressViewController *)
{
    sendPause(true);
}

void BackupViewController::resumeProcess(ProgressViewController *)
{
    sendPause(false);
}

void BackupViewController::sendPause(bool pause)
{
    // The panel keeps its state when the engine did not get the request.
    if (UnsentRequestAlert::send({pause ? localized("The backup could not be paused")
                                        : localized("The backup could not be resumed"),
                                  pause ? localized("Press Pause to try again once it runs.")
                                        : localized("Press Resume to try again once it runs."),
                                  [this, pause] { return sendOperationToDaemonWithDetails(pause ? 1 : 2); },
                                  [this, pause] {
                                      if (mProgress)
                                          mProgress->ongoingpause(!pause);
                                  }},
                                 mHost.alertPresenter()))
        mIsPaused = pause;
    if (mProgress)
        mProgress->setProgressStatus(progressStatus());
}

void BackupViewController::stopProcess(ProgressViewController *)
{
    trace(QStringLiteral("Stop online backup process %1").arg(mHost.accountName()));
    trace(QStringLiteral("Stop online backup process Call Stack: %1").arg(QStringLiteral("(user stop)")));
    // The run is shown as stopping only once the engine has the request; else it goes on as shown.
    if (UnsentRequestAlert::send(
            {localized("The backup could not be stopped"), localized("Press Stop to try again once it runs."),
             [this] { return sendOperationToDaemonWithDetails(3); }, [this] { stopUndone(); }},
            mHost.alertPresenter()))
        showStopping();
}

void BackupViewController::stopProcess()
{
    // Sign-out, closing and the scheduler stop the run on their own and say so themselves.
    trace(QStringLiteral("Stop online backup process %1").arg(mHost.accountName()));
    sendOperationToDaemonWithDetails(3);
    showStopping();
}

void BackupViewController::showStopping()
{
    mProgressArea->hide();
    mBackupNow->setEnabled(true);
    mLocationButton->setEnabled(true);
    if (mProgress)
        mProgress->setProgressStatus(localized("Stopping backup operation..."));
    update();
}

void BackupViewController::stopUndone()
{
    // The run goes on: its panel, its Stop button and the controls a run locks, as before.
    mProgressArea->show();
    mBackupNow->setEnabled(false);
    mLocationButton->setEnabled(false);
    if (mProgress) {
        mProgress->stopUndone();
        mProgress->setProgressStatus(progressStatus());
    }
}

void BackupViewController::requestRefused(const EngineRefusal &refusal)
{
    // A pause, resume or stop of a run that has ended: the view shows it ended.
    if (refusal.action != 0 && !refusal.operationRuns) {
        resetView();
        return;
    }
    if (refusal.action == 0) {
        backupRequestNotReceived();
    } else if (refusal.action == 3) {
        stopUndone();
    } else {
        // A refused pause leaves the run going, a refused resume leaves it paused.
        mIsPaused = refusal.action == 2;
        if (mProgress) {
            mProgress->ongoingpause(mIsPaused);
            mProgress->setProgressStatus(progressStatus());
        }
    }
    refusal.show(mHost.alertPresenter());
}

void BackupViewController::operationQueued()
{
    // The panel of the start stays; its run's first frame replaces the text.
    if (mProgress && !mProgressArea->isHidden() && !mBackupRunningFlag)
        mProgress->setMessage(queuedBackupText());
}

void BackupViewController::operationWithdrawn()
{
    // The backup the view waited behind is not this view's: the view is idle.
    resetView();
}

void BackupViewController::toggleProgressView(ProgressViewController *, bool hidden)
{
    mProgressArea->setHidden(hidden);
    mIsCustomBtnTap = !hidden;
}

bool BackupViewController::sendScheduleStopForUser(const QString &account)
{
    trace(
        QStringLiteral("Sending Schedule Stop For OOperationType = EOnlineBackup For User %1").arg(account));
    using Server = CoreOperationRequest::ServerType;
    CoreOperationRequest request = onlineBackupRequest(3);
    request.profileName = ConsoleUser::sessionUserName();
    request.userName = account;
    request.operationStartType = CoreOperationRequest::StartType::Interactive;
    request.serverType = !mHost.isVornUser()            ? Server::Rsync
                         : ZPUtilityBase::isDedupUser() ? Server::Dedup
                                                        : Server::Storage;
    return mHost.sendData({{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                           {QStringLiteral("data"), request.toMap()}},
                          kCoreOperationTag);
}

bool BackupViewController::isAnyBackupRinning() const
{
    const QVariant jobs = PropertyList::readDictionary(
                              StandardPath::standardize(ZPLocalizedString(QStringLiteral("CurrentJobs"))))
                              .value(mHost.accountName());
    // A value that is not an array means no jobs.
    if (jobs.metaType().id() != QMetaType::QVariantList)
        return false;
    const bool dedupEnabled =
        PropertyList::readDictionary(
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeduplicationSettingFilePath"))
                                          .replace(QStringLiteral("%@"), mHost.accountName())))
            .value(QStringLiteral("deduplicationEnabled"))
            .toInt() == 1;
    const QString console = ConsoleUser::sessionUserName();
    for (const QVariant &entry : jobs.toList()) {
        const QVariantMap job = entry.toMap();
        if (job.value(QStringLiteral("operationType")).toInt() == 0 &&
            job.value(QStringLiteral("profileName")).toString() == console &&
            job.value(QStringLiteral("operationDetailedType")).toInt() == 0 &&
            (job.value(QStringLiteral("operationStartType")).toInt() != 2 || dedupEnabled))
            return true;
    }
    return false;
}

void BackupViewController::setBackupsetView(BackupsetViewControllerInterface *pane, QWidget *widget)
{
    mBackupsetPane = pane;
    if (!pane || !widget)
        return;
    auto *box = qobject_cast<QVBoxLayout *>(layout());
    box->insertWidget(box->indexOf(mOutline), widget, 1);
    mOutline->hide();
    pane->readBackupSetFromFile({});
}

void BackupViewController::showFDAControls(bool show)
{
    if (!shouldShowScanningUI())
        return;
    if (show) {
        if (mIsBackupsetEnumerationInProgress)
            return;
        const QLabel *area = timerArea();
        setFDAControlsVisible(!area ||
                              !area->text().contains(ZPLocalizedString(QStringLiteral("Initializing..."))));
        return;
    }
    const auto asks = [](const BackupsetViewControllerInterface *pane) {
        return pane && pane->showFDAControls();
    };
    if (!asks(mBackupsetPane) && !asks(mNetworkPane))
        setFDAControlsVisible(false);
}

void BackupViewController::resetFDAControls()
{
    if (!shouldShowScanningUI())
        return;
    for (BackupsetViewControllerInterface *pane : {mBackupsetPane, mNetworkPane})
        if (pane)
            pane->setShowFDAControls(false);
    setFDAControlsVisible(false);
}

void BackupViewController::setFDAControlsVisible(bool visible)
{
    mShowingFDAControls = visible;
    mFDAButton->setVisible(visible);
}

void BackupViewController::stopScanIndicator()
{
    mScanningString->clear();
    mScanningString->hide();
}

void BackupViewController::setExcludeView(ExcludeViewControllerInterface *view, QWidget *widget)
{
    mExcludeView = view;
    if (!view || !widget)
        return;
    mExcludeWindow = new QDialog(this);
    mExcludeWindow->setObjectName(QStringLiteral("excludeWindow"));
    mExcludeWindow->setWindowTitle(localized("Exclusions"));
    mExcludeWindow->setWindowModality(Qt::WindowModal);
    auto *box = new QVBoxLayout(mExcludeWindow);
    mExcludeWidget = widget;
    widget->setParent(mExcludeWindow);
    box->addWidget(widget);
    mExcludeWindow->resize(560, 420);
}

void BackupViewController::openExcludeSettings()
{
    if (ZPUtilityBase::isDedupServer() || !mExcludeView)
        return;
    if (!mExcludeWindow->isVisible()) {
        // The settings tab and the local tab borrow the view: it comes back into this window.
        if (mExcludeWidget && mExcludeWidget->parentWidget() != mExcludeWindow) {
            mExcludeWidget->setParent(mExcludeWindow);
            mExcludeWindow->layout()->addWidget(mExcludeWidget);
            mExcludeWidget->show();
        }
        mExcludeView->loadExcludeSet();
        mExcludeView->changePathView();
    }
    mExcludeWindow->show();
    mExcludeWindow->raise();
}
