#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// Backup-set changes that add and take out paths rather than replace the set: the flagged path
// lists of propagated items (one "path\flag" a line, "1" adds and "0" takes out) and the console's
// change sets (path records with "chk"), merged into the profile's set, and the answer the console
// expects for a change set: the resulting set with the figures known for each path ("Scanning..."
// for a new one). Paths the profile's user cannot read are left out, as in a replacement.
class ConsoleBackupSetMerge {
public:
    ConsoleBackupSetMerge() = delete;

    // A home-folder name of the set ("defaultbackupset" or "localbackupset").
    static bool isPartOfDefaultBackupSet(const QString &setName, const QString &path);
    // A path whose first component carries ":" is taken under the profile's home, without ":".
    static QString macroDefinedForPath(const QString &path, const QString &profile);
    // The entries inside the folder (the prefix is the folder's path and "/").
    static QStringList isPathParentOfAnyPaths(const QString &prefix, const QStringList &paths);
    // The first entry that holds the path; empty when none does.
    static QString isPathChildOfAnyPaths(const QString &path, const QStringList &paths);
    // The profile's current set ("OnlineBackupSet" or "LocalBackupSet"), read as its user.
    static QStringList currentBackupset(const QString &setType, const QString &profile,
                                        const QString &account);
    // Two whole lists as one set: a listed path inside another listed path gives way to the first
    // of those (in list order), whether or not either exists here; with "/" listed, only "/" and
    // the topmost listed paths below the volumes root stay. No repeats, in no particular order.
    static QStringList filterBackupset(const QStringList &first, const QStringList &second);
    // The merge: a non-zero flag adds (a folder takes the place of the entries inside it; a path
    // inside an entry changes nothing), a zero flag takes an entry out. No repeats.
    static QStringList addToBackupset(const QMap<QString, QString> &flagged, const QStringList &existing);
    // The lines of a flagged text, resolved to absolute paths (a later line for a path wins).
    static QMap<QString, QString> flaggedPaths(const QString &text, const QString &setType, const QString &profile,
                                               bool fromParentAccount);

    // Merges a flagged text into the set and writes it with its size files.
    static void updateBackupsetFromPropagation(const QString &text, const QString &setType, const QString &profile,
                                               const QString &account, bool fromParentAccount = false);

    // A console path as a local one: a home-folder name of the set under the profile's home, a
    // macro path expanded, anything else from "/"; empty for a network drive's path in the online
    // set ("defaultbackupset") or an empty path. The caller refreshes the network drives first.
    static QString localPathOf(const QString &consolePath, const QString &channelType, const QString &profile);
    // A console change set applied to the set: the resulting set's entries (nothing is written).
    static QVariantList appendToExistingBackupset(const QVariant &changeSet, const QString &setType,
                                                  const QString &channelType, const QString &profile, const QString &account);
    // The set's entries {"path", "size", "count", "chk": "1"} from its size file.
    static QVariantList existingBackupSetWithCountAndSize(const QString &setType, const QString &profile,
                                                          const QString &account);
    // Current entries still in the new set, in their order, then {"path", "size": "Scanning...",
    // "count": ""} for each new path.
    static QVariantList finalBackupSet(const QStringList &newSet, const QVariantList &existing);
};
