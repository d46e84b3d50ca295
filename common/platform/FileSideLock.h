#pragma once

#include <QString>

#include <chrono>

// An exclusive lock beside a shared file ("<path>.lock"), held while the object lives, so the
// applications and the engine re-read and rewrite the file one at a time. The lock file is never
// reached through a link; made by the root engine in a user's folder, it stays the folder owner's.
// `locked()` is false when the lock file cannot be opened, or when another holder keeps it past
// `patience`: the lock file lies in a user's folder, and a user who holds it for ever must not
// hold a thread of the root engine with it.
class FileSideLock {
public:
    static constexpr std::chrono::milliseconds kPatience{10000};

    explicit FileSideLock(const QString &path, std::chrono::milliseconds patience = kPatience);
    ~FileSideLock();
    FileSideLock(const FileSideLock &) = delete;
    FileSideLock &operator=(const FileSideLock &) = delete;
    bool locked() const { return mFd >= 0; }

    // flock(LOCK_EX) on `fd`, given up after `patience`; false then (or on an error). Waiters take
    // turns: one that comes back for the lock at once queues behind one already waiting (when `fd`
    // is open for writing), so a busy writer cannot starve the others past their patience.
    static bool lockWithin(int fd, std::chrono::milliseconds patience);

private:
    int mFd = -1;
};
