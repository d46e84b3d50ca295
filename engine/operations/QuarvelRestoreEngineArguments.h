#pragma once

#include "engine/operations/QuarvelEngineArgumentInputs.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The engine argument table of a restore, the sibling of QuarvelBackupEngineArguments: the same
// key vocabulary and value forms, but no target of its own (the engine pool forms each run's
// source from getUserAtServerArgument and the list) and a restore location in its place.
class QuarvelRestoreEngineArguments {
public:
    using Inputs = QuarvelEngineArgumentInputs;

    QuarvelRestoreEngineArguments() = delete;

    static QMap<QString, QString> restoreTable(const Inputs &inputs);
    // The table with the rsync-type account's plain port in place of its port argument.
    static QMap<QString, QString> withPlainRsyncPort(QMap<QString, QString> table);
    // "user@server::home": the lower-cased account name and the storage server.
    static QString userAtServer(const QuarvelUserData &user);
    // Where a restore puts its files: the chosen folder itself for storage accounts, the folder of
    // the computer (rsync-type accounts without one: of the account) inside it for the others.
    static QString restoreLocation(const QuarvelUserData &user, const QuarvelOperationDataModel &data);
};
