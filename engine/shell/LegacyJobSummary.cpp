#include "shell/LegacyJobSummary.h"

#include "foundation/ProfileFiles.h"
#include "logging/ZPBackupProgressLogger.h"
#include "platform/PlistValue.h"
#include "scheduler/SchedulePower.h"
#include "shell/FilePathAPIs.h"
#include "shell/ZazivurAvevezController.h"

LegacyJobSummary::LegacyJobSummary(ZazivurAvevezController &controller, std::shared_ptr<SchedulePower> power)
    : mController(controller), mPower(power ? std::move(power) : std::make_shared<LogindSchedulePower>())
{
}

LegacyJobSummary::Counts LegacyJobSummary::tidiedCounts(Counts counts)
{
    counts.total = qMax<qint32>(counts.total, 0);
    counts.success = qMax<qint32>(counts.success, 0);
    counts.failure = qMax<qint32>(counts.failure, 0);
    counts.success = qMin(counts.success, counts.total);
    if (counts.success >= counts.verificationFailed)
        counts.success -= counts.verificationFailed;
    return counts;
}

qint32 LegacyJobSummary::statedFailures(const Counts &counts, qint64 filesInSync, bool underMaintenance)
{
    if (counts.failure == 0 || counts.failure > counts.total || underMaintenance)
        return counts.failure;
    return qint32(qMax<qint64>(qint64(counts.total) - counts.success - filesInSync, 0));
}

void LegacyJobSummary::logoutStr()
{
    if (mController.isUpdatedUserLogoutMsg())
        return;
    mController.setIsUpdatedUserLogoutMsg(true);
    const QString account = mController.gQuarvelUserName();
    if (!account.isEmpty())
        ZPBackupProgressLogger::progressLogger()->logDaemonSession(QStringLiteral("%1 has logged out").arg(account),
                                                                   true);
}

void LegacyJobSummary::checkForSystemShutdown()
{
    constexpr int kApplicationDefaultsCode = 1;
    const QString path = pathForApplicationFile(mController, kApplicationDefaultsCode);
    const QVariantMap defaults =
        path.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(path, mController.getConsoleUserName());
    const bool asked = PlistValue::boolValue(
        defaults.value(mController.gQuarvelUserName()).toMap().value(QStringLiteral("PowerAfterScheduledJob ")));
    if (!asked || mController.mISCDPBackupRunning()) {
        mController.setMIsShuttingDown(false);
        return;
    }
    const QString line = QStringLiteral("You have selected full power shutdown option, now Mac is shutting down.");
    ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
    logger->logDaemonTrace(line, true);
    logger->logDaemonSession(line, true);
    if (!mController.mSessionFilePath().isEmpty())
        logger->writeSessionLog(line, mController.mSessionFilePath(), true);
    QString error;
    if (!mPower->powerOff(&error))
        logger->logDaemonTrace(QStringLiteral("The power-off after the scheduled job failed: %1").arg(error), true);
}

bool LegacyJobSummary::isJobsInProgress() const
{
    return mController.isRestore() || mController.mIsBackupRunning();
}
