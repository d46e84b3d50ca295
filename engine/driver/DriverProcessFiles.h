#pragma once

#include <QString>
#include <QStringList>

class DriverPaths;

// The process files (numbered engine lists) of the driver's scheduled jobs.
class DriverProcessFiles {
public:
    explicit DriverProcessFiles(const DriverPaths &paths);

    // Removes the current job's folder ("ScheduleBackupFolderPath") with everything in it; a
    // missing folder is no error.
    void deleteProcessFileList() const;
    // At engine start: every account's "<support>/<account>/Processfiles/schedule" of each profile's
    // support folder ("ApplicationSupportFolderPath"). A missing support folder removes nothing.
    void deleteProcessFilesForAllAccounts(const QStringList &profiles) const;

private:
    const DriverPaths &mPaths;
};
