#pragma once

#include <QByteArray>
#include <QString>

// The fixed secrets the program carries (the client identity's passphrase, the database key, the
// trust archive's password suffix and any later fixed key) live here and nowhere else in the code.
// An installation may replace them in a settings file named by "BuiltInSecretsFilePath": a
// property-list dictionary that counts only when it is a regular file owned by root or by the
// running user and writable by nobody else. Values are never logged; a refused file is logged by
// its path alone.
class BuiltInSecrets {
public:
    BuiltInSecrets() = delete;

    static constexpr const char *kDatabaseKeyName = "DatabaseKey";

    static QString clientIdentityPassphrase();
    // The key of the keyed local databases, as the bytes handed to SQLCipher.
    static QByteArray databaseKey();
    // The five characters that end the trust-information archive's password, the same in all three
    // applications.
    static QString trustArchivePasswordSuffix();
    // The 10 characters the transfer engine expects in front of a text it is asked to encode.
    static QString transferEngineStringPrefix();
    // The 16-character key that protects credentials inside the JSON calls to the account server;
    // the server holds the same key.
    static QString accountServerJsonKey();
    // The 16-character key of the values the web application server's console calls carry
    // protected (the console-groups call); the server holds the same key.
    static QString urlComponentKey();

    // The setting's value, else the built-in one. Read afresh on every call.
    static QString value(const QString &name, const QString &builtIn);
};
