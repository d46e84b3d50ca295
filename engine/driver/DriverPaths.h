#pragma once

#include <QString>

// Where the driver's files are: the engine's path table, asked by the table's configuration key
// ("ScheduleBackupFolderPath", "RSyncCancelFilePath"...). The engine shell installs the table; a
// test gives paths of its own.
class DriverPaths {
public:
    virtual ~DriverPaths() = default;
    // The key's path as the table fills it now; empty when it cannot be filled (no account, no
    // console user) or the key is not in the table.
    virtual QString pathForKey(const QString &key) const = 0;
};
