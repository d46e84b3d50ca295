#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What engine runs ask of the rest of the engine: the account type of a user, whether the
// coordinator still holds an operation, a profile's home folder and the account-database mirror's
// pending records. Each has a replacement for tests.
class QuarvelEngineRunnerServices {
public:
    QuarvelEngineRunnerServices() = delete;

    // 0 storage account, 1 and 2 dedup accounts, 3 rsync-type account.
    static int typeOfUser(const QString &userName);
    // The type the registry reports for a user until the registry itself answers.
    static void setTypeOfUser(const QString &userName, int type);

    // Whether an operation of the user, type and profile is still running; a cancelled engine
    // reports its end only then.
    static bool doesOperationExist(const QString &userName, qint32 operationType, const QString &profile);
    static void
    setOperationExistenceCheck(std::function<bool(const QString &, qint32, const QString &)> check);

    // The profile's home folder from the account database; the profile name when it has none.
    static QString homeFolderForProfile(const QString &profile);
    static void setHomeFolderLookup(std::function<QString(const QString &)> lookup);
    // The configuration table's path of `key` for a profile: a leading "~" is the profile's home,
    // otherwise the home fills the first "%@"; the arguments fill the "%@" that follow.
    static QString profilePath(const QString &key, const QString &profile, const QStringList &arguments);

    // Writes the backup and link records still batched for a dedup account's server mirror.
    static void completePendingBackupRecordsUpdates(const QString &userName, const QString &profile);
    static void setPendingRecordsWriter(std::function<void(const QString &, const QString &)> writer);
};
