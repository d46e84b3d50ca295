#include "engine/legacy/LegacyVersionRestoreJob.h"

#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/legacy/LegacyJobSessionServices.h"
#include "engine/legacy/LegacyJobStatus.h"

#include "common/logging/ZPBackupProgressLogger.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

} // namespace

LegacyVersionRestoreJob::LegacyVersionRestoreJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate,
                                                 Planner planner, LegacyJobFactory restoreJob)
    : mStart(std::move(start)), mDelegate(std::move(delegate)), mPlanner(std::move(planner)),
      mRestoreJobFactory(std::move(restoreJob))
{
}

LegacyVersionRestoreJob::~LegacyVersionRestoreJob()
{
    if (mController)
        mController->setDelegate(nullptr);
}

OnlineLogController *LegacyVersionRestoreJob::OnlinelogCotroller()
{
    if (!mSessionLog) {
        mSessionLog = std::make_unique<ClientOnlineLogController>();
        mSessionLog->SetUserName(mStart.user);
        mSessionLog->setProfileName(mStart.profile);
    }
    return mSessionLog.get();
}

QVVersion LegacyVersionRestoreJob::versionOf(const QVariantMap &request)
{
    QVVersion version;
    version.fileName = request.value(QStringLiteral("versionFilePath")).toString();
    version.LMD = request.value(QStringLiteral("modificationDate")).toString();
    version.version = request.value(QStringLiteral("versionSelected")).toString();
    version.size = request.value(QStringLiteral("fileSize")).toString();
    version.SetSizeinBytes(request.value(QStringLiteral("sizeInBytes")).toDouble());
    version.versionID = version.version.toInt();
    return version;
}

QString LegacyVersionRestoreJob::operationName() const
{
    return mStart.localDiskRestore || mStart.wifiRestore ? QStringLiteral("IntLocalRestore") : QStringLiteral("IntRestore");
}

void LegacyVersionRestoreJob::send(const QString &state, const QVariant &data, bool consoleOnly)
{
    if (const auto delegate = mDelegate.lock())
        delegate->sendProgress(LegacyJobProgressMessages::message(operationName(), state, mStart.user, data),
                               consoleOnly ? mStart.profile : QString(), mStart.user);
}

void LegacyVersionRestoreJob::start()
{
    mStartTime = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
    const auto services = LegacyJobSessionServices::installed();
    if (!services) {
        end(QStringLiteral("FailWithError"), QString::fromLatin1(LegacyJobSessionServices::kNotInstalled), {});
        return;
    }
    services->startJob();
    try {
        mPlan = mPlanner ? mPlanner(mStart) : Plan{QStringLiteral("Unable to start the job: no account details")};
    } catch (const std::exception &error) {
        mPlan.failure = QStringLiteral("Unable to start the job: %1").arg(QString::fromLocal8Bit(error.what()));
    }
    if (mPlan.failure.isEmpty() && mPlan.byRestoreJob) {
        const auto delegate = mDelegate.lock();
        mRestoreJob = mRestoreJobFactory && delegate ? mRestoreJobFactory(mStart, delegate) : nullptr;
        if (mRestoreJob) {
            trace(QStringLiteral("The version of %1 for %2 is restored by the account's restore job")
                      .arg(mStart.request.value(QStringLiteral("versionFilePath")).toString(), mStart.user));
            mRestoreJob->start();
            return;
        }
        mPlan.failure = QStringLiteral("Unable to start the version restore: the account's restore job is not available");
    }
    const QVVersion version = versionOf(mStart.request);
    if (mPlan.failure.isEmpty() && (!version.fileName.startsWith(QLatin1Char('/')) || version.version.isEmpty()))
        mPlan.failure = QStringLiteral("Unable to start the version restore: the request names no file version");
    if (!mPlan.failure.isEmpty()) {
        end(QStringLiteral("FailWithError"), mPlan.failure, mPlan.failure);
        return;
    }
    trace(QStringLiteral("Version restore of %1 (version %2) for %3 in profile %4")
              .arg(version.fileName, version.version, mStart.user, mStart.profile));
    mController = std::make_unique<VersionRestoreController>();
    mController->setDelegate(this);
    mController->setVersionFilepath(mPlan.localDevice.isEmpty() ? version.fileName : mPlan.localPath);
    if (!mPlan.localDevice.isEmpty()) {
        mController->setDestination(mPlan.localDevice);
        mController->setIsLocalDiskVersionRestore(true);
    }
    mController->setSelectedVersionObj(version);
    mController->setMDisplayFilePath(mStart.request.value(QStringLiteral("displayFilePath")).toString());
    mController->setRestoreDestination(mPlan.restoreDestination);
    mController->setProfileName(mStart.profile);
    mController->setIsDedupServer(mStart.dedupAccount);
    mController->setExecutorPath(mPlan.executable);
    mController->setProxyObjectWithSettingsFile(mPlan.proxySettingsFile);
    mController->setSessionLogFolder(mPlan.sessionLogFolder);
    if (mPlan.timings)
        mController->setTimings(*mPlan.timings, mPlan.finishDelay);
    mController->versionRestore();
}

void LegacyVersionRestoreJob::stopProcess()
{
    if (mRestoreJob) {
        mRestoreJob->stopProcess();
        return;
    }
    if (!mController || !mController->isRestoring())
        return;
    mCancelled = true;
    mController->cancelRestore();
}

void LegacyVersionRestoreJob::sendVersionRestoreMessage(const QVariantMap &message)
{
    if (const auto delegate = mDelegate.lock())
        delegate->sendProgress(message, QString(), mStart.user);
}

void LegacyVersionRestoreJob::operationDidStart(VersionRestoreController &)
{
    send(QStringLiteral("Start"), QVariantMap{{QStringLiteral("Profile"), mStart.profile},
                                              {QStringLiteral("isRemoteStart"),
                                               mStart.remoteStart ? QStringLiteral("1") : QStringLiteral("0")}});
}

void LegacyVersionRestoreJob::operationDidReceiveData(const QVariantMap &progress, VersionRestoreController &)
{
    if (mEnded || !mPacing.shouldSend())
        return;
    mPauseStateData = LegacyJobProgressMessages::message(operationName(), QStringLiteral("InProgress"),
                                                         mStart.user, progress);
    send(QStringLiteral("InProgress"), progress, true);
}

void LegacyVersionRestoreJob::sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount,
                                                                     qint64, const QString &sessionLogFilePath,
                                                                     const QString &duration)
{
    trace(QStringLiteral("%1 session of %2: %3 file(s), log %4, duration %5")
              .arg(operation, mStart.user)
              .arg(totalFileCount)
              .arg(sessionLogFilePath, duration));
}

void LegacyVersionRestoreJob::postLogNotification(const QString &operation, const QString &event,
                                                  const QString &status, const QString &, const QString &)
{
    trace(QStringLiteral("%1 of %2: %3 (%4)").arg(operation, mStart.user, event, status));
}

void LegacyVersionRestoreJob::deleteControllerObj(VersionRestoreController &controller)
{
    if (mCancelled)
        end(QStringLiteral("Cancel"), {}, QStringLiteral("Cancelled"));
    else if (controller.failed())
        end(QStringLiteral("FailWithError"), QStringLiteral("Version Restore: the version could not be restored"),
            QStringLiteral("Failure"));
    else
        end(QStringLiteral("Success"), {}, QStringLiteral("Completed Successfully"));
}

void LegacyVersionRestoreJob::end(const QString &state, const QString &errorText, const QString &statusText)
{
    if (mEnded)
        return;
    mEnded = true;
    LegacyJobProgressMessages::RestoreCounts counts;
    const bool success = state == QLatin1String("Success");
    counts.restoreSize = success && mController ? quint64(versionOf(mStart.request).SizeinBytes()) : 0;
    counts.restored = success ? 1 : 0;
    counts.failed = state == QLatin1String("FailWithError") && mController ? 1 : 0;
    counts.considered = 1;
    counts.startTime = mStartTime;
    counts.profile = mStart.profile;
    counts.remoteStart = mStart.remoteStart;
    counts.dedupTrashRestore = mStart.dedupTrashRestore;
    send(state, LegacyJobProgressMessages::restoreEndData(counts, errorText));
    if (!statusText.isEmpty()) {
        LegacyJobSessionServices::JobTotals totals;
        LegacyJobSessionServices::JobTotals::JobCounts job;
        job.account = mStart.user;
        job.profile = mStart.profile;
        job.restore = true;
        job.localRestore = mStart.localDiskRestore || mStart.wifiRestore;
        job.cancelledEnd = state == QLatin1String("Cancel");
        job.total = 1;
        job.success = counts.restored;
        job.failures = counts.failed;
        job.sessionLogPath = mController ? mController->restoreSessionFile() : QString();
        job.statusWord = success                            ? LegacyJobStatus::kSuccess
                         : state == QLatin1String("Cancel") ? LegacyJobStatus::kCancelled
                                                            : LegacyJobStatus::kFailure;
        totals.job = job;
        LegacyJobSessionServices::closeJob(totals, statusText);
    }
    // The shell may drop this job, the version controller's owner: after its call-back returned.
    const std::weak_ptr<LegacyJobDelegate> delegate = mDelegate;
    const QString user = mStart.user;
    const QString profile = mStart.profile;
    QTimer::singleShot(0, [delegate, user, profile] {
        if (const auto d = delegate.lock())
            d->OperationFinishedForUser(user, QStringLiteral("IntRestore"), profile);
    });
}
