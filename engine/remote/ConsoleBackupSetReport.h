#pragma once

#include <QString>
#include <QVariantList>

// What the console shows of a profile's backup sets: the set as list text (one path a line, a
// folder with "/", CR LF) and the size entries {"path", "size", "count"} of every path, from the
// set's reference and size files in the profile's account folder. Everything is read with the
// profile's user's rights: the files and the paths are the user's.
class ConsoleBackupSetReport {
public:
    ConsoleBackupSetReport() = delete;

    // "OnlineBackupSet" for the online set, anything else for the local set.
    static QString backupsetChanges(const QString &setType, const QString &profile, const QString &account);
    static QVariantList sizeDetails(const QString &setType, const QString &profile, const QString &account,
                                    bool handleCurrentVolumePath);
    // A file of the account folder of the profile ("<home>/.local/share/Quarvel/<account>/<name>").
    static QString accountFile(const QString &profile, const QString &account, const QString &name);
    // A configured per-profile path filled with the home folder and the account (a "~" path takes
    // the account alone).
    static QString profilePath(const QString &key, const QString &profile, const QString &account);
};
