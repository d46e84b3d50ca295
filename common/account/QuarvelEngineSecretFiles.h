#pragma once

#include "common/platform/SafeFile.h"

#include <QString>
#include <QStringList>

#include <optional>

// The files through which the transfer engine receives an account's password and private key:
// each secret is written, in the engine's encoded form, into an owner-only file (0600) inside an
// owner-only folder (0700) of its own, and only the file's path goes on the command line
// ("--password-file=", "--pvt-key="). The folder and its files are removed when the object goes,
// that is when the operation that ran the engines has ended.
//
// For a transfer engine that runs as a user, the files belong to that user (0400) and so does the
// folder (0500, nobody adds or renames anything in it); the parent, root's, becomes 0711 so the user
// passes through it without seeing the other runs' folders.
class QuarvelEngineSecretFiles {
public:
    // Makes the private folder inside `parentFolder`; isValid() tells whether that worked. With an
    // owner, the folder and the files are given to that user.
    explicit QuarvelEngineSecretFiles(const QString &parentFolder,
                                      const std::optional<SafeFile::Owner> &owner = std::nullopt);
    ~QuarvelEngineSecretFiles();
    QuarvelEngineSecretFiles(const QuarvelEngineSecretFiles &) = delete;
    QuarvelEngineSecretFiles &operator=(const QuarvelEngineSecretFiles &) = delete;

    bool isValid() const { return !mFolder.isEmpty(); }
    QString folder() const { return mFolder; }

    // "--password-file=<file>" for the encoded password, "--pvt-key=<file>" for the encoded key;
    // a null string when the file cannot be written.
    QString passwordFileArgument(const QString &encodedPassword);
    QString privateKeyArgument(const QString &encodedPrivateKey);
    // The session copy of an account's private key (as the caller read it for `user`): the file's
    // path, which the engine is given as "--pvt-key=<path>", or a null string when it cannot be
    // written. With no key the file is empty, so the engine says the key is missing.
    QString pvtKeySessionFileForUser(const QString &user, const QString &encodedPrivateKey);
    // "--utf8-cmd=<file>" for arguments that carry a secret of their own (a proxy's password),
    // written one per line; the engine reads them in that place of its command line.
    QString argumentsFileArgument(const QStringList &arguments);
    // Removes every file written and the folder.
    void remove();
    // Removes every secret folder that runs left in the parent (an engine that ended abruptly):
    // called once when the engine starts, before any run.
    static void sweep(const QString &parentFolder);

private:
    bool giveFolder();
    QString writeSecret(const QString &name, const QString &value);

    QString mFolder;
    QStringList mFiles;
    std::optional<SafeFile::Owner> mOwner;
};
