#include "engine/legacy/LegacyJobListing.h"

#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/foundation/QuarvelDBManager.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelOperationDataModel.h"

LegacyJobListing::LegacyJobListing(std::shared_ptr<QuarvelDBManager> updater, Job job)
    : mUpdater(std::move(updater)), mJob(std::move(job))
{
}

bool LegacyJobListing::local() const
{
    return mJob.operation && mJob.operation->operationType() == QuarvelOperationDataModel::LocalBackup;
}

void LegacyJobListing::started()
{
    if (!mUpdater || !mJob.account || !mJob.operation)
        return;
    mEnded = false;
    mUpdater->setCoreOperationUserObject(this);
    if (!local()) {
        mUpdater->setMDBOperationDone(false);
        mUpdater->setIsCDP(false);
    } else if (const auto drive = std::dynamic_pointer_cast<LocalQuarvelDBManager>(mUpdater)) {
        drive->setMIsLocalBackupRunning(true);
        drive->setMIsWifiDevice(false);
    }
}

void LegacyJobListing::fileRecord(const QVariantMap &record)
{
    if (!mUpdater || mEnded || record.value(QStringLiteral("currentFilePercent")).toString() != QLatin1String("100"))
        return;
    if (!local()) {
        mUpdater->addBackedUpFile(record.value(QStringLiteral("filename")).toString());
        return;
    }
    if (const auto drive = std::dynamic_pointer_cast<LocalQuarvelDBManager>(mUpdater))
        drive->addBackedUpFile(record);
}

void LegacyJobListing::addBackedUpFile(const QString &path)
{
    if (mUpdater && !mEnded && !local() && !path.isEmpty())
        mUpdater->addBackedUpFile(path);
}

void LegacyJobListing::ended(bool cancelled)
{
    if (!mUpdater || !mJob.operation || std::exchange(mEnded, true))
        return;
    if (const auto drive = std::dynamic_pointer_cast<LocalQuarvelDBManager>(mUpdater); drive && local()) {
        // Not running any more: the completing hand-over waits for every batch.
        drive->setMIsLocalBackupRunning(false);
        drive->addFilesToDB();
        drive->backupOperationFinished();
        return;
    }
    if (!cancelled)
        mUpdater->setIsOperationFinished(true);
    if (mJob.operation->serverType() != 3) {
        mUpdater->updateDBinBackground();
        mUpdater->updateDataIntoMainDB();
    }
    if (!cancelled && !mUpdater->waitForQueuedWrites(kQueuedWritesLimit))
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The listing database did not write its queue in %1 s").arg(kQueuedWritesLimit.count()), true);
}
