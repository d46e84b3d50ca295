#pragma once

#include "engine/legacy/LegacyDatabaseFeed.h"

#include "common/platform/ChildProcessSpawner.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What a database-fed online backup of the older path reads: the profile's file-state database
// (the "Online" set) while a walk of the backup set fills it, the walk's state and the job's
// totals. The walk runs on a thread of its own beside the job; the pages are read on the job's
// thread.
struct LegacyDatabaseSource {
    LegacyDatabaseFeed::Kind kind = LegacyDatabaseFeed::Kind::Storage;
    LegacyDatabaseFeed::Hooks hooks;
    // Ends the walk when the job ends before it (a stop, a failure); nothing once it has ended.
    std::function<void()> stopWalk;
    // Whether the walk left something of the set out by the account's exclusion rules.
    std::function<bool()> excluded;
    // The volumes of the set the walk found missing or saw unmounted.
    std::function<QSet<QString>()> ejectedVolumes;

    // What the walk needs of the account.
    struct Account {
        QString user;
        QString profile;
        QString port;
        QString encodedPassword;
        QString encodedPrivateKey;
        QString userAtServer; // "<user>@<server>::home/"
        // Whether the profile's user may list and enter a folder: the walk runs with the
        // engine's rights, and files in folders the user cannot reach are left out of the job.
        std::function<bool(const QString &folder)> mayList;
    };

    // A storage account: an earlier walk of the profile stops, the database is emptied and a fresh
    // walk starts; the pages are the walked files that are not excluded. None, with the reason in
    // `error`, when the profile has no database or no walk can be made.
    static std::optional<LegacyDatabaseSource> storage(const Account &account, QString *error);

    // A dedup account of type 2 after its sync check: the database keeps what earlier walks found
    // and a walk brings it up to date (the engine's own walk of the profile when one is under way).
    // The pages are the considered rows with a checksum, only those still to back up when
    // `pendingOnly`; the loop ends once the walk has ended and the rows it left without a checksum
    // have had a pass of their own. None, with the reason in `error`, without a database or walk.
    static std::optional<LegacyDatabaseSource> dedupType2(const Account &account, bool pendingOnly, QString *error);

    // Leaves out of a page the rows below a folder the user cannot list or enter (each folder
    // asked once, its answer kept in `known`); answers how many rows and bytes went, and traces
    // each such folder once.
    struct Hidden {
        quint64 files = 0;
        quint64 bytes = 0;
    };
    static Hidden keepReachable(LegacyDatabaseFeed::Page &page, const std::function<bool(const QString &)> &mayList,
                                QHash<QString, bool> &known);

    // Whether the user may list and enter the folder by its mode bits (no link followed at its
    // end): the walk runs as root and must not name files the user could not see.
    static bool userMayList(const QString &path, const ChildUser &user);
    // Whether the user may enter (search) the folder: enough for the folders above a path.
    static bool userMayEnter(const QString &path, const ChildUser &user);

    // A page of the database's answer ("AllFiles", "SYNC_TOTAL_FILE_COUNT", "ROW_ID",
    // "TOTAL_FILE_SIZE"); rows already held are marked with "BACKUP_STATUS" 0.
    static LegacyDatabaseFeed::Page page(const QVariantMap &answer);
};
