#pragma once

#include "engine/driver/DriverPaths.h"

// One job's view of the path table: the engines' source and error files lie in the job's run
// folder (root's 0711, made again per job), where an engine running as the profile's user reaches
// them; the account's machine-wide folder is root's alone. So do the files an rsync account's size
// run writes beside the list. Every other key is the table's. Without
// a folder every key is the table's.
class DriverEngineFilePaths : public DriverPaths {
public:
    DriverEngineFilePaths(const DriverPaths &table, QString folder);

    QString pathForKey(const QString &key) const override;
    QString profilePath(const QString &key, const QString &profile) const override;

private:
    const DriverPaths &mTable;
    QString mFolder;
};
