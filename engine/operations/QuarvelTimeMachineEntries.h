#pragma once

#include "common/account/AccountType.h"
#include "engine/foundation/ClientQVXattrBackupManager.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QuarvelOperationDataModel;
class QuarvelUserData;

// After a backup whose set holds Time Machine databases ("Backups.backupdb"), the extended
// attributes of their entries are saved into attribute list files and uploaded next to the
// backed-up data, so that a restore can put them back. Linux keeps no Time Machine databases:
// unless a set names such folders, this only empties the working folder.
class QuarvelTimeMachineEntries {
public:
    QuarvelTimeMachineEntries() = delete;

    struct Inputs {
        const QuarvelUserData *user = nullptr;
        const QuarvelOperationDataModel *data = nullptr;
        // The account type of the user registry.
        AccountType accountType = AccountType::Plain;
        // Without one the entries are only counted (and traced).
        std::shared_ptr<ClientQVXattrBackupManager> attributeManager;
        std::function<void(const QString &)> trace;
        QString profile;
    };

    // "RootUserFolder" of the account followed by "/TimeMachine/".
    static QString workingFolder(const QString &user);
    // The databases of the set, in order: a volume selected whole stands for its database, and a
    // folder inside a database for the whole database.
    static QStringList databasesOfSet(const QStringList &operationSet);
    static QString destinationPathForTimeMachineBackup(const QString &database,
                                                       const QuarvelOperationDataModel &data,
                                                       const QString &mpcName);
    static ClientQVXattrBackupManager::Account
    accountFor(const QuarvelUserData &user, const QuarvelOperationDataModel &data, AccountType accountType);
    // Empties the working folder, sets the attribute manager up, and for the n-th database makes
    // the folder n and saves and uploads (on a thread of its own) its attribute lists. Answers the
    // folders made.
    static QStringList initiateTimeMachineBackup(const Inputs &inputs);
};
