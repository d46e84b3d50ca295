#pragma once

#include <QString>
#include <QVariantMap>

#include <sys/types.h>

#include <functional>
#include <optional>

// The multiple-computer state: a dictionary from account name to {"MultipleMacFolderName": this
// computer's folder in the account, "EnableMultipleMacBackupKey": "1" when that folder is in use,
// "LocalBackupPath": the local backup's volume}. Each profile keeps its own 0600 file
// ("ProfileMultiplePCStateFilePath", in the user's home), which the applications write; the
// machine-wide file ("MultiplePCStateFilePath") is the engine's and stays the fallback: an account
// without an entry in the profile's file takes the machine-wide entry. The engine reads a profile's
// file through its owner check (engine/foundation `ProfileComputerState`). Every reader and writer
// of either file goes through here.
class MultipleComputerState {
public:
    static inline const QString kFolderName = QStringLiteral("MultipleMacFolderName");
    static inline const QString kEnabled = QStringLiteral("EnableMultipleMacBackupKey");
    static inline const QString kLocalBackupPath = QStringLiteral("LocalBackupPath");
    static inline const QString kMachineWideKey = QStringLiteral("MultiplePCStateFilePath");
    static inline const QString kProfileKey = QStringLiteral("ProfileMultiplePCStateFilePath");

    explicit MultipleComputerState(QVariantMap root = {});

    // The machine-wide file; empty when the table has none.
    static QString machineWidePath();
    // The configured value of the profile's file ("~/..."); empty when the table has none.
    static QString configuredProfilePath();
    // The profile's file of this process's user (the applications and the monitor).
    static QString ownPath();
    // The file at `path` as this process reads it; empty when missing or no dictionary.
    static MultipleComputerState readFile(const QString &path);
    // Each account's entry of `own`, else of `machineWide`.
    static MultipleComputerState overlay(const MultipleComputerState &own, const MultipleComputerState &machineWide);
    // This process's user: its own file over the machine-wide one (`machineWide` as the caller's
    // path table names it).
    static MultipleComputerState readOwnOver(const QString &machineWide);
    static MultipleComputerState readOwn() { return readOwnOver(machineWidePath()); }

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

    // Re-reads the file under its side lock, lets `change` edit the account's entry and writes the
    // file whole with `mode`, never through a link, when `change` answers true. The entry starts as
    // the file's own, else as `seed` (the machine-wide entry the readers saw until now). Entries of
    // other accounts and the entry's other keys stay. A file that exists but holds no dictionary
    // is left alone. False when nothing was written.
    using Change = std::function<bool(QVariantMap &entry)>;
    static bool updateEntry(const QString &path, const QString &account, const Change &change,
                            const QVariantMap &seed = {}, mode_t mode = 0600);
    // This process's user's own file, seeded from the machine-wide entry.
    static bool updateOwnEntry(const QString &account, const Change &change);

private:
    QVariantMap mRoot;
};
