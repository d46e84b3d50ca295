#pragma once

#include "common/platform/ApplicationFileCodes.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

// The windowed application's numbered files and folders (numbers 0-128): each number names a
// configuration key whose value becomes a path, filled with the signed-in account's name or a
// chosen drive. The engine numbers the same keys differently (its own catalogue); only the key
// names are shared between applications.
class QVSupportFileManager {
public:
    static QVSupportFileManager *idFileManager();

    QVSupportFileManager(const QVSupportFileManager &) = delete;
    QVSupportFileManager &operator=(const QVSupportFileManager &) = delete;

    // "" for numbers without a key (96, 97) and outside 0-128.
    QString pathForApplicationFile(int number) const;

    // A null name changes nothing.
    void setQuarvelUserName(const QString &name);
    QString quarvelUserName() const;
    void setUserName(const QString &name);

    // `isChanged` (may be null) tells whether the drive differs from the one kept before.
    void setDestinationDrive(const QString &drive, bool *isChanged);
    QString destinationDrive() const;
    void setLocalRestoreDestinationDrive(const QString &drive, bool *isChanged);
    QString restoreDestinationDrive() const;

    // The value stored under the key in the last sign-in details (number 52); "" when the file
    // or the value is missing.
    QVariant loginDetailForKey(const QString &key) const;

    // The transfer engine's arguments for one of the windowed application's operations (types
    // 0-28; any other type gives the common head alone), from the signed-in account record and
    // the call's details. The password and the private key never appear on the command line:
    // "--password-file=" and "--pvt-key=" name owner-only files holding them
    // (QVSupportFileManagerArguments.cpp). `isRetry` changes nothing. The caller passes the list to
    // removeSecretFiles after the run.
    QStringList getArgumentsForOperationType(int type, bool isRetry, const QVariantMap &details,
                                             bool shouldAddPrivateKeyArg) const;
    // The device re-index's own part of type 3, for the account named here rather than the
    // signed-in one: the program ("cluPath"), "--drovikdb-recreate", "--user=" (lower case),
    // "--portable-dest=", "--o=" and "--e=" when the details give "output" and "error" (a run read
    // through its pipes gives neither) and, for a dedup account, "--server-root=". The run reads a
    // local device only, so a caller without the account's secrets needs no head.
    static QStringList reindexArguments(const QString &userName, const QVariantMap &details, bool dedup);
    // Removes the secret files that an argument list names (only files in the secrets folder).
    static void removeSecretFiles(const QStringList &arguments);
    // Writes the arguments, one per line, into a new owner-only file of the secrets folder, for a
    // run whose arguments carry a secret (a proxy's credentials) in "--utf8-cmd=" form; "" when it
    // could not be written.
    static QString writeSecretArgumentsFile(const QStringList &arguments);
    // The owner-only folder of the secret files ("EngineSecretFolderPath").
    static QString secretFolderPath();

private:
    QVSupportFileManager() = default;

    // The main thread writes the names and drives while worker threads build paths.
    mutable std::mutex mMutex;
    QString gQuarvelUserName = QStringLiteral("");
    QString guserName = QStringLiteral("");
    QString gDestinationDrive = QStringLiteral("");
    QString gLocalRestoreDestinationDrive = QStringLiteral("");
};
