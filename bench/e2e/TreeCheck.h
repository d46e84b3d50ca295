#pragma once

#include <QString>
#include <QStringList>

// A restored tree compared with its original, file by file and byte by byte.
struct TreeCheck {
    int compared = 0;
    QStringList missing;   // relative paths of the original that did not come back
    QStringList differing; // relative paths that came back with other contents
    QStringList extra;     // relative paths that came back but were never in the original
    bool ok() const { return missing.isEmpty() && differing.isEmpty() && extra.isEmpty(); }
    // One line for a note: counts and the first few names of each kind.
    QString summary() const;
};

TreeCheck compareTrees(const QString &original, const QString &restored);
