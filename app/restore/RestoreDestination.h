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

    // What the folder is for: to be shown (nothing is made on the user's disk before a restore
    // needs it) or to receive a restore now (made, with its parents, when missing).
    enum class Use { Show, Restore };
    // The destination. An existing but empty or unreadable file is left as it is and the default
    // is used.
    QString resolve(Use use) const;

    // A folder the user picked: refused (with the alert text in *message) when it cannot be
    // written to; otherwise written to the file.
    bool choose(const QString &folder, QString *message = nullptr) const;

private:
    QString mUserFolder;
};
