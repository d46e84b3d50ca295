#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The multiple-computer state of one profile ("MultiplePCStateFilePath"): the profile user's own
// 0600 file, a dictionary from account name to {"MultipleMacFolderName": this computer's folder in
// the account, "EnableMultipleMacBackupKey": "1" when that folder is in use, "LocalBackupPath": the
// local backup's volume}. The applications read and write their user's file; the engine reads a
// profile's file through its owner check (engine/foundation `ProfileComputerState`) and builds the
// same object from it. Every reader and writer of the file goes through here.
class MultipleComputerState {
public:
    static inline const QString kFolderName = QStringLiteral("MultipleMacFolderName");
    static inline const QString kEnabled = QStringLiteral("EnableMultipleMacBackupKey");
    static inline const QString kLocalBackupPath = QStringLiteral("LocalBackupPath");

    explicit MultipleComputerState(QVariantMap root = {});

    // The configured value: "~/..." for a file in the profile's home.
    static QString configuredPath();
    // The file of this process's user (the applications and the monitor).
    static QString ownPath();
    // The file at `path` as this process reads it; empty when missing or no dictionary.
    static MultipleComputerState readFile(const QString &path);
    static MultipleComputerState readOwn() { return readFile(ownPath()); }

    const QVariantMap &root() const { return mRoot; }
    QVariantMap entry(const QString &account) const;
    bool hasEntry(const QString &account) const { return mRoot.contains(account); }
    // "MultipleMacFolderName" as stored (a text); none when the entry has no such text.
    std::optional<QString> storedName(const QString &account) const;
    // The stored name, or `fallback` (the machine's name) when there is none.
    QString nameOr(const QString &account, const QString &fallback) const;
    // "EnableMultipleMacBackupKey" is "1".
    bool isEnabled(const QString &account) const;
    // The folder in use: the stored name when enabled and not empty, else empty.
    QString enabledFolder(const QString &account) const;

    // Re-reads the file under its side lock, lets `change` edit the account's entry (an empty one
    // when there is none) and writes the file whole, 0600, never through a link, when `change`
    // answers true. Entries of other accounts and the entry's other keys stay. A file that exists
    // but holds no dictionary is left alone. False when nothing was written.
    using Change = std::function<bool(QVariantMap &entry)>;
    static bool updateEntry(const QString &path, const QString &account, const Change &change);
    static bool updateOwnEntry(const QString &account, const Change &change)
    {
        return updateEntry(ownPath(), account, change);
    }

private:
    QVariantMap mRoot;
};
