#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class QuarvelEngineSecretFiles;

// The computer's name on an account as the console shows and changes it ("txt_mpc"): read from and
// stored in the profile's multiple-computer state (`ProfileComputerState`), and told to the storage service through a
// "--nick-update" run of the transfer engine as the profile's user.
class ConsoleComputerName {
public:
    ConsoleComputerName() = delete;

    // The stored name, else the machine's name.
    static QString mpcName(const QString &account, const QString &profile);
    // Stores a new name; false (nothing written) when it is the stored one already.
    static bool updateMPClient(const QString &name, const QString &account, const QString &profile);
    // The twelve arguments of the name update (secrets through the files of `secrets`); empty when
    // the account's login details are missing or a secret could not be written.
    static QStringList createNickUpdateArguments(const QString &account, const QString &profile, const QString &name,
                                                 QuarvelEngineSecretFiles &secrets);
    // Runs the name update and traces how it went; true when the engine answered without error.
    static bool invokeMPCNameUpdateCommand(const QString &name, const QString &account, const QString &profile);
};
