#pragma once

#include "engine/operations/QuarvelEngineArgumentInputs.h"

#include <QMap>
#include <QString>

class QuarvelOperationDataModel;

// The engine argument table of a backup: every run of the operation's transfer engine gets these
// arguments, keyed by the fixed names of QuarvelEngineArgumentKeys (the executable under
// "MCluPath" and the account target under "MUserAtServer" are placed by the engine pool itself).
// The manager builds it anew whenever it asks and keeps the result as its opEngineArguments.
class QuarvelBackupEngineArguments {
public:
    using Inputs = QuarvelEngineArgumentInputs;
    // The secret arguments of the account; both empty for rsync-type accounts, whose password
    // reaches their rsync child through the environment alone.
    struct SecretArguments {
        QString privateKey;
        QString password;
    };

    QuarvelBackupEngineArguments() = delete;

    static QMap<QString, QString> backupTable(const Inputs &inputs);
    // "--bwlimit=" with the throttle file's value times 327.65, rounded up (0 for a missing or
    // unreadable file).
    static QString bandwidthLimitArgument(const QString &throttleFile);
    // The key of an option text; the table never names a key directly.
    static QString keyOf(const char *optionText);

    // Shared with the restore table.
    static SecretArguments secretArguments(const Inputs &inputs);
    // "--temp=" with the run's own temporary folder "Temp" inside the operation folder: the one
    // place of a run folder that belongs to the run's user, for the transfer engine's own files.
    static QString tempFolderArgument(const QString &operationFolder);
    // The entries of a run to or from a local device.
    static void insertLocalDeviceEntries(QMap<QString, QString> &entries, const QString &noAuth,
                                         const QuarvelOperationDataModel &data);
};
