#include "engine/legacy/VornLocalOperationController.h"
#include "common/platform/RegularFile.h"

#include "engine/enumeration/FolderEnumerator.h"
#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/WifdUredodZipBatches.h"
#include "engine/legacy/LegacyJobSessionFiles.h"
#include "engine/legacy/LegacyJobSessionServices.h"
#include "engine/legacy/LegacyJobStatus.h"
#include "engine/legacy/LegacyLocalBackupMarker.h"
#include "engine/legacy/LegacyStartPush.h"
#include "engine/legacy/LegacyWalkLists.h"
#include "engine/legacy/UnavailableLegacyJob.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kJobType = QStringLiteral("IntLocalBackup");
const QString kRule = QStringLiteral("--------------------------------------------------\n");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

QString sessionTime()
{
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP")).toUpper();
}

// Appends to a file of the job in the profile's folder, with the profile user's rights: a link the
// user put on the way leads nowhere the user could not write, and the file is the user's.
void appendLine(const QString &profile, const QString &path, const QString &line)
{
    if (path.isEmpty())
        return;
    runWithProfileOrEngineRights(profile, [&] {
        const int fd = RegularFile::open(path, O_WRONLY | O_APPEND | O_CREAT, 0600).fd;
        if (fd < 0)
            return false;
        const bool written = SafeFile::writeAll(fd, (line + QLatin1Char('\n')).toUtf8());
        ::close(fd);
        return written;
    });
}

// The job's session log, made empty with the profile user's rights; false, with the reason, when
// it cannot be made.
bool createSessionLog(const QString &profile, const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no session log folder");
        return false;
    }
    QString failure = QStringLiteral("not made");
    const bool made = runWithProfileOrEngineRights(profile, [&] {
        const RegularFile::Opened opened = RegularFile::open(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (!opened.ok()) {
            failure = opened.error;
            return false;
        }
        ::close(opened.fd);
        return true;
    });
    if (!made)
        *error = failure;
    return made;
}

} // namespace

// The walk of the backup set, on its own thread: each file found goes to the manager's list
// writer as it is found (a Wi-Fi device's small files are kept for the device's own phase), with
// the FAT32 limit and missing volumes.
struct VornLocalOperationController::Walk : folderEnumeratorDelegateProtocol {
    bool fat32 = false;
    bool wifiDevice = false;
    std::function<void(const QString &)> sessionLine;
    std::shared_ptr<LegacyEjectedVolumes> volumes;
    VornOperationManager *manager = nullptr;
    FolderEnumerator enumerator;
    QStringList small;
    QHash<QString, quint64> smallSizes;
    // A file the set names twice is copied once.
    QSet<QString> seen;
    std::atomic<bool> stopped{false};

    void didFoundFile(const QString &path) override
    {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        const quint64 size = quint64(st.st_size);
        if (seen.contains(path))
            return;
        seen.insert(path);
        if (fat32 && size > LegacyWalkLists::kFat32Limit) {
            sessionLine(QStringLiteral("[Skipped] File: %1, File size: %2 Description: The destination drive format "
                                       "is of FAT32, so it can backup files only up to 4 GB in size.")
                            .arg(path, ZPUtilityBase::formatedFileSizeAsString(size)));
            return;
        }
        if (wifiDevice && size <= quint64(LegacyWifiSmallFiles::kLargestSmallFile)) {
            small.append(path);
            smallSizes.insert(path, size);
        } else if (!stopped)
            manager->walkFoundFile(path, size);
    }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override
    {
        volumes->backupsetFileFolderDoesNotExistDuringEnumeration(path);
    }
};

VornLocalOperationController::VornLocalOperationController(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate, Planner planner)
    : mStart(std::move(start)),
      mDelegate(std::move(delegate)),
      mPlanner(std::move(planner)),
      mContext(std::make_unique<QObject>())
{
}

VornLocalOperationController::~VornLocalOperationController()
{
    if (mWalk) {
        mWalk->stopped = true;
        mWalk->enumerator.stopEnumeration();
    }
    if (mWalkThread.joinable())
        mWalkThread.join();
    // Call-backs the walk posted die with the context.
    mContext.reset();
}

LegacyJobFactory VornLocalOperationController::factory(Planner planner, LegacyJobFactory others)
{
    return [planner = std::move(planner), others = std::move(others)](
               const LegacyJobStart &start,
               const std::shared_ptr<LegacyJobDelegate> &delegate) -> std::shared_ptr<LegacyJobController> {
        if (start.jobType == kJobType)
            return std::make_shared<VornLocalOperationController>(start, delegate, planner);
        if (others)
            return others(start, delegate);
        return std::make_shared<UnavailableLegacyJob>(start, delegate);
    };
}

QString VornLocalOperationController::driveRoot(const QString &drive)
{
    return drive.startsWith(QLatin1Char('/')) ? drive : SystemLocations::volumesRoot() + QLatin1Char('/') + drive;
}

QString VornLocalOperationController::destinationFolder(const QString &drive, const QString &applicationName, const QString &account,
                                          const QString &computer)
{
    const QString root = driveRoot(drive);
    const QString folder = computer.isEmpty()
                               ? QStringLiteral("%1/%2Local/%3/").arg(root, applicationName, account)
                               : QStringLiteral("%1/%2Local/%3/%4").arg(root, applicationName, account, computer);
    return StandardPath::standardize(folder);
}

void VornLocalOperationController::send(const QString &state, const QVariant &data, bool profileOnly)
{
    const auto delegate = mDelegate.lock();
    if (!delegate)
        return;
    delegate->sendProgress(LegacyJobProgressMessages::message(kJobType, state, mStart.user, data),
                           profileOnly ? mStart.profile : QString(), mStart.user);
}

void VornLocalOperationController::sessionLine(const QString &line)
{
    appendLine(mStart.profile, mSessionLog, line);
}

void VornLocalOperationController::keeperMessage(const QString &text)
{
    if (mKeeper)
        mKeeper->AppendOperationMessage(text);
}

void VornLocalOperationController::sessionAndKeeperLine(const QString &line)
{
    sessionLine(line);
    keeperMessage(line);
}

void VornLocalOperationController::start()
{
    mStartTime = sessionTime();
    mRecordStart = ZPUtilityBase::getSessionLogTime();
    // The session's record and end notices go through the shell's services where installed.
    if (const auto services = LegacyJobSessionServices::installed())
        services->startJob();
    try {
        mPlan = mPlanner ? mPlanner(mStart) : Plan{QStringLiteral("Unable to start the job: no account details")};
    } catch (const std::exception &error) {
        mPlan.failure = QStringLiteral("Unable to start the job: %1").arg(QString::fromLocal8Bit(error.what()));
    }
    // An empty set would leave the job registered with nothing to end it.
    if (mPlan.failure.isEmpty() && mPlan.backupSet.isEmpty())
        mPlan.failure = QStringLiteral("The local backup set is empty");
    if (mPlan.failure.isEmpty() && mStart.driveName.isEmpty())
        mPlan.failure = QStringLiteral("The job names no destination drive");
    if (!mPlan.failure.isEmpty()) {
        mEnumerationDone = true;
        operationDidFailWithError(mPlan.failure);
        return;
    }
    mDestination = destinationFolder(mStart.driveName, mPlan.applicationName, mStart.user, mStart.mpcName);
    // The keeper's folder is root's, below the account's machine-wide folder; nothing of it is
    // uploaded for a local backup.
    if (!mPlan.keeperFolder.isEmpty()) {
        mKeeper = std::make_unique<ClientOnlineLogController>();
        mKeeper->setProfileName(mStart.profile);
        mKeeper->SetUserName(mStart.user);
        mKeeper->setMpcName(mStart.mpcName);
        mKeeper->SetSessionPath(mPlan.keeperFolder);
        mKeeper->setOperationStartTime(mRecordStart.toUpper());
        mKeeper->setOperationStatus(QStringLiteral("InProgress"));
    }

    if (!mPlan.sessionLogFolder.isEmpty() &&
        QuarvelOperationFileAccess::makeFolder(mPlan.sessionLogFolder, mStart.profile, 0700)) {
        mSessionLog = mPlan.sessionLogFolder + QLatin1Char('/') +
                      QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
    }
    operationDidStart();
    sessionLine(QStringLiteral("%1 Version: %2").arg(mPlan.applicationName, QCoreApplication::applicationVersion()));
    sessionLine(QStringLiteral("Username: %1").arg(mStart.user));
    sessionLine(QStringLiteral("Start Time: %1").arg(mStartTime));
    sessionLine(QStringLiteral("Backup location: '%1'").arg(mDestination));
    sessionLine(QStringLiteral("\nBackup set content:\n") + mPlan.backupSet.join(QLatin1Char('\n')));
    for (const QString &line : LegacyJobSessionFiles::throttleLines(mStart.user, mStart.profile))
        sessionLine(line);

    // The device folder belongs to the profile's user, as the copies the engine (run as that user)
    // makes there; the user makes it, so it lands only where the user could make it.
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(mStart.profile);
    if (!owner || !QuarvelOperationFileAccess::makeFolderForOwner(mDestination, *owner, 0700)) {
        mEnumerationDone = true;
        operationDidFailWithError(QStringLiteral("The backup folder on the destination drive could not be made"));
        return;
    }

    VornOperationManager::Settings m = mPlan.manager;
    m.restore = false;
    m.local = true;
    m.destinationPath = mDestination;
    if (m.profile.isEmpty())
        m.profile = mStart.profile;
    if (m.account.isEmpty())
        m.account = mStart.user;
    // A Wi-Fi device other than the maker's own serves one engine at a time.
    if (mStart.wifiDevice && !mPlan.quarvelWifiDevice) {
        trace(QStringLiteral("Will not start Engine Two for Local backup"));
        m.useEngineTwo = false;
    }
    mManager =
        std::make_unique<VornOperationManager>(m, static_cast<VornBackupRestoreHandlerProtocol *>(this));
    mFilter = std::make_unique<LegacyExclusionFilter>(LegacyExclusionFilter::Settings{mStart.user, mStart.profile, false, {}});
    mVolumes = std::make_shared<LegacyEjectedVolumes>();

    // The lists are written while the set is walked; the engines start on the first ones.
    LegacyExclusionFilter *filter = mFilter.get();
    if (!mManager->startWalk([filter](const QStringList &paths) { return filter->filter(paths); })) {
        // The manager failed the job already.
        mEnumerationDone = true;
        return;
    }

    mWalk = std::make_shared<Walk>();
    mWalk->fat32 = mStart.fat32;
    mWalk->wifiDevice = mStart.wifiDevice;
    mWalk->volumes = mVolumes;
    mWalk->manager = mManager.get();
    QPointer<QObject> context(mContext.get());
    mWalk->sessionLine = [this, context](const QString &line) {
        QMetaObject::invokeMethod(context, [this, line] { sessionLine(line); }, Qt::QueuedConnection);
    };
    mWalk->enumerator.setDelegate(mWalk.get());
    mWalk->enumerator.shouldEnumerateFolder(true);
    if (!mPlan.pacedWalk)
        mWalk->enumerator.setPauseHandler([](double) {});
    const QStringList set = mPlan.backupSet;
    mWalkThread = std::thread([walk = mWalk, set, filter, context, this] {
        walk->enumerator.getFolderSize(set);
        const bool stopped = walk->stopped;
        // The device's small files, filtered as the manager's batches are.
        QStringList small = stopped || walk->small.isEmpty() ? QStringList() : filter->filter(walk->small);
        quint64 smallBytes = 0;
        for (const QString &path : std::as_const(small))
            smallBytes += walk->smallSizes.value(path);
        QMetaObject::invokeMethod(
            context,
            [this, small = std::move(small), smallBytes, stopped]() mutable {
                walkEnded(std::move(small), smallBytes, stopped);
            },
            Qt::QueuedConnection);
    });
}

void VornLocalOperationController::walkEnded(QStringList small, quint64 smallBytes, bool stopped)
{
    if (mWalkThread.joinable())
        mWalkThread.join();
    mEnumerationDone = true;
    if (stopped || mCancelRequested) {
        // The cancelled manager ends the job once its engines have stopped.
        mManager->walkEnded(true);
        if (!mManager->isRunning())
            operationDidCancel();
        return;
    }
    send(QStringLiteral("SizeCalculated"));
    mShowPercentage = true;
    mSmallFiles = std::move(small);
    mSmallBytes = smallBytes;
    // The rest of the walk is written; a walk that left nothing to copy ends the normal files
    // formally, and the small files follow.
    mManager->walkEnded(false);
}

bool VornLocalOperationController::startSmallPhase()
{
    if (mSmallPhase || mSmallFiles.isEmpty() || mCancelRequested)
        return false;
    mSmallPhase = true;
    mStaging = StandardPath::standardize(QStringLiteral("%1/TempWifdUredodLocation/%2")
                                             .arg(mPlan.manager.supportFolder, QFileInfo(mDestination).fileName()));
    // The staging folder lies in root's run folder and is the user's, for the engine run as that
    // user; it is emptied without following a link the user left in it.
    Result<bool> staged = QuarvelOperationFolder::removeTree(mStaging);
    if (staged)
        staged = QuarvelOperationFolder::make(mStaging,
                                              QuarvelOperationFileAccess::ownerOfProfile(mStart.profile));
    if (!staged) {
        trace(QStringLiteral("Local backup of %1: staging folder %2: %3")
                  .arg(mStart.user, mStaging, staged.error()));
        operationDidFailWithError(QStringLiteral("The staging folder for the device could not be made"));
        return true;
    }
    LegacyWifiSmallFiles::Hooks hooks;
    QPointer<QObject> context(mContext.get());
    hooks.transferred = [this, context](const QVariantMap &details, const QString &) {
        QMetaObject::invokeMethod(
            context, [this, details] { smallFileOnDevice(details); }, Qt::QueuedConnection);
    };
    hooks.failed = [this, context](const QString &message, const QString &) {
        QMetaObject::invokeMethod(
            context, [this, message] { sessionAndKeeperLine(message); }, Qt::QueuedConnection);
    };
    LegacyWifiSmallFiles::Settings wifi;
    wifi.user = mStart.user;
    wifi.profile = mStart.profile;
    wifi.stagingFolder = mStaging;
    wifi.webDav = mPlan.quarvelWifiDevice;
    wifi.destination = mDestination;
    wifi.recordFolder = mPlan.manager.supportFolder + QStringLiteral("/Operation/Backup");
    wifi.listingFolder = mPlan.listingFolder;
    mWifi = std::make_unique<LegacyWifiSmallFiles>(wifi, std::move(hooks));

    VornOperationManager::Settings m = mManager->settings();
    m.destinationPath = mStaging;
    m.useEngineTwo = false; // the device takes one file at a time anyway
    m.deviceSmallFiles = true;
    mNormalManager = std::move(mManager);
    mManager =
        std::make_unique<VornOperationManager>(m, static_cast<VornBackupRestoreHandlerProtocol *>(this));
    trace(QStringLiteral("Local backup of %1: %2 small files go to the device")
              .arg(mStart.user)
              .arg(mSmallFiles.size()));
    // The device's phase is measured against its own files.
    mManager->addListedBytes(std::exchange(mSmallBytes, 0));
    mManager->start(std::exchange(mSmallFiles, {}));
    return true;
}

void VornLocalOperationController::smallPhaseEnded(const std::function<void()> &end)
{
    // The uploads queued by the engines' last lines end first.
    QPointer<QObject> context(mContext.get());
    mWifi->whenIdle([context, end] { QMetaObject::invokeMethod(context, end, Qt::QueuedConnection); });
}

LegacyTransferProgress::Counters VornLocalOperationController::counters() const
{
    LegacyTransferProgress::Counters c = mManager ? mManager->progress().counters() : LegacyTransferProgress::Counters{};
    if (mNormalManager) {
        const LegacyTransferProgress::Counters n = mNormalManager->progress().counters();
        c.filesConsideredforBackup += n.filesConsideredforBackup;
        c.successCount += n.successCount;
        c.incSuccessCount += n.incSuccessCount;
        c.syncFilesCountTheFly += n.syncFilesCountTheFly;
        c.failureCount += n.failureCount;
        c.totalBackedupSize += n.totalBackedupSize;
    }
    if (mWifi) {
        // A staged file the device refused was copied only as far as the staging folder.
        c.successCount = std::max(0, c.successCount - mWifi->failedCount());
        c.failureCount += mWifi->failedCount();
    }
    return c;
}

void VornLocalOperationController::stopProcess()
{
    if (mStopped)
        return;
    mCancelRequested = true;
    if (!mEnumerationDone && mWalk) {
        mWalk->stopped = true;
        mWalk->enumerator.stopEnumeration();
        // Engines may already run the first lists.
        if (mManager && mManager->isRunning())
            mManager->cancel();
        return;
    }
    if (mManager && mManager->isRunning())
        mManager->cancel();
    else
        operationDidCancel();
}

void VornLocalOperationController::pauseProcess()
{
    if (!mManager || !mManager->isRunning())
        return;
    mPaused = true;
    mManager->pause(true);
}

void VornLocalOperationController::resumeProcess()
{
    if (!mManager || !mPaused)
        return;
    mPaused = false;
    mManager->pause(false);
    send(QStringLiteral("Resume"));
}

void VornLocalOperationController::operationDidStart()
{
    if (mManager) // the manager's own start, after this job's
        return;
    mStopped = false;
    mShowPercentage = false;
    if (mPlan.listing)
        mPlan.listing->started();
    QString error;
    const bool created = createSessionLog(mStart.profile, mSessionLog, &error);
    trace(QStringLiteral("mBackupSessionFilePath %1 fileCreated %2 error %3")
              .arg(mSessionLog)
              .arg(int(created))
              .arg(error));
    // The monitors of the account's profiles show the job running (its files are still counted).
    if (const auto services = LegacyJobSessionServices::installed()) {
        LegacyJobSessionServices::JobTotals::JobCounts job;
        job.account = mStart.user;
        job.profile = mStart.profile;
        job.local = true;
        job.sessionLogPath = mSessionLog;
        services->jobStarted(job);
    }
    send(QStringLiteral("Start"));
}

void VornLocalOperationController::sendInProgress(const QVariantMap &record)
{
    QVariantMap d = record;
    if (mShowPercentage)
        d.insert(QStringLiteral("showPercentage"), QStringLiteral("Yes"));
    if (mPacing.shouldSend()) {
        mPauseStateData = LegacyJobProgressMessages::message(kJobType, QStringLiteral("InProgress"), mStart.user, d);
        if (!mStopped)
            send(QStringLiteral("InProgress"), d, true);
    }
}

void VornLocalOperationController::operationDidReceiveData(const QVariantMap &record)
{
    mRetry = false;
    // A small file the engine staged is not on the device yet; the device's answer decides
    // whether it counts as backed up.
    if (mSmallPhase && mWifi) {
        mWifi->writeFileDetailsInfileWithOutPutString(record);
        return;
    }
    if (mPlan.listing)
        mPlan.listing->fileRecord(record);
    sendInProgress(record);
    if (record.value(QStringLiteral("fileTransferedStatus")).toString() == QLatin1String("Done") &&
        record.value(QStringLiteral("tansferMode")).toString() != QLatin1String("[Sync File]")) {
        sessionAndKeeperLine(QStringLiteral(" %1 [%2] File: %3 File size: %4")
                                 .arg(record.value(QStringLiteral("tansferMode")).toString(), sessionTime(),
                                      record.value(QStringLiteral("filename")).toString(),
                                      record.value(QStringLiteral("filesize")).toString()));
    }
}

void VornLocalOperationController::smallFileOnDevice(const QVariantMap &details)
{
    if (mStopped)
        return;
    if (mPlan.listing)
        mPlan.listing->fileRecord(details);
    if (mManager && mManager->isRunning())
        sendInProgress(details);
    sessionAndKeeperLine(QStringLiteral(" %1 File: %2 File size: %3")
                             .arg(details.value(QStringLiteral("tansferMode")).toString(),
                                  details.value(QStringLiteral("filename")).toString(),
                                  details.value(QStringLiteral("filesize")).toString()));
}

void VornLocalOperationController::operationDidReceiveErrors(const QList<LegacyErrorClassifier::FileError> &errors)
{
    for (const LegacyErrorClassifier::FileError &error : errors) {
        const QString text = error.message;
        // Missing files go only to the "_info" companion.
        if (text.contains(QStringLiteral("Reason: No such file or directory")) ||
            text.contains(QStringLiteral("Reason: Path not Found")))
            appendLine(mStart.profile, mSessionLog.isEmpty() ? QString() : mSessionLog + QStringLiteral("_info"), text);
        else
            sessionAndKeeperLine(text);
    }
}

void VornLocalOperationController::operationStartedRetrying(int engine)
{
    (void)engine;
    mRetry = true;
    send(QStringLiteral("Retry"));
}

void VornLocalOperationController::bandwidthThrottleValueDidChange(const QString &value, const QString &key)
{
    send(QStringLiteral("BandwidthChanged"), QVariantList{key, value});
}

void VornLocalOperationController::setEnginesStopped(bool started)
{
    mEnginesRunning += started ? 1 : -1;
    if (mEnginesRunning < 0)
        mEnginesRunning = 0;
}

QVariantMap VornLocalOperationController::result(const QString &errorText) const
{
    const LegacyTransferProgress::Counters c = counters();
    LegacyJobProgressMessages::BackupCounts counts;
    counts.totalBackedUpSize = c.totalBackedupSize;
    counts.considered = qint32(c.filesConsideredforBackup);
    counts.alreadyPresent = c.incSuccessCount + c.syncFilesCountTheFly;
    counts.backedUp = c.successCount;
    counts.failed = c.failureCount;
    counts.startTime = mStartTime;
    counts.profile = mStart.profile;
    counts.remoteStart = mStart.remoteStart;
    counts.backupSetChanged = mStoppedByTimer;
    return LegacyJobProgressMessages::backupEndData(counts, errorText);
}

void VornLocalOperationController::end(const QString &state, QVariantMap data, const QStringList &summary)
{
    if (mStopped)
        return;
    mStopped = true;
    if (mWifi)
        mWifi->stop();
    if (!mStaging.isEmpty())
        (void)QuarvelOperationFolder::removeTree(QFileInfo(mStaging).path());
    // What reached the drive is in its listing before the end is reported.
    if (mPlan.listing)
        mPlan.listing->ended(state == QLatin1String("Cancel"));
    send(state, data);
    if (!mSessionLog.isEmpty()) {
        const QString summaryFile = mSessionLog + QStringLiteral(".summary");
        for (const QString &line : summary)
            appendLine(mStart.profile, summaryFile, line);
    }
    if (state == QLatin1String("Success") && mPlan.afterBackup)
        mPlan.afterBackup(mDestination);
    closeSession(state, data);
    releaseWhenIdle();
}

void VornLocalOperationController::closeSession(const QString &state, const QVariantMap &data)
{
    const LegacyTransferProgress::Counters c = counters();
    LegacyJobSessionServices::JobTotals totals;
    totals.backedUpBytes = c.totalBackedupSize;
    LegacyJobSessionServices::JobTotals::JobCounts job;
    job.account = mStart.user;
    job.profile = mStart.profile;
    job.local = true;
    job.total = qint32(c.filesConsideredforBackup);
    job.inSync = c.incSuccessCount + c.syncFilesCountTheFly;
    job.success = c.successCount;
    job.failures = c.failureCount;
    job.sessionLogPath = mSessionLog;
    job.startTime = mRecordStart;
    job.keeper = mKeeper.get();
    job.cancelledEnd = state == QLatin1String("Cancel");
    totals.job = job;
    const bool success = state == QLatin1String("Success");
    // A cancel because the drive went away is a failure.
    const bool cancelled = state == QLatin1String("Cancel") && !mDiskEjected;
    QString statusText = success ? QStringLiteral("Completed Successfully") : cancelled ? QStringLiteral("Cancelled") : QString();
    if (statusText.isEmpty())
        statusText = data.value(QStringLiteral("ErrorString")).toString().isEmpty()
                         ? QStringLiteral("Failure")
                         : data.value(QStringLiteral("ErrorString")).toString();
    // The local-backup report sends the drive's used space after a local backup that succeeded.
    if (success && !LegacyLocalBackupMarker::write(mStart.profile, mStart.user))
        trace(QStringLiteral("Local backup of %1: the local-backup marker is not written").arg(mStart.user));
    totals.job->statusWord = success     ? LegacyJobStatus::kSuccess
                             : cancelled ? LegacyJobStatus::kCancelled
                                         : LegacyJobStatus::kFailure;
    // The day-file record, the monitors' end notices and the job's report.
    LegacyJobSessionServices::closeJob(totals, statusText);
    // The console's status server: 0 success, 2 cancelled by the user, 1 anything else (also a
    // cancel because the drive went away).
    LegacyStartPush::sendFinal(mStart.user, mStart.profile, success ? 0 : cancelled ? 2 : 1);
}

void VornLocalOperationController::releaseWhenIdle()
{
    const auto idle = [this] {
        return mEnumerationDone && mEnginesRunning == 0 && !(mManager && mManager->isRunning()) &&
               !(mWifi && mWifi->outstanding() > 0);
    };
    const auto finish = [this] {
        if (mReleased)
            return;
        mReleased = true;
        if (mReleaseTimer)
            mReleaseTimer->stop();
        // The shell may drop this job, its last owner: from the event loop, never from inside a
        // call-back of its manager.
        const std::weak_ptr<LegacyJobDelegate> delegate = mDelegate;
        const QString user = mStart.user;
        const QString profile = mStart.profile;
        QTimer::singleShot(0, [delegate, user, profile] {
            if (const auto d = delegate.lock())
                d->OperationFinishedForUser(user, kJobType, profile);
        });
    };
    if (idle()) {
        finish();
        return;
    }
    mReleaseTimer = std::make_unique<QTimer>();
    mReleaseTimer->setInterval(mPlan.releaseInterval);
    QObject::connect(mReleaseTimer.get(), &QTimer::timeout, mContext.get(), [idle, finish] {
        if (idle())
            finish();
    });
    mReleaseTimer->start();
}

namespace {
const QString kEjectedText = QStringLiteral(
    "Backup failed since the selected disk for local backup was ejected. Kindly load the disk again to continue "
    "backups.\n");

// The summary's counts of a job's result; the success names the device, the other ends the account.
QStringList countLines(const QVariantMap &data, const QString &place)
{
    return {QStringLiteral("Files considered for backup: %1").arg(data.value("filesConsideredForBackup").toString()),
            QStringLiteral("Files already present in your %1: %2").arg(place, data.value("incSuccessFileCount").toString()),
            QStringLiteral("Files backed up now: %1 Size: %2")
                .arg(data.value("succesFileCount").toString(),
                     ZPUtilityBase::formatedFileSizeAsString(data.value("TotalBackedupSize").toULongLong()))};
}
} // namespace

void VornLocalOperationController::volumeUnmountNotificationForVolumeName(const QString &volume)
{
    if (mVolumes && !mStopped)
        mVolumes->volumeUnmountedDuringBackup(volume, mPlan.backupSet);
}

void VornLocalOperationController::operationDidFinishSuccessfully()
{
    if (mStopped)
        return;
    if (!mSmallPhase && startSmallPhase())
        return;
    if (mWifi && !mWifiDone) {
        smallPhaseEnded([this] {
            mWifiDone = true;
            if (mWifi->failedCount() > 0)
                operationDidFailWithError(QString());
            else
                operationDidFinishSuccessfully();
        });
        return;
    }
    const QVariantMap data = result(QString());
    const bool excluded = mFilter && mFilter->isExcludedFromBackupSet();
    const bool missingVolumes = mVolumes && !mVolumes->volumes().isEmpty();
    if (missingVolumes)
        sessionLine(QStringLiteral("\nNOTE:  Files / folders may not be considered for backup if the selected drives "
                                   "are disconnected."));
    sessionLine(QStringLiteral("\nEnd Time: %1\n").arg(sessionTime()));
    QStringList summary;
    const QString considered = data.value("filesConsideredForBackup").toString();
    const QString present = data.value("incSuccessFileCount").toString();
    const QString backedUp = data.value("succesFileCount").toString();
    if (!excluded && !mDiskEjected) {
        sessionLine(QStringLiteral("Backed up successfully"));
        keeperMessage(QStringLiteral("Backed up  successfully,\n%1Files considered for backup :%2\n"
                                     "Files already present in your device :%3\nFiles backed up now :%4")
                          .arg(kRule, considered, present, backedUp));
    } else if (mDiskEjected) {
        summary << kEjectedText;
    } else {
        summary << QStringLiteral("Some of the files/folders selected for backup may have been excluded from the "
                                  "operation. To view excluded files / folders, go to the \"Exclude Files / Folders "
                                  "from backup\" section of Settings tab in Quarvel application.\n");
        keeperMessage(QStringLiteral("Some of the files/folders selected for backup may have been excluded from the "
                                     "operation.\n%1Files considered for backup: %2\n"
                                     "Files already present in your device: %3\nFiles backed up now :%4")
                          .arg(kRule, considered, present, backedUp));
    }
    sessionLine(kRule);
    summary << countLines(data, QStringLiteral("device"));
    if (missingVolumes) {
        const QString note = QStringLiteral("\n\nNOTE:  Files / folders may not be considered for backup if the "
                                            "selected drives are disconnected.");
        summary << note;
        keeperMessage(note);
    }
    if (mKeeper)
        mKeeper->setOperationStatus(considered.toLongLong() > 0 ? QStringLiteral("Success") : QStringLiteral("--"));
    listJournalsInProgress();
    end(QStringLiteral("Success"), data, summary);
}

void VornLocalOperationController::listJournalsInProgress()
{
    // Every successful end lists them, also one with files that failed on the way.
    if (!mWifi || mPlan.listingFolder.isEmpty())
        return;
    // Finished journals of every batch are committed now; those still being written are listed on
    // the device, so the next listing merge finishes them ("" when none is left open).
    QStringList open = mWifi->inProgressJournals();
    open += WifdUredodZipBatches::commitJournals(mPlan.listingFolder, QString(), mStart.profile);
    open.removeDuplicates();
    if (open.isEmpty())
        open << QString();
    QuarvelOperationFileAccess::replaceFile(mPlan.listingFolder + QStringLiteral("/wifiZpt"),
                                            PropertyList::toData(QVariantList(open.cbegin(), open.cend())), mStart.profile,
                                            0644);
}

void VornLocalOperationController::operationDidFailWithError(const QString &message)
{
    if (mStopped)
        return;
    if (mWalk) {
        mWalk->stopped = true;
        mWalk->enumerator.stopEnumeration();
    }
    const QVariantMap data = result(message);
    sessionLine(QString());
    QStringList summary;
    if (mDiskEjected)
        summary << kEjectedText;
    const int failed = data.value("failureFileCount").toInt();
    if (failed > 0 || message.size() >= 2) {
        if (mFilter && mFilter->isExcludedFromBackupSet())
            summary << QStringLiteral("Some of the files/folders selected for backup may have been excluded from the "
                                      "operation. To view excluded files / folders, go to the \"Exclude Files / "
                                      "Folders from backup\" section of Settings tab in Quarvel application.\n");
        if (mStoppedByTimer)
            summary << QStringLiteral("Local backup cancelled due to initialization of Online backup\n");
        summary << countLines(data, QStringLiteral("account"));
        if (failed > 0)
            summary << QStringLiteral("Files failed to backup: %1").arg(failed);
        summary << message;
        keeperMessage(QStringLiteral("Some of the files are not transferred.\n%1Files considered for backup :%2\n"
                                     "Files already present in your account: %3\nFiles backed up now :%4 Size: %5")
                          .arg(kRule, data.value("filesConsideredForBackup").toString(),
                               data.value("incSuccessFileCount").toString(), data.value("succesFileCount").toString(),
                               ZPUtilityBase::formatedFileSizeAsString(data.value("TotalBackedupSize").toULongLong())));
    }
    if (mKeeper)
        mKeeper->setOperationStatus(QStringLiteral("Failure"));
    sessionLine(QStringLiteral("\nEnd Time: %1\n").arg(sessionTime()));
    trace(QStringLiteral("Local backup of %1 failed: %2").arg(mStart.user, message));
    end(QStringLiteral("FailWithError"), data, summary);
}

void VornLocalOperationController::operationDidCancel()
{
    if (mStopped)
        return;
    QVariantMap data = result(QString());
    data.remove(QStringLiteral("ErrorString"));
    QStringList summary;
    if (mDiskEjected) {
        sessionLine(QLatin1Char('\n') + kEjectedText);
        summary << kEjectedText;
    } else {
        sessionLine(QStringLiteral("\nBackup operation cancelled"));
        summary << (mStoppedByTimer ? QStringLiteral("Local backup cancelled due to initialization of Online backup\n")
                                    : QStringLiteral("Backup operation cancelled by the user\n"));
    }
    keeperMessage(QStringLiteral("Backup operation cancelled"));
    // A drive that went away fails the job.
    if (mKeeper)
        mKeeper->setOperationStatus(mDiskEjected ? QStringLiteral("Failure") : QStringLiteral("Cancelled"));
    sessionLine(QStringLiteral("\nEnd Time: %1").arg(sessionTime()));
    // What the cancelled run did, as after a failure.
    summary << countLines(data, QStringLiteral("account"));
    end(QStringLiteral("Cancel"), data, summary);
}

void VornLocalOperationController::operationDidFailWithOverQuota()
{
    // A local drive has no account quota; a manager that reports one failed all the same.
    operationDidFailWithError(QStringLiteral("Quota Exceeded"));
}
