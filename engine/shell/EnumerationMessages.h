#pragma once

#include "engine/shell/IPCMessage.h"

#include <QVariantMap>

// The enumeration and file-database messages.
class EnumerationMessages {
public:
    virtual ~EnumerationMessages() = default;
    // "Enumeration", by the data's own "type".
    virtual void handleEnumeration(const QVariantMap &data) = 0;
    // "DeleteOperation".
    virtual void deleteFilesDB(const QVariantMap &data) = 0;
    // "DeleteFilesFromDB": the whole message, which the local listing database takes as it is.
    virtual void handleDeleteFilesFromDB(const IPCMessage &message) = 0;
    // "ExcludeChanged".
    virtual void excludeSettingsChanged(const QVariantMap &data) = 0;
    // "BackupSetChanged".
    virtual void handleBackupSetChanged(const QVariantMap &data) = 0;
    // "LocalReIndexing"; "quarvelUserName" is always there (the windowed application sends the
    // account as "UserName").
    virtual void handleLocalReIndexing(const QVariantMap &data) = 0;
    // Starts the enumeration of a set now: {"Username", "Profile", "BackupsetType"}.
    virtual void startEnumeration(const QVariantMap &details) = 0;
    // After a change of an account's online set, before the continuous-protection watch reloads
    // it: whether the next walk may skip the cache-database check.
    virtual void updateCacheDBSkip(const QString &user, const QString &profile)
    {
        (void)user;
        (void)profile;
    }
    // After the console changed a dedup account's exclusions: {"UserName", "Profile"}. The
    // cache-database decision and the continuous-protection watch follow the new set before the
    // account's backup and walk start again.
    virtual void excludeSettingsChangesObservedForDedupUserFromRemote(const QVariantMap &details)
    {
        (void)details;
    }
};
