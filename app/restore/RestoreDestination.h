#pragma once

#include <QString>

// The folder restored items go to: the text of the account's "RestorePath" file when it holds
// one, else the configured default, which is then written to the file when there is none.
// The engine reads the same file.
class RestoreDestination {
public:
    // `userFolder` is the account's "UserFolder".
    explicit RestoreDestination(QString userFolder);

    QString filePath() const;
    // "DefaultRestoreLocation" with "~" expanded.
    static QString defaultDestination();

    // The destination to show, with its folder made when missing. An existing but empty or
    // unreadable file is left as it is and the default is used.
    QString resolve() const;

    // A folder the user picked: refused (with the alert text in *message) when it cannot be
    // written to; otherwise written to the file.
    bool choose(const QString &folder, QString *message = nullptr) const;

private:
    QString mUserFolder;
};
