#pragma once

#include <QString>

// Path normalisation as the original's "standardised path": "~" and "~user" expanded,
// "." and empty components and a trailing "/" removed, ".." resolved for absolute paths.
class StandardPath {
public:
    static QString expandTilde(const QString &path);
    static QString standardize(const QString &path);
    // The home folder of the calling process ($HOME, else the account database); null, never "/".
    static QString homeDirectory();
    // The home folder of a named account from the account database (MachineAccounts), or null.
    static QString homeDirectoryForUser(const QString &user);
};
