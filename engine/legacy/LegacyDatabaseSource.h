#pragma once

#include "legacy/LegacyDatabaseFeed.h"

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

    // What the walk needs of the account.
    struct Account {
        QString user;
        QString profile;
        QString port;
        QString encodedPassword;
        QString encodedPrivateKey;
        QString userAtServer; // "<user>@<server>::home/"
    };

    // A storage account: an earlier walk of the profile stops, the database is emptied and a fresh
    // walk starts; the pages are the walked files that are not excluded. None, with the reason in
    // `error`, when the profile has no database or no walk can be made.
    static std::optional<LegacyDatabaseSource> storage(const Account &account, QString *error);

    // A page of the database's answer ("AllFiles", "SYNC_TOTAL_FILE_COUNT", "ROW_ID",
    // "TOTAL_FILE_SIZE"); rows already held are marked with "BACKUP_STATUS" 0.
    static LegacyDatabaseFeed::Page page(const QVariantMap &answer);
};
