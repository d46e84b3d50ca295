#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QList>
#include <QString>

class DriverState;

// The retain-settings file ("RetainDetailsFile": "ShouldRetainLogs" and
// "ShouldRetainCoreOperationFiles", "1" keeps) and the small job queries of the controller.
namespace DriverRetainSettings {

// Writes {"ShouldRetainLogs": "0", "ShouldRetainCoreOperationFiles": "0"} when no file exists; a
// file the user changed is kept. False when a missing file could not be written.
bool writeReatinOperationFile();

// The distinct entries of the account's backup set in the profile's home ("BackupsetPath"); 0 when
// it is missing or unreadable.
qsizetype filesInBackupSet(const QString &profile, const QString &account);

// Whether a local backup of the account runs on the profile: the running-jobs list names it, or
// the driver's current scheduled job is a local backup of that account and profile and the
// account has a schedule item.
bool isLocalBackupRunning(const DriverState &state, const QString &profile, const QString &account,
                          const QList<QuarvelScheduleItem> &scheduleItems);

} // namespace DriverRetainSettings
