#pragma once

#include <QMap>
#include <QString>

#include <functional>

class QuarvelEngineSecretFiles;
class QuarvelOperationDataModel;
class QuarvelUserData;

// The engine argument table of a backup: every run of the operation's transfer engine gets these
// arguments, keyed by the fixed names of QuarvelEngineArgumentKeys (the executable under
// "MCluPath" and the account target under "MUserAtServer" are placed by the engine pool itself).
// The manager builds it anew whenever it asks and keeps the result as its opEngineArguments.
class QuarvelBackupEngineArguments {
public:
    struct Inputs {
        const QuarvelUserData *user = nullptr;
        const QuarvelOperationDataModel *data = nullptr;
        // The operation folder, ending in "/".
        QString operationFolder;
        QString throttleFile;
        // "--proxy=" when no proxy is set (ProxyController::proxyArgument).
        QString proxyArgument;
        // The account type of the user registry (asked only for a continuous backup).
        std::function<int(const QString &user)> typeOfUser;
        // Where the encoded password and private key are written for "--password-file=" and
        // "--pvt-key="; without it those arguments are left out.
        QuarvelEngineSecretFiles *secrets = nullptr;
    };

    QuarvelBackupEngineArguments() = delete;

    static QMap<QString, QString> backupTable(const Inputs &inputs);
    // "--bwlimit=" with the throttle file's value times 327.65, rounded up (0 for a missing or
    // unreadable file).
    static QString bandwidthLimitArgument(const QString &throttleFile);
    // The key of an option text; the table never names a key directly.
    static QString keyOf(const char *optionText);
};
