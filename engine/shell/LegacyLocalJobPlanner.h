#pragma once

#include "engine/legacy/VornLocalOperationController.h"

#include "engine/runner/QuarvelEngineTimings.h"

#include <QString>

#include <chrono>
#include <optional>

// What a local-drive or Wi-Fi-device backup of the older path runs with: the account from the
// profile's sign-in details, its password and key in owner-only files of the profile's user, the
// local backup set ("LocalBackupsetPath") and the profile's session-log folder.
class LegacyLocalJobPlanner {
public:
    struct Options {
        // The transfer engine; the configuration's when empty.
        QString executable;
        std::optional<QuarvelEngineTimings> timings;
        std::optional<std::chrono::milliseconds> finishDelay;
        std::optional<std::chrono::milliseconds> releaseInterval;
        bool pacedWalk = true;
    };

    static VornLocalOperationController::Plan plan(const LegacyJobStart &start, const Options &options);
    // The session-log keeper's folder of an account's backup jobs, local and online
    // ("<RootUserFolder>/SessionUpload/Int", root's); empty for an account that is no single
    // folder name.
    static QString keeperFolder(const QString &account);
    static VornLocalOperationController::Planner planner(Options options);
    // The local backup set's entries that are plain absolute paths, once each.
    static QStringList backupSet(const QVariant &entries);
};
