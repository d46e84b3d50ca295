#pragma once

#include <QString>

class DriverPaths;
class DriverState;

// Puts a prepared list into the source file an engine reads ("SchedulerSourceAFilePath" for engine
// one, "SchedulerSourceBFilePath" for any other number), written for the profile's user.
class DriverListPlacement {
public:
    DriverListPlacement(DriverState &state, const DriverPaths &paths);

    QString sourceFile(int engine) const;
    // Moves the list into the engine's file; a restore list's first line (its parent folder) goes
    // to the state instead. A missing list leaves the engine's file as it was (false).
    bool setSourceFileContents(const QString &list, int engine);
    // Copies a restore list into the engine's file and answers its parent folder ("" for a missing
    // list); a storage-service account's lines are joined to that folder and "/" is answered.
    QString setRestoreSourceFileContents(const QString &list, int engine);

private:
    bool write(const QString &file, const QString &text) const;

    DriverState &mState;
    const DriverPaths &mPaths;
};
