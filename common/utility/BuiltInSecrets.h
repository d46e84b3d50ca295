#pragma once

#include <QByteArray>
#include <QString>

// The fixed secrets the applications were built with. Each keeps its built-in value unless the
// machine-wide secrets file (configuration key "BuiltInSecretsFilePath", a root-owned property
// list) holds a replacement under the secret's name. Read afresh on every call; never logged.
class BuiltInSecrets {
public:
    static constexpr const char *kDatabaseKeyName = "DatabaseKey";

    // The key of the keyed local databases, as the bytes handed to SQLCipher.
    static QByteArray databaseKey();

    // The secret stored under name, else the built-in value.
    static QString value(const QString &name, const QString &builtIn);
};
