#pragma once

#include "engine/driver/DriverListFiles.h"
#include "engine/driver/DriverState.h"

#include <QSet>
#include <QStringList>

#include <functional>

// The backup walk of the driver: the backup set, filtered by the exclusion rules, dealt file by
// file into two engine lists (even running numbers to engine one) and, for small files of a Wi-Fi
// device backup, two small-file lists; each list is written at 950 paths and the rest at the end.
// Engine one and two are started on their first written list; the engines take later lists
// themselves. The caller runs the walk on a thread of its own with the profile user's rights, so it
// sees only what that user may read.
class DriverBackupLists {
public:
    // Files of at most this size take the small-file path of a Wi-Fi device backup.
    static constexpr qint64 kSmallFileLimit = 3145727;
    // A FAT32 destination keeps files below 4 GiB only.
    static constexpr qint64 kFatFileLimit = 4294967296LL;

    static inline const QString kNoFilesReport =
        QStringLiteral("\nUnable to perform the Backup operation. \nReason : There are no files to backup");

    struct Options {
        bool localBackup = false;
        bool wifiDevice = false;
        bool fatDestination = false;
        // Keys of the full- and partial-name exclusion rules in force, and whether any rule source
        // had an entry at all (without one the set is taken unchanged, duplicates included).
        QSet<QString> exclusionKeys{};
        bool anyExclusionEntries = false;
    };

    struct Hooks {
        // The run is cancelled or the account is under maintenance.
        std::function<bool()> stopRequested;
        // The driver still runs a transfer (the running flag and the backup flag).
        std::function<bool()> running;
        std::function<bool(int engine)> engineRunning;
        // Starts the engine on a list (on the main thread, waited for).
        std::function<void(int engine, const QString &list)> startEngine;
        // The user's own rules; the hidden-file and default rules (both for files and folders).
        std::function<bool(const QString &path)> userExcluded;
        std::function<bool(const QString &path)> otherExcluded;
        // Both engines have spent 20 retries: the enumeration counts as done.
        std::function<bool()> retriesSpent;
        std::function<void(const QString &path)> missingItem;
        // A stop during the walk while no engine runs: the run ends here.
        std::function<void(const QString &firstTrace, const QString &secondTrace)> stopSequence;
        // Nothing was listed: the run ends with the no-files report.
        std::function<void()> emptySet;
        // The walk is over ("SizeCalculated" progress).
        std::function<void()> sizeCalculated;
        std::function<void(const QString &)> sessionLine;
        std::function<void(const QString &)> trace;
        // The set-up's session lines, given the backup set as walked.
        std::function<void(const QStringList &set)> setUpLines;
        // An online backup: the filtered set goes into the operation's session log; the
        // database-fed flow takes the set over instead of the walk when it answers true (its lists
        // are its own); the dedup status gate, asked when the walk goes on.
        std::function<void(const QString &)> operationMessage;
        std::function<bool()> databaseFed;
        std::function<bool()> dedupStatusOn;
        // Whether the profile's user may list and enter a folder (`list`), or enter it (the
        // folders above an item). The walk runs with the engine's rights: what lies in a folder
        // the user cannot reach is neither listed nor named.
        std::function<bool(const QString &folder, bool list)> userMayReach;
    };

    struct Outcome {
        bool stopped = false;
        // The set went to the database-fed flow: no list was written here.
        bool handedOver = false;
        bool empty = false;
        bool anyExcluded = false;
        QStringList skipped;
        QStringList excluded;
        QStringList permissionDenied;
    };

    DriverBackupLists(const DriverListFiles &files, DriverState &state, Options options, Hooks hooks);

    // The set after the full-name rules and the duplicate check.
    QStringList filtered(const QStringList &backupSet);
    Outcome walk(const QStringList &backupSet);

private:
    enum class Step { Go, Stop };
    struct Lists {
        QStringList engine[2];
        QStringList small[2];
        bool written[2] = {false, false};
        qint64 running = 0;
    };

    Step flowChoice(const QStringList &items);
    // The item's folders from the top down may all be listed and entered by the profile's user.
    bool reachable(const QString &path);
    Step walkFolder(const QString &top, Lists &lists);
    Step walkEntries(const QString &folder, Lists &lists, qint64 &listedHere);
    void listFile(const QString &path, qint64 size, Lists &lists, bool inFolderWalk);
    void writeFull(Lists &lists, bool inFolderWalk);
    void writeEngineList(Lists &lists, int engine, bool inFolderWalk);
    void writeSmallList(Lists &lists, int engine);
    void finish(Lists &lists);
    bool stopHere(const char *firstTrace, const char *secondTrace);
    void exclude(const QString &path, bool folder);
    bool fatTooLarge(const QString &path, qint64 size, bool inFolderWalk);
    void trace(const QString &line) const;
    qint64 nextListNumber(bool small);
    void setTotal(qint64 files);

    const DriverListFiles &mFiles;
    DriverState &mState;
    Options mOptions;
    Hooks mHooks;
    Outcome mOutcome;
};
