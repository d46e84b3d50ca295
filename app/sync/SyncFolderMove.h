#pragma once

#include <QString>

// Moves the sync folder: a rename, or across file systems a copy (links copied as links, never
// followed) after which the source is removed. Runs off the UI thread; the caller waits without
// blocking its event loop.
class SyncFolderMove {
public:
    // Empty on success, else the reason. A rename that failed for another reason than a move
    // across file systems leaves its system error number in `renameError` (0 otherwise).
    static QString move(const QString &from, const QString &to, int *renameError = nullptr);
    // Runs `move` on a worker thread while the caller's events keep flowing.
    static QString moveWithoutBlocking(const QString &from, const QString &to, int *renameError = nullptr);

private:
    static bool copyTree(const QString &from, const QString &to, QString *error);
};
