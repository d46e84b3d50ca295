#pragma once

#include <QString>
#include <QStringList>

// The files through which the transfer engine receives an account's password and private key:
// each secret is written, in the engine's encoded form, into an owner-only file (0600) inside an
// owner-only folder (0700) of its own, and only the file's path goes on the command line
// ("--password-file=", "--pvt-key="). The folder and its files are removed when the object goes,
// that is when the operation that ran the engines has ended.
class QuarvelEngineSecretFiles {
public:
    // Makes the private folder inside `parentFolder`; isValid() tells whether that worked.
    explicit QuarvelEngineSecretFiles(const QString &parentFolder);
    ~QuarvelEngineSecretFiles();
    QuarvelEngineSecretFiles(const QuarvelEngineSecretFiles &) = delete;
    QuarvelEngineSecretFiles &operator=(const QuarvelEngineSecretFiles &) = delete;

    bool isValid() const { return !mFolder.isEmpty(); }
    QString folder() const { return mFolder; }

    // "--password-file=<file>" for the encoded password, "--pvt-key=<file>" for the encoded key;
    // a null string when the file cannot be written.
    QString passwordFileArgument(const QString &encodedPassword);
    QString privateKeyArgument(const QString &encodedPrivateKey);
    // "--utf8-cmd=<file>" for arguments that carry a secret of their own (a proxy's password),
    // written one per line; the engine reads them in that place of its command line.
    QString argumentsFileArgument(const QStringList &arguments);
    // Removes every file written and the folder.
    void remove();

private:
    QString writeSecret(const QString &name, const QString &value);

    QString mFolder;
    QStringList mFiles;
};
