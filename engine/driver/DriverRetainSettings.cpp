#include "engine/driver/DriverRetainSettings.h"

#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/CurrentJobsFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>
#include <QSet>

namespace DriverRetainSettings {

bool writeReatinOperationFile()
{
    const QString key = QStringLiteral("RetainDetailsFile");
    const QString value = ZPLocalizedString(key);
    if (value.isEmpty() || value == key)
        return false;
    const QString path = StandardPath::standardize(value);
    const QVariantMap settings{{QStringLiteral("ShouldRetainLogs"), QStringLiteral("0")},
                               {QStringLiteral("ShouldRetainCoreOperationFiles"), QStringLiteral("0")}};
    // Root reads this file to decide what it keeps: readable by all, writable by root only (not
    // the 0777 file and folder of old, which let any user plant files in the engine's folder).
    QString error;
    const SafeFile::Result result = SafeFile::create(path, PropertyList::toData(settings), 0644, &error);
    if (result == SafeFile::Result::Failed) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The retain-settings file %1 is not written: %2").arg(path, error), true);
        return false;
    }
    return true;
}

qsizetype filesInBackupSet(const QString &profile, const QString &account)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return 0;
    const QString path = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("BackupsetPath")), {home, account}));
    QSet<QString> entries;
    for (const QVariant &entry : ProfileFiles::readPropertyList(path, profile).toList())
        entries.insert(entry.toString());
    return entries.size();
}

bool isLocalBackupRunning(const DriverState &state, const QString &profile, const QString &account,
                          const QList<QuarvelScheduleItem> &scheduleItems)
{
    bool running = CurrentJobsFile::legacyJobsForUser(account).value(QStringLiteral("IntLocalBackup")).toString() ==
                   profile;
    std::lock_guard lock(state.lock());
    const auto &current = state.gCurrentSchedule;
    if (current && current->quarvelUserName() == account && current->profileName() == profile &&
        state.mISScheduleBackup && current->backupType() == 1) {
        for (const QuarvelScheduleItem &item : scheduleItems)
            if (item.quarvelUserName() == current->quarvelUserName())
                running = true;
    }
    return running;
}

} // namespace DriverRetainSettings
