#include "engine/legacy/LegacyTransferJob.h"

#include "engine/legacy/LegacyEngineCommandLine.h"
#include "engine/legacy/LegacyJobSessionServices.h"
#include "engine/legacy/LegacyJobStatus.h"
#include "engine/legacy/LegacyStartPush.h"

#include "engine/foundation/ClientOnlineLogController.h"
#include "common/foundation/ThumbnailGenerator.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>

#include <QDateTime>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <thread>

void LegacyTransferJob::trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

LegacyTransferJob::LegacyTransferJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate,
                                     Planner planner)
    : LegacyTransferJob(std::move(start), std::move(delegate), std::move(planner), false)
{
}

LegacyTransferJob::LegacyTransferJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate,
                                     Planner planner, bool restore)
    : mStart(std::move(start)), mDelegate(std::move(delegate)), mPlanner(std::move(planner)),
      mRestore(restore)
{
}

QString LegacyTransferJob::operationName() const
{
    return mStart.jobType;
}

void LegacyTransferJob::send(const QString &state, const QVariant &data, bool consoleOnly)
{
    const auto delegate = mDelegate.lock();
    if (!delegate)
        return;
    delegate->sendProgress(LegacyJobProgressMessages::message(operationName(), state, mStart.user, data),
                           consoleOnly ? mStart.profile : QString(), mStart.user);
}

struct LegacyTransferJob::Planning {
    std::mutex lock;
    // Lives on the job's thread; null once the job is gone.
    QObject *context = nullptr;
};

LegacyTransferJob::~LegacyTransferJob()
{
    if (mPlanning) {
        QObject *context = nullptr;
        {
            const std::lock_guard guard(mPlanning->lock);
            context = std::exchange(mPlanning->context, nullptr);
        }
        delete context;
    }
}

void LegacyTransferJob::start()
{
    mStartTime = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
    // A job whose session cannot be closed is not started.
    const auto services = LegacyJobSessionServices::installed();
    if (!services) {
        operationDidFailWithError(QString::fromLatin1(LegacyJobSessionServices::kNotInstalled));
        return;
    }
    services->startJob();
    if (!mPlanner) {
        operationDidFailWithError(QStringLiteral("Unable to start the job: no account details"));
        return;
    }
    // The planner walks the backup set: on a thread of its own, so the engine's event loop goes on.
    mStart.stopped = std::make_shared<std::atomic_bool>(false);
    mPlanning = std::make_shared<Planning>();
    mPlanning->context = new QObject;
    std::thread([planning = mPlanning, planner = mPlanner, start = mStart, this] {
        Plan plan;
        try {
            plan = planner(start);
        } catch (const std::exception &error) {
            plan.failure = QStringLiteral("Unable to start the job: %1").arg(QString::fromLocal8Bit(error.what()));
        }
        const std::lock_guard guard(planning->lock);
        // The job still exists while its context does.
        if (planning->context)
            QMetaObject::invokeMethod(
                planning->context, [this, plan = std::move(plan)]() mutable { run(std::move(plan)); },
                Qt::QueuedConnection);
    }).detach();
}

void LegacyTransferJob::run(Plan plan)
{
    mPlanned = true;
    if (plan.fed) {
        mStopWalk = plan.fed->stopWalk;
        if (!mRestore)
            mFedExcluded = plan.fed->excluded;
    }
    if (mStart.stopped && mStart.stopped->load()) {
        trace(QStringLiteral("%1 of %2 stopped before it started").arg(mStart.jobType, mStart.user));
        operationDidCancel();
        return;
    }
    if (!plan.failure.isEmpty()) {
        operationDidFailWithError(plan.failure);
        return;
    }
    plan.manager.restore = mRestore;
    if (plan.manager.profile.isEmpty())
        plan.manager.profile = mStart.profile;
    mSetContent = plan.setContent;
    if (!plan.keeperFolder.isEmpty()) {
        mKeeper = std::make_unique<ClientOnlineLogController>();
        mKeeper->setProfileName(mStart.profile);
        mKeeper->SetUserName(mStart.user);
        mKeeper->setMpcName(mStart.mpcName);
        mKeeper->SetSessionPath(plan.keeperFolder);
    }
    mAfterBackup = plan.afterBackup;
    mAfterSuccessOrCancel = plan.afterSuccessOrCancel;
    mThumbnails = plan.thumbnails;
    if (!mRestore)
        mPhotoDetails = plan.photoMetaData;
    if (!mRestore)
        mListing = plan.listing;
    mLocation = plan.location;
    mExcludedFromBackupSet = !mRestore && plan.excludedFromBackupSet;
    if (!mRestore && !plan.rsync) {
        mVolumes = std::make_shared<LegacyEjectedVolumes>();
        mBackupSet = plan.setContent;
        for (const QString &path : std::as_const(plan.missingPaths))
            mVolumes->backupsetFileFolderDoesNotExistDuringEnumeration(path);
        if (plan.fed)
            mFedEjected = plan.fed->ejectedVolumes;
    }
    const bool dedup = plan.manager.accountType == 1 || plan.manager.accountType == 2;
    mPlainAccount = !plan.rsync && plan.manager.accountType == 0;
    mComputerName = mRestore && dedup && !plan.manager.sourceNickName.isEmpty() ? plan.manager.sourceNickName
                                                                               : plan.manager.destinationPath.mid(1);
    // A local drive's restore names the computer its copies come from.
    if (mRestore && plan.manager.local)
        mComputerName = mStart.mpcName;
    mSession.open(plan.sessionLogFolder, mRestore, plan.manager.profile);
    if (!mRestore && !plan.manager.local) {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Inside backupInitialise multipleMacFolder is %1")
                .arg(plan.manager.destinationPath),
            true);
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Inside backupNow multipleMacFolder is %1").arg(plan.manager.destinationPath),
            true);
    }
    trace(QStringLiteral("%1 of %2 in profile %3 starts with %4 paths")
              .arg(mStart.jobType, mStart.user, mStart.profile)
              .arg(plan.paths.size()));
    if (mListing)
        mListing->started();
    if (plan.rsync)
        mManager = std::make_unique<RsyncOperationManager>(
            plan.manager, *plan.rsync, static_cast<VornBackupRestoreHandlerProtocol *>(this));
    else
        mManager = std::make_unique<VornOperationManager>(
            plan.manager, static_cast<VornBackupRestoreHandlerProtocol *>(this));
    startTransfer(plan);
}

void LegacyTransferJob::startTransfer(Plan &plan)
{
    // A start that fails has told this job already.
    if (plan.fed) {
        mManager->startFed(plan.fed->kind, std::move(plan.fed->hooks));
        return;
    }
    mManager->addListedBytes(plan.bytes);
    mManager->start(plan.paths);
}

void LegacyTransferJob::stopProcess()
{
    // Still being planned: the planning ends early and the job ends as cancelled.
    if (mPlanning && !mPlanned) {
        if (mStart.stopped)
            mStart.stopped->store(true);
        return;
    }
    if (mManager && mManager->isRunning())
        mManager->cancel();
}

void LegacyTransferJob::pauseProcess()
{
    if (!mManager || !mManager->isRunning())
        return;
    mPaused = true;
    mManager->pause(true);
}

void LegacyTransferJob::resumeProcess()
{
    if (!mManager || !mPaused)
        return;
    mPaused = false;
    mManager->pause(false);
    send(QStringLiteral("Resume"));
}

void LegacyTransferJob::volumeUnmountNotificationForVolumeName(const QString &volume)
{
    if (mVolumes && !mEnded && mManager && mManager->isRunning())
        mVolumes->volumeUnmountedDuringBackup(volume, mBackupSet);
}

bool LegacyTransferJob::drivesEjected() const
{
    return (mVolumes && !mVolumes->volumes().isEmpty()) || (mFedEjected && !mFedEjected().isEmpty());
}

void LegacyTransferJob::bandwidthThrottleChange(const QVariant &value)
{
    trace(QStringLiteral("Bandwidth change for %1: %2").arg(mStart.user, value.toString()));
    if (mManager)
        mManager->refreshThrottle();
}

void LegacyTransferJob::bandwidthThrottleValueDidChange(const QString &value, const QString &key)
{
    send(QStringLiteral("BandwidthChanged"), QVariantList{key, value});
}

void LegacyTransferJob::operationDidStart()
{
    mStopped = false;
    announceStart();
    mSessionStart = ZPUtilityBase::getSessionLogTime().toUpper();
    if (mSession.isOpen()) {
        const QString version = QCoreApplication::applicationVersion();
        mSession.log(QStringLiteral("%1 Version: %2").arg(ZPUtilityBase::applicationName(), version));
        mSession.log(QStringLiteral("Username: %1").arg(mStart.user));
        mSession.log(QStringLiteral("Start Time: %1").arg(mSessionStart));
        QStringList content;
        for (const QString &item : mSetContent)
            content << (item.startsWith(QLatin1Char('/')) ? item : QLatin1Char('/') + item);
        logSessionHead(content);
    }
    if (mKeeper) {
        mKeeper->setOperationStartTime(mSessionStart);
        mKeeper->setOperationStatus(QStringLiteral("InProgress"));
        mKeeper->AppendOperationMessage(
            (mRestore ? QStringLiteral("Restore set content:\n%1\n%2\n") : QStringLiteral("Backup set content:\n%1\n%2\n"))
                .arg(mSetContent.join(QLatin1Char('\n')), QString(71, QLatin1Char('-'))));
    }
    // The monitors of the account's profiles show the job running.
    if (const auto services = LegacyJobSessionServices::installed())
        services->jobStarted(jobCounts());
    send(QStringLiteral("Start"), stateData());
    // The manager wrote every list before it started the engines: the job's size is known.
    if (!mStart.user.isEmpty())
        send(QStringLiteral("SizeCalculated"), stateData());
}

void LegacyTransferJob::announceStart()
{
    // The web console shows the backup running.
    LegacyStartPush::send(mStart.user, mStart.profile);
}

void LegacyTransferJob::logSessionHead(const QStringList &content)
{
    mSession.log(QStringLiteral("Backup location: '%1'").arg(mLocation));
    mSession.log(QStringLiteral("\nBackup set content:\n") + content.join(QLatin1Char('\n')));
    // The throttle the job starts with, as the engines take it.
    for (const QString &line : LegacyJobSessionFiles::throttleLines(mStart.user, mStart.profile))
        mSession.log(line);
}

void LegacyTransferJob::operationDidReceiveData(const QVariantMap &record)
{
    mRetry = false;
    // Backed-up images get their thumbnails.
    if (mThumbnails && !mRestore && record.value(QStringLiteral("fileTransferedStatus")).toString() == QLatin1String("Done") &&
        record.value(QStringLiteral("tansferMode")).toString() != QLatin1String("[Sync File]")) {
        const QString name = record.value(QStringLiteral("filename")).toString();
        if (ThumbnailGenerator::isSupportedFileType(name) && !mThumbnailed.contains(name)) {
            mThumbnailed.insert(name);
            mThumbnails->addToCraeteThumbnail(name);
            if (mPhotoDetails)
                mPhotoMetaFiles << name;
        }
    }
    if (mListing)
        mListing->fileRecord(record);
    const QString line = LegacyJobSessionFiles::fileLine(record, ZPUtilityBase::getSessionLogTime());
    if (!line.isEmpty()) {
        mSession.log(line);
        if (mKeeper)
            mKeeper->AppendOperationMessage(line);
    }
    if (!mPacing.shouldSend())
        return;
    QVariantMap shown = record;
    // Every list is written before the engines start: the size is known from the first record.
    shown.insert(QStringLiteral("showPercentage"), QStringLiteral("Yes"));
    shapeProgress(shown);
    mPauseStateData = LegacyJobProgressMessages::message(operationName(), QStringLiteral("InProgress"), mStart.user, shown);
    if (!mStopped)
        send(QStringLiteral("InProgress"), shown, true);
}

void LegacyTransferJob::operationStartedRetrying(int)
{
    mRetry = true;
    send(QStringLiteral("Retry"), stateData());
}

void LegacyTransferJob::operationDidReceiveErrors(const QList<LegacyErrorClassifier::FileError> &errors)
{
    for (const LegacyErrorClassifier::FileError &e : errors)
        logFileError(e.message);
}

void LegacyTransferJob::updateFileListForNonUploadedFiles(const QVariantMap &record, bool linkCreated)
{
    const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
    // Held or linked on the account: backed up as surely as an upload.
    if (mListing)
        mListing->addBackedUpFile(path);
    if (!linkCreated)
        return;
    const QString line = QStringLiteral(" %1 File: %2 File size: %3")
                             .arg(record.value(QStringLiteral("transferMode")).toString(), path,
                                  ZPUtilityBase::formatedFileSizeAsString(
                                      record.value(QStringLiteral("FILE_SIZE")).toULongLong()));
    mSession.log(line);
    if (mKeeper)
        mKeeper->AppendOperationMessage(line);
}

void LegacyTransferJob::sessionLogLine(const QString &line)
{
    mSession.log(line);
}

void LegacyTransferJob::setEnginesStopped(bool started)
{
    mEnginesRunning = std::max(0, mEnginesRunning + (started ? 1 : -1));
}

void LegacyTransferJob::logFileError(const QString &text)
{
    // A backup's missing files go only into the error list.
    if (LegacyJobSessionFiles::isMissingFileError(text)) {
        mSession.error(text);
        return;
    }
    mSession.log(text);
    if (mKeeper)
        mKeeper->AppendOperationMessage(text);
}

LegacyJobSessionFiles::Counts LegacyTransferJob::sessionCounts() const
{
    const LegacyTransferProgress::Counters c =
        mManager ? mManager->progress().counters() : LegacyTransferProgress::Counters{};
    LegacyJobSessionFiles::Counts counts;
    counts.considered = qint32(c.filesConsideredforBackup);
    counts.alreadyPresent = c.incSuccessCount + qint32(c.syncFileCountForDedup);
    counts.done = c.succesFileCount();
    counts.failed = c.failureCount;
    counts.bytes = c.totalBackedupSize;
    counts.plainAccount = mPlainAccount;
    return counts;
}

void LegacyTransferJob::keeperMessage(const QString &text)
{
    if (mKeeper)
        mKeeper->AppendOperationMessage(text);
}

LegacyJobSessionServices::JobTotals::JobCounts LegacyTransferJob::jobCounts() const
{
    const LegacyJobSessionFiles::Counts counts = sessionCounts();
    LegacyJobSessionServices::JobTotals::JobCounts job;
    job.account = mStart.user;
    job.profile = mStart.profile;
    job.restore = mRestore;
    job.localRestore = mRestore && (mStart.localDiskRestore || mStart.wifiRestore ||
                                    mStart.jobType == QLatin1String("LocalIntRestore"));
    job.total = counts.considered;
    job.inSync = counts.alreadyPresent;
    job.success = counts.done;
    job.failures = counts.failed;
    job.sessionLogPath = mSession.path();
    job.startTime = mSessionStart;
    job.computerName = mComputerName;
    job.keeper = mKeeper.get();
    return job;
}

namespace {

const QString kExclusionNote = QStringLiteral(
    "Some of the files/folders selected for backup may have been excluded from the operation. To view excluded "
    "files / folders, go to the \"Exclude Files / Folders from backup\" section of Settings tab in Quarvel "
    "application.\n");
const QString kDriveNote = QStringLiteral(
    "\n\nNOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.");

} // namespace

void LegacyTransferJob::writeSessionEnd(const QString &state, const QString &errorText)
{
    if (!mSession.isOpen() || mEnded)
        return;
    writeSessionEndLines(state, errorText);
}

void LegacyTransferJob::writeSessionEndLines(const QString &state, const QString &errorText)
{
    const QString hyphens(50, QLatin1Char('-'));
    const QString endTime = ZPUtilityBase::getSessionLogTime();
    const LegacyJobSessionFiles::Counts counts = sessionCounts();
    const auto keeper = [this](const QString &text) {
        if (mKeeper)
            mKeeper->AppendOperationMessage(text);
    };
    const bool ejected = drivesEjected();
    if (state == QLatin1String("Success")) {
        if (ejected)
            mSession.log(
                QStringLiteral("\nNOTE:  Files / folders may not be considered for backup if the selected "
                               "drives are disconnected."));
        mSession.log(QStringLiteral("\nEnd Time: %1\n").arg(endTime));
        if (excludedFromBackupSet()) {
            mSession.summary(kExclusionNote);
            keeper(QStringLiteral("Some of the files/folders selected for backup may have been excluded from the "
                                  "operation.\n%1\nFiles considered for backup: %2\n"
                                  "Files already present in your account: %3\nFiles backed up now :%4")
                       .arg(hyphens)
                       .arg(counts.considered)
                       .arg(counts.alreadyPresent)
                       .arg(counts.done));
        } else {
            mSession.log(QStringLiteral("Backed up successfully"));
            keeper(QStringLiteral("Backed up  successfully,\n%1\nFiles considered for backup :%2\n"
                                  "Files already present in your account: %3\nFiles backed up now :%4")
                       .arg(hyphens)
                       .arg(counts.considered)
                       .arg(counts.alreadyPresent)
                       .arg(counts.done));
        }
        mSession.log(hyphens);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(
            QStringLiteral("Backed up successfully"), true);
        mSession.summary(LegacyJobSessionFiles::backupSummary(counts));
        if (ejected) {
            mSession.summary(kDriveNote);
            keeper(kDriveNote);
        }
    } else if (state == QLatin1String("Cancel")) {
        keeper(QStringLiteral("Backup operation cancelled"));
        mSession.log(QStringLiteral("\nBackup operation cancelled"));
        QString reason = QStringLiteral("Backup operation cancelled by the user\n");
        if (mBackupSetChanged) {
            if (std::exchange(mVerifyNow, false))
                reason = QStringLiteral(
                    "Unable to continue the backup operation. Reason : Backup operation cancelled "
                    "since user clicked on Verify Now button .\n");
            else if (std::exchange(mExcludeModified, false))
                reason = QStringLiteral(
                    "Unable to continue the backup operation. Reason : Backup operation cancelled "
                    "since exclude settings are modified.\n");
            else if (!mStart.timerBackup)
                reason = QStringLiteral(
                    "Backup operation cancelled since backup set is changed during on going backup\n");
        }
        mSession.summary(reason);
        mSession.log(QStringLiteral("\nEnd Time: %1").arg(endTime));
        mSession.summary(LegacyJobSessionFiles::backupSummary(counts));
    } else if (state == QLatin1String("FailWithOverQuota")) {
        mSession.log(QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."));
        mSession.log(QStringLiteral("Backup operation failed with over quota"));
        keeper(QStringLiteral("Backup operation failed with over quota"));
        mSession.summary(QStringLiteral("Backup operation failed with over quota"));
        mSession.log(QStringLiteral("\nEnd Time: %1").arg(endTime));
    } else {
        if (!errorText.isEmpty() || counts.failed != 0) {
            keeper(
                QStringLiteral("Some of the files are not transferred.\n%1\nFiles considered for backup :%2\n"
                               "Files already present in your account: %3\nFiles backed up now :%4 Size: %5")
                    .arg(hyphens)
                    .arg(counts.considered)
                    .arg(counts.alreadyPresent)
                    .arg(counts.done)
                    .arg(ZPUtilityBase::formatedFileSizeAsString(counts.bytes)));
            if (excludedFromBackupSet())
                mSession.summary(kExclusionNote);
            mSession.summary(LegacyJobSessionFiles::backupSummary(counts));
            const QString lower = errorText.toLower();
            mSession.summary(lower.contains(QLatin1String("account is under maintenance"))
                                 ? QStringLiteral("\nUnable to perform the backup operation. Reason: Account is under maintenance.")
                             : lower.contains(QLatin1String("unexpected error"))
                                 ? QStringLiteral("\nUnable to continue the backup operation. Reason : Unexpected error.")
                                 : errorText);
        }
        if (ejected)
            keeper(kDriveNote);
        mSession.log(QStringLiteral("\nEnd Time: %1\n").arg(endTime));
        if (ejected) {
            mSession.log(kDriveNote);
            mSession.summary(kDriveNote);
        }
    }
}

QVariantMap LegacyTransferJob::endData(const QString &errorText) const
{
    const LegacyTransferProgress::Counters c =
        mManager ? mManager->progress().counters() : LegacyTransferProgress::Counters{};
    LegacyJobProgressMessages::BackupCounts counts;
    counts.totalBackedUpSize = c.totalBackedupSize;
    counts.considered = qint32(c.filesConsideredforBackup);
    counts.alreadyPresent = c.incSuccessCount + qint32(c.syncFileCountForDedup);
    counts.backedUp = c.succesFileCount();
    counts.failed = c.failureCount;
    counts.startTime = mStartTime;
    counts.profile = mStart.profile;
    counts.remoteStart = mStart.remoteStart;
    counts.backupSetChanged = mBackupSetChanged;
    return LegacyJobProgressMessages::backupEndData(counts, errorText);
}

void LegacyTransferJob::end(const QString &state, const QVariantMap &data, const QString &statusText,
                            const QString &statusWord)
{
    if (mEnded)
        return;
    mEnded = true;
    mStopped = true;
    if (const auto stopWalk = std::exchange(mStopWalk, nullptr))
        stopWalk();
    // The files backed up are in the account's listing before the end is reported.
    if (mListing)
        mListing->ended(state == QLatin1String("Cancel"));
    send(state, data);
    LegacyJobSessionServices::JobTotals totals;
    if (mManager)
        totals.backedUpBytes = mManager->progress().counters().totalBackedupSize;
    totals.job = jobCounts();
    totals.job->statusWord = statusWord;
    totals.job->failedEnd = state == QLatin1String("FailWithError");
    totals.job->overQuotaEnd = state == QLatin1String("FailWithOverQuota");
    totals.job->cancelledEnd = state == QLatin1String("Cancel");
    totals.job->errorText = state == QLatin1String("FailWithError") ? mEndError : QString();
    // The keeper's status is the job's word; a success that considered no file says nothing.
    if (mKeeper)
        mKeeper->setOperationStatus(statusWord == LegacyJobStatus::kSuccess && totals.job->total == 0
                                        ? QStringLiteral("--")
                                        : statusWord);
    LegacyJobSessionServices::closeJob(totals, statusText);
    afterEnd(state, statusWord);
    // The manager ends a job only once its walk is over; its engines go with it.
    if (!mRestore)
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("OperationController : online, delete Controller Obj ; mEnumerationDone= %1 "
                           ",enginesStopped= %2 ")
                .arg(int(mPlanned))
                .arg(mEnginesRunning),
            true);
    // The shell drops this job from its registry, which may be the last owner: that happens
    // after the manager's call-back has returned.
    const std::weak_ptr<LegacyJobDelegate> delegate = mDelegate;
    const QString user = mStart.user;
    const QString type = registryType();
    const QString profile = mStart.profile;
    QTimer::singleShot(0, [delegate, user, type, profile] {
        if (const auto d = delegate.lock())
            d->OperationFinishedForUser(user, type, profile);
    });
}

void LegacyTransferJob::afterEnd(const QString &state, const QString &statusWord)
{
    // Every end of a backup that ran has the account's listing refreshed with the job's set.
    if (mManager)
        if (const auto services = LegacyJobSessionServices::installed())
            services->notifyListing(QStringLiteral("bckp"), mSetContent, mStart.user, mStart.profile);
    if (mManager && state != QLatin1String("Cancel") && mAfterBackup)
        mAfterBackup();
    if (mManager && (state == QLatin1String("Success") || state == QLatin1String("Cancel")) &&
        mAfterSuccessOrCancel)
        mAfterSuccessOrCancel();
    // A failure with few failed files is pushed as the success it counts as.
    LegacyStartPush::sendFinal(mStart.user, mStart.profile, LegacyJobStatus::remoteStatus(statusWord));
}

QString LegacyTransferJob::failureWord(const QString &message) const
{
    const LegacyJobSessionFiles::Counts counts = sessionCounts();
    return LegacyJobStatus::failedBackupWord(
        counts.failed, counts.done, message,
        LegacyJobStatus::allowedFailurePercent(mStart.user, mStart.profile));
}

std::shared_ptr<LegacyPhotoMetaData> LegacyTransferJob::updatePhotoMetaData()
{
    if (!mPhotoDetails || mPhotoMetaFiles.isEmpty())
        return nullptr;
    return LegacyPhotoMetaData::start(LegacyPhotoMetaData::details(*mPhotoDetails), std::exchange(mPhotoMetaFiles, {}));
}

void LegacyTransferJob::operationDidFinishSuccessfully()
{
    // The images of the last, unfinished thumbnail batch go too.
    if (mThumbnails && !mRestore)
        mThumbnails->creatAndUploadResidualThumbnail();
    updatePhotoMetaData();
    writeSessionEnd(QStringLiteral("Success"), {});
    end(QStringLiteral("Success"), endData(QString()), QStringLiteral("Completed Successfully"),
        LegacyJobStatus::kSuccess);
}

void LegacyTransferJob::operationDidFailWithError(const QString &message)
{
    if (!mEnded)
        mEndError = message;
    // The images a failed backup did send get their thumbnails all the same.
    if (mThumbnails && !mRestore)
        mThumbnails->creatAndUploadResidualThumbnail();
    writeSessionEnd(QStringLiteral("FailWithError"), message);
    const QString word = failureWord(message);
    end(QStringLiteral("FailWithError"), endData(message),
        message.isEmpty() ? QStringLiteral("Failure") : message, word);
}

void LegacyTransferJob::operationDidCancel()
{
    writeSessionEnd(QStringLiteral("Cancel"), {});
    const bool failed = cancelIsFailure();
    end(QStringLiteral("Cancel"), endData(QString()),
        failed ? QStringLiteral("Failure") : QStringLiteral("Cancelled"),
        failed ? LegacyJobStatus::kFailure : LegacyJobStatus::kCancelled);
}

void LegacyTransferJob::operationDidFailWithOverQuota()
{
    // The console hears of a full account at once; the final status follows at the end.
    if (!mRestore && !mEnded)
        LegacyStartPush::sendOverQuota(mStart.user, mStart.profile);
    if (mThumbnails && !mRestore)
        mThumbnails->creatAndUploadResidualThumbnail();
    writeSessionEnd(QStringLiteral("FailWithOverQuota"), {});
    end(QStringLiteral("FailWithOverQuota"),
        LegacyJobProgressMessages::backupOverQuotaData(QStringLiteral("Quota Exceeded"), mStart.profile,
                                                       mStart.remoteStart, mBackupSetChanged,
                                                       mStart.timerBackup),
        QStringLiteral("Quota Exceeded"), LegacyJobStatus::kFailure);
}
