// The archive cleanup of a storage-service account, from the engine's lists to the delete-list window.
#include "app/onlinebackup/ArchiveCleanupCandidates.h"
#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"
#include "app/onlinebackup/ArchiveCleanupGuard.h"
#include "app/onlinebackup/ArchiveCleanupLists.h"
#include "app/onlinebackup/ArchiveCleanupPreparation.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/OnlineBackupHost.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "app/foundation/AppListingUpdaters.h"
#include "app/foundation/OnlineListingQueries.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/rsync/RSyncDeleteController.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTextBrowser>
#include <QTextCursor>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

void cleanupTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

} // namespace

QString BackupViewController::cleanupListPath() const
{
    return ArchiveCleanupPreparation(mHost.accountName()).listPath("CleanupPlist");
}

bool BackupViewController::sendTCPToDaemonForArchiveCleanupState(const QString &state,
                                                                 const QStringList *selection)
{
    QVariantMap data{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                     {QStringLiteral("UserName"), mHost.accountName()},
                     {QStringLiteral("state"), state}};
    if (selection)
        data.insert(QStringLiteral("selectiveCleanup"), *selection);
    return mHost.sendData(
        {{QStringLiteral("type"), QStringLiteral("ArchiveCleanup")}, {QStringLiteral("data"), data}}, 0);
}

QStringList BackupViewController::cleanupPrefixes(const QVariantMap &contents)
{
    QSet<QString> prefixes;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const QString &path = it.key();
        prefixes.insert(path != QStringLiteral("/") && it.value().toBool() && !path.endsWith(QLatin1Char('/'))
                            ? path + QLatin1Char('/')
                            : path);
    }
    return QStringList(prefixes.cbegin(), prefixes.cend());
}

QVariantMap BackupViewController::backupSetContents() const
{
    // What the set pane lists: each path of the set, true for a folder.
    QVariantMap contents;
    for (const QString &path : BackupSetFiles::readArray(mBackupSetFilePath()))
        contents.insert(path, QFileInfo(path).isDir());
    return contents;
}

void BackupViewController::checkForFilesToDelete(bool selective)
{
    cleanupTrace(QStringLiteral("Archive cleanup start"));
    mIsArchiveCleanupRunning = true;
    // Enabled again when the windows close, after the lists are handled or the engine failed.
    mCleanupNow->setEnabled(false);
    mSelectiveCleanup->setEnabled(false);
    if (!mHost.isVornUser()) {
        checkRsyncFilesToDelete(selective ? mSelectedDictionary : backupSetContents());
        mSelectedDictionary.clear();
        return;
    }
    const QStringList selection = mSelectedDictionary.keys();
    UnsentRequestAlert::send(
        {localized("The archive cleanup could not be started"),
         localized("Press Cleanup Now to try again once it runs."),
         [this, selective, &selection] {
             return sendTCPToDaemonForArchiveCleanupState(QStringLiteral("start"),
                                                          selective ? &selection : nullptr);
         },
         [this] {
             // The window stays open with its button ready; only the preparing state goes.
             mIsArchiveCleanupRunning = false;
             stopIndicatorAnimation();
             mCleanupRun.reset();
             for (QWidget *shown : std::initializer_list<QWidget *>{mPrepareSyncList, mPrepareSelSyncList,
                                                                    mPreparingIndicator, mSelectiveIndicator})
                 shown->hide();
             for (QPushButton *button : {mCleanupNow, mSelectiveCleanup})
                 button->setEnabled(true);
         }},
        mHost.alertPresenter());
}

void BackupViewController::checkRsyncFilesToDelete(const QVariantMap &contents)
{
    // The listing database records what was sent, under the computer's name.
    QString computer = mHost.mpcName();
    if (computer == QStringLiteral("/"))
        computer.clear();
    const std::shared_ptr<std::atomic_bool> run = mCleanupRun;
    const auto cancelled = [run] { return run && *run; };
    QStringList entries;
    for (const QString &prefix : cleanupPrefixes(contents)) {
        if (cancelled())
            break;
        entries << AppOnlineListingUpdater::sharedDBManager()
                       ->getAllEntriesFromMainDBForRsyncWithPathLike(computer.isEmpty() ? prefix : computer + prefix)
                       .value_or(QStringList{});
    }
    if (cancelled()) {
        endCleanupListBuilding();
        emit archiveCleanupListsHandled();
        return;
    }
    const QStringList candidates = ArchiveCleanupCandidates::filesToDelete(entries, computer, cancelled);
    endCleanupListBuilding();
    const ArchiveCleanupGuard guard(mTotalPercentage);
    switch (guard.check(entries.size(), candidates.size())) {
    case ArchiveCleanupGuard::Verdict::NothingToDelete:
        mIsArchiveCleanupRunning = false;
        alert(localized("There are no items to delete."), applicationName(), QStringLiteral("OK"));
        break;
    case ArchiveCleanupGuard::Verdict::Abort:
        mIsArchiveCleanupRunning = false;
        alert(ArchiveCleanupGuard::abortMessage(entries.size(), candidates.size()), applicationName(),
              QStringLiteral("OK"));
        break;
    case ArchiveCleanupGuard::Verdict::Proceed: {
        // The delete session reads the list from the same file as on the other road: the user's, read-only.
        const QString path = cleanupListPath();
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile list(path);
        if (!list.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            list.write((candidates.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0) {
            cleanupTrace(QStringLiteral("Archive Cleanup failed to create file path: %1 with Error:%2 ")
                             .arg(path, list.errorString()));
            mIsArchiveCleanupRunning = false;
            break;
        }
        list.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        performArchiveCleanup();
        break;
    }
    }
    emit archiveCleanupListsHandled();
}

bool BackupViewController::checkForAlertCondition()
{
    const char *refusal = nullptr;
    if (BackupSetFiles::readArray(mBackupSetFilePath()).isEmpty())
        refusal = "Unable to proceed as your backup set is empty";
    else if ((mBackupRunningFlag && !mIsNetworkDriveBackup) || mHost.isOnlineScheduleBackupUnderway())
        refusal = "Backup is underway. Try later.";
    if (!refusal)
        return true;
    // The settings tab's "Cleanup Now" is not preparing anything while the user reads why.
    stopIndicatorAnimation();
    alert(localized(refusal), applicationName(), QStringLiteral("OK"));
    return false;
}

void BackupViewController::stopIndicatorAnimation()
{
    emit cleanupIndicatorStopped();
}

bool BackupViewController::startCleanupNow(qint64 totalPercentage)
{
    mTotalPercentage = totalPercentage;
    return cleanupCalled();
}

bool BackupViewController::cleanupCalled()
{
    if (!checkForAlertCondition())
        return false;
    // One run at a time: the one under way ends the settings tab's indicator too.
    if (!mIsArchiveCleanupRunning)
        continueSync(false);
    return true;
}

void BackupViewController::checkfilesToDeleteForOldDB(const QString &prefix, const QString &computerName,
                                                      const QString &account)
{
    OnlineListingQueries::getAllEntriesFromMainDBWithPathLike(prefix, computerName, {}, account);
}

void BackupViewController::fetchFilesAndDisplayForArchiveCleanup()
{
    if (!mArchiveCleanupQueue) {
        mArchiveCleanupQueue = std::make_unique<QThreadPool>();
        mArchiveCleanupQueue->setMaxThreadCount(1);
    }
    const QString account = mHost.accountName();
    QString computer = mHost.mpcName();
    if (computer == QStringLiteral("/"))
        computer.clear();
    // The old database is scanned for the whole set, also for a selective cleanup.
    const QStringList setPaths = cleanupPrefixes(backupSetContents());
    const std::shared_ptr<std::atomic_bool> run = mCleanupRun;
    mArchiveCleanupQueue->start([this, account, computer, setPaths, run] {
        const ArchiveCleanupPreparation::Counts counts = ArchiveCleanupPreparation(account).run(
            setPaths, computer,
            [computer, account](const QString &prefix) { checkfilesToDeleteForOldDB(prefix, computer, account); },
            [run] { return run && *run; });
        QMetaObject::invokeMethod(
            this, [this, counts] { archiveCleanupListsCounted(counts.considered, counts.listed); },
            Qt::QueuedConnection);
    });
}

void BackupViewController::archiveCleanupListsCounted(qint64 considered, qint64 listed)
{
    endCleanupListBuilding();
    const ArchiveCleanupGuard guard(mTotalPercentage);
    cleanupTrace(QStringLiteral("Delete percentage is %1").arg(ArchiveCleanupGuard::share(considered, listed)));
    switch (guard.check(considered, listed)) {
    case ArchiveCleanupGuard::Verdict::NothingToDelete:
        mIsArchiveCleanupRunning = false;
        alert(localized("There are no items to delete."), applicationName(), QStringLiteral("OK"));
        break;
    case ArchiveCleanupGuard::Verdict::Abort:
        mIsArchiveCleanupRunning = false;
        cleanupTrace(QStringLiteral("Delete oepration aborted as deletePer: %1 is more than totalPercentage of files : %2")
                         .arg(ArchiveCleanupGuard::share(considered, listed))
                         .arg(mTotalPercentage));
        QFile::remove(cleanupListPath());
        alert(ArchiveCleanupGuard::abortMessage(considered, listed), applicationName(), QStringLiteral("OK"));
        break;
    case ArchiveCleanupGuard::Verdict::Proceed:
        performArchiveCleanup();
        break;
    }
    emit archiveCleanupListsHandled();
}

void BackupViewController::buildDeleteListWindow()
{
    mDeleteListWindow = new QDialog(this);
    mDeleteListWindow->setObjectName(QStringLiteral("otlSyncDeleteListWindow"));
    mDeleteListWindow->setWindowTitle(applicationName());
    mDeleteListWindow->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(mDeleteListWindow);
    mDeleteListView = new QTextBrowser(mDeleteListWindow);
    mDeleteListView->setObjectName(QStringLiteral("otlSyncListforDelete"));
    mDeleteListView->setOpenLinks(false);
    mDeleteListView->setOpenExternalLinks(false);
    // The full list opens in the user's default application.
    connect(mDeleteListView, &QTextBrowser::anchorClicked, this,
            [](const QUrl &link) { QDesktopServices::openUrl(link); });
    layout->addWidget(mDeleteListView);
    auto *row = new QHBoxLayout;
    mArchieveCleanUpIndicatorBar = new QProgressBar(mDeleteListWindow);
    mArchieveCleanUpIndicatorBar->setObjectName(QStringLiteral("mArchieveCleanUpIndicator"));
    mArchieveCleanUpIndicatorBar->setRange(0, 0);
    mArchieveCleanUpIndicatorBar->setTextVisible(false);
    mArchieveCleanUpIndicatorBar->setMaximumWidth(120);
    mArchieveCleanUpIndicatorBar->hide();
    mPreparingText = new QLabel(localized("Preparing to delete..."), mDeleteListWindow);
    mPreparingText->setObjectName(QStringLiteral("preparingText"));
    mPreparingText->hide();
    mSyncDeleting = new QLabel(localized("Deleting..."), mDeleteListWindow);
    mSyncDeleting->setObjectName(QStringLiteral("otlSyncDeleting"));
    mSyncDeleting->hide();
    row->addWidget(mArchieveCleanUpIndicatorBar);
    row->addWidget(mPreparingText);
    row->addWidget(mSyncDeleting);
    row->addStretch(1);
    mDeleteListButton = new QPushButton(localized("Delete"), mDeleteListWindow);
    mDeleteListButton->setObjectName(QStringLiteral("archiveCleanupDeleteButton"));
    row->addWidget(mDeleteListButton);
    layout->addLayout(row);
    connect(mDeleteListButton, &QPushButton::clicked, this, &BackupViewController::sync);
    // Closing before confirming discards the list.
    connect(mDeleteListWindow, &QDialog::rejected, this, [this] {
        QFile::remove(cleanupListPath());
        mIsArchiveCleanupRunning = false;
    });
}

void BackupViewController::resetDeleteListWindow()
{
    mSyncDeleting->hide();
    mDeleteListWindow->hide();
    mArchieveCleanUpIndicatorBar->hide();
    mDeleteListButton->setEnabled(true);
}

void BackupViewController::performArchiveCleanup()
{
    const QString path = cleanupListPath();
    cleanupTrace(QStringLiteral("Listed files to delete at path: %1 ").arg(path));
    if (!QFile::exists(path)) {
        cleanupTrace(QStringLiteral("Listed file doesnt exit at path%1 ").arg(path));
        return;
    }
    if (!mDeleteListWindow)
        buildDeleteListWindow();
    loadTextView(path);
    mDeleteListButton->setEnabled(true);
    mDeleteListWindow->open();
}

void BackupViewController::loadTextView(const QString &path)
{
    const ArchiveCleanupLists::ShownList shown = ArchiveCleanupLists::shownList(path);
    mDeleteListView->clear();
    QTextCursor cursor(mDeleteListView->document());
    cursor.insertText(shown.text);
    if (!shown.clipped)
        return;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
    link.setForeground(Qt::blue);
    link.setFontUnderline(true);
    cursor.insertText(localized("View entire File List"), link);
}

void BackupViewController::sync()
{
    mArchieveCleanUpIndicatorBar->show();
    mDeleteListButton->setEnabled(false);
    mCleanupDelete.reset();
    mCleanupRsyncDelete.reset();
    const bool vorn = mHost.isVornUser();
    mCleanupSession = std::make_unique<ArchiveCleanupDeleteSession>(
        mHost, cleanupListPath(),
        QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::SessionLogsNewFolderPath) +
            QStringLiteral("/Archive Cleanup"),
        ArchiveCleanupDeleteSession::Account{vorn, ZPUtilityBase::isDedupUser(),
                                             ZPUtilityBase::isDedupServer()});
    mCleanupSession->setStarted([this] {
        mPreparingText->hide();
        mSyncDeleting->show();
    });
    mCleanupSession->setEnded([this](bool resetWindow) {
        mIsArchiveCleanupRunning = false;
        if (resetWindow)
            resetDeleteListWindow();
    });
    mCleanupSession->setLogNotifier([this](const QString &object, const QString &status) {
        postLogNotification(QStringLiteral("Delete"), object, status, mCleanupSession->startTime(),
                            QDateTime::currentDateTime());
    });
    const QStringList items = mCleanupSession->begin();
    mPreparingText->show();
    mSyncDeleting->hide();
    if (!vorn) {
        // The delete script names paths without their leading "/".
        QStringList relative;
        for (const QString &item : items)
            relative << (item.startsWith(QLatin1Char('/')) ? item.mid(1) : item);
        mCleanupRsyncDelete = std::make_unique<RSyncDeleteController>();
        mCleanupRsyncDelete->setDelegate(mCleanupSession.get());
        mCleanupRsyncDelete->startDelete(relative);
        return;
    }
    mCleanupDelete = std::make_unique<VornDeleteController>();
    // The transfer engine, through the user's proxy when one is set.
    mCleanupDelete->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mCleanupDelete->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    mCleanupDelete->setDelegate(mCleanupSession.get());
    const QString computer = mHost.mpcName();
    mCleanupDelete->setDestinationPath(computer.isEmpty() || ZPUtilityBase::isDedupServer() ? QString() : computer);
    mCleanupDelete->setIsArchiveCleanup(true);
    mCleanupDelete->startDelete(items);
}
