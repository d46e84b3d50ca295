#pragma once

#include <QString>

class DriverPaths;

// The dedup status file of the signed-in account in the console user's home ("UserStatusForDedup"):
// whether the database-driven and dedup backup flows are on. Read and written as the console
// user, since the file lies in that user's home.
class DriverDedupStatus {
public:
    DriverDedupStatus(const DriverPaths &paths, QString consoleProfile);

    // YES unless the file holds {"EnumerationStatus": "0"}.
    bool checkDedupStatusFromPlist() const;
    // Switches the flows off; a failed write leaves the old file.
    void writeDedupStatusInPlist() const;

private:
    const DriverPaths &mPaths;
    QString mConsoleProfile;
};
