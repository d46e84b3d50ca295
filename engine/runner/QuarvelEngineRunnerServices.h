#pragma once

#include "common/account/AccountType.h"

#include <QString>
#include <QStringList>

#include <functional>

// What engine runs ask of the rest of the engine: the account type of a user (the user registry),
// whether the coordinator still holds an operation, a profile's paths and the account-database
// mirror's pending records.
class QuarvelEngineRunnerServices {
public:
    QuarvelEngineRunnerServices() = delete;

    // As UserDS answers it.
    static AccountType typeOfUser(const QString &userName);

    // Whether an operation of the user, type and profile is still running; a cancelled engine
    // reports its end only then. Answers yes until the coordinator installs its check.
    static bool doesOperationExist(const QString &userName, qint32 operationType, const QString &profile);
    static void
    setOperationExistenceCheck(std::function<bool(const QString &, qint32, const QString &)> check);

    // The profile's home folder; the profile name when the machine does not know it.
    static QString homeFolderForProfile(const QString &profile);
    // The configuration table's path of `key` for a profile: a leading "~" is the profile's home,
    // otherwise the home fills the first "%@"; the arguments the rest. Null when it starts in no home.
    static QString profilePath(const QString &key, const QString &profile, const QStringList &arguments);

    // Writes the backup and link records still batched for a dedup account's server mirror.
    static void completePendingBackupRecordsUpdates(const QString &userName, const QString &profile);
};
