#pragma once

#include "engine/legacy/LegacyTransferJob.h"

#include "common/platform/ChildProcessSpawner.h"
#include "engine/runner/QuarvelEngineTimings.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClientUser;
class SearchController;
class ZazivurAvevezController;

// What an online backup or restore of the older path runs with, as the windowed application left
// it for the profile: the account from its sign-in details, the password and key in owner-only
// files of the profile's user, the backup set ("BackupsetPath") walked into its files, or the
// restore set ("RestoreSetSizePath" and its kinds) with its destination. Every path the job reads
// or writes for the user is checked with the user's rights.
class LegacyJobPlanner {
public:
    struct Options {
        // The transfer engine; the configuration's when empty.
        QString executable;
        std::optional<QuarvelEngineTimings> timings;
        std::optional<std::chrono::milliseconds> finishDelay;
        // The restore-set search of the account, run as the profile's user.
        std::function<std::unique_ptr<SearchController>(const ClientUser &user, const QString &profile)> makeSearch;
    };

    static LegacyTransferJob::Plan plan(const LegacyJobStart &start, const Options &options);
    static LegacyTransferJob::Planner planner(Options options);
    // One file version: the account and the restore location.
    static LegacyVersionRestoreJob::Plan versionPlan(const LegacyJobStart &start, const Options &options);
    static LegacyVersionRestoreJob::Planner versionPlanner(Options options);

    // Restore-set entries ("FileName", "FileType") split into account files and folders. Entries
    // that are no plain absolute path ("..", ".", empty components, line breaks) are left out.
    struct RestoreSet {
        QStringList files;
        QStringList folders;
        // The sizes ("FileSize") of `files`.
        quint64 fileBytes = 0;
    };
    static RestoreSet restoreSet(const QVariantList &entries, bool snapshot);
    // The configuration key of the file that holds a restore's set when the request brings none.
    static const char *restoreListKey(const LegacyJobStart &start);

    // The chosen version of an rsync account's file ("versionFilePath", "versionSelected"): the
    // file in that nightly snapshot, whose module is "zephane" and the snapshot's version. A path
    // inside a snapshot folder names its version itself. None, with the reason, for a path that is
    // no plain file path or a version that is not one word of letters and digits.
    static std::optional<LegacyJobTransfer::RestoreGroup> snapshotVersionGroup(const QVariantMap &request,
                                                                               QString *error);

private:
    // A restore from a local drive ("LocalIntRestore"): the set ("LocalRestoreSetSizePath")
    // names files below "<drive>/<ApplicationName>Local/<account>", the computer's folder first.
    static LegacyTransferJob::Plan localDiskRestorePlan(LegacyTransferJob::Plan plan,
                                                        const LegacyJobStart &start, const ClientUser &user,
                                                        const ChildUser &child,
                                                        const QuarvelOperationFileAccess::Owner &owner,
                                                        const Options &options);
};

// Makes the online backup and restore jobs of "BackupRestore" run through the older transfer
// path, with the controller's restore searches; start-up calls it once the job services exist.
void installLegacyTransferJobs(ZazivurAvevezController &controller,
                               std::function<std::unique_ptr<SearchController>(const ClientUser &, const QString &)> makeSearch);
