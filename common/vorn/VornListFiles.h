#pragma once

#include <QString>
#include <QStringList>

// The lists handed to the transfer engine by the application's operations: owner-only files
// (0600) in folders of this user closed to everybody else (0700, not a link), each run's under a
// unique name, removed by the operation after its run.
class VornListFiles {
public:
    VornListFiles() = delete;

    // Makes the folder private (0700) when it is missing and checks it; "" with the reason when
    // it is no private folder of ours.
    static QString privateFolder(const QString &folder, QString *error = nullptr);
    // Writes the lines joined by "\n" into a new file "<prefix>-XXXXXX" of the private folder;
    // its path, or "" with the reason.
    static QString writeUnique(const QString &folder, const QString &prefix, const QStringList &lines,
                               QString *error = nullptr);
    // Writes the lines into the file at the path, which must not exist yet (0600).
    static bool writeNew(const QString &path, const QStringList &lines, QString *error = nullptr);
    // A name the engine's one-per-line lists cannot carry: it holds CR, LF or NUL.
    static bool isUnlistable(const QString &name);
};
