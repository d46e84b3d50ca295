#include "engine/shell/EnumerationShellServices.h"

#include "engine/shell/ContinuousBackupRoute.h"

#include "engine/shell/BackupTimerMessages.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/remote/ConsoleAccountStatus.h"

#include <QThreadPool>

namespace {

constexpr long kClientTag = 100;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

} // namespace

EnumerationShellServices::EnumerationShellServices(ZazivurAvevezController &controller)
    : mController(controller)
{
}

void EnumerationShellServices::sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag,
                                                                       const QString &profile,
                                                                       const QString &user)
{
    mController.sendTCPToClientSpecifiedProfileWithData(data, tag, profile, user);
}

void EnumerationShellServices::sendScanningStatus(const QString &backupType, const QString &profile,
                                                  const QString &user, bool shouldStop, bool isDBUpdate)
{
    const QVariantMap data{
        {QStringLiteral("profile"), profile},
        {QStringLiteral("UserName"), user},
        {QStringLiteral("backuptype"), backupType},
        {QStringLiteral("state"), isDBUpdate   ? QStringLiteral("dbCleaning")
                                  : shouldStop ? QStringLiteral("stop")
                                               : QStringLiteral("start")}};
    trace(
        ZPLoggerSupport::stringWithFormat(QStringLiteral("Send scanning status : %@ User : %@ Profile : %@"),
                                          {data.value(QStringLiteral("state")), user, profile}));
    mController.sendTCPToClientSpecifiedProfileWithData(
        {{QStringLiteral("type"), QStringLiteral("scanningStatus")}, {QStringLiteral("data"), data}},
        kClientTag, profile, user);
}

QString EnumerationShellServices::dedupStatusFilePath() const
{
    return pathForApplicationFile(mController, EngineFile::UserStatusForDedup);
}

bool EnumerationShellServices::validateBackupTimer(const QString &)
{
    return false;
}

bool EnumerationShellServices::respondsToInitiateBackupTimer() const
{
    return bool(mController.messageHandlers().backupTimer);
}

void EnumerationShellServices::initiateBackupTimer(const QVariantMap &details)
{
    const auto handler = mController.messageHandlers().backupTimer;
    if (!handler) {
        trace(QStringLiteral("Backup timer requested for profile %1, but the engine has no backup timer")
                  .arg(details.value(QStringLiteral("profileName")).toString()));
        return;
    }
    handler->initiateBackupTimer(details);
}

void EnumerationShellServices::updateBackupSetSizeDetailsForBackupType(int type, const QString &user,
                                                                       const QString &profile,
                                                                       const QVariantMap &details,
                                                                       bool shouldUpdateDB)
{
    // The console reads the sizes from the profile's side files; the details only show how many
    // items changed. Off the walk's thread: the push may wait for the console.
    trace(QStringLiteral("Backup-set size details of type %1 for user %2 in profile %3 (%4 item(s)) go to "
                         "remote management")
              .arg(type)
              .arg(user, profile)
              .arg(details.size()));
    QThreadPool::globalInstance()->start([online = type == 1, user, profile, shouldUpdateDB] {
        ConsoleAccountStatus::updateBackupSetSizeDetails(online, user, profile, shouldUpdateDB);
    });
}

void EnumerationShellServices::initiateCDPBackup(const QString &user, const QString &profile, bool fromTimer)
{
    ::initiateCDPBackup(mController, user, profile, fromTimer);
}
