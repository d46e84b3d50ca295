#pragma once

#include <QString>

// An exclusive lock beside a shared file ("<path>.lock"), held while the object lives, so the
// applications and the engine re-read and rewrite the file one at a time. The lock file is never
// reached through a link; made by the root engine in a user's folder, it stays the folder owner's.
// `locked()` is false when the lock file cannot be opened.
class FileSideLock {
public:
    explicit FileSideLock(const QString &path);
    ~FileSideLock();
    FileSideLock(const FileSideLock &) = delete;
    FileSideLock &operator=(const FileSideLock &) = delete;
    bool locked() const { return mFd >= 0; }

private:
    int mFd = -1;
};
