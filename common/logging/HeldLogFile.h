#pragma once

#include <QString>

#include <sys/types.h>

// Appends to one log file line after line without opening and closing it for each line. Each
// append first checks, without following links, that the path still names the file the held
// descriptor has open (the descriptor keeps that file's inode from being reused): a link put in
// its place, or the file moved, removed or replaced, is never written through the old
// descriptor; the append then goes through writeToFile as any other, which refuses a link and
// makes a missing file. Not thread-safe: its owner serialises the calls.
class HeldLogFile {
public:
    HeldLogFile() = default;
    ~HeldLogFile();
    HeldLogFile(const HeldLogFile &) = delete;
    HeldLogFile &operator=(const HeldLogFile &) = delete;

    // writeToFile(path, text) in effect: true when the text landed.
    bool append(const QString &path, const QString &text);
    // Lets the held file go (its owner moves on to another file, or moves this one away).
    void release();

private:
    bool holds(const QString &file) const;
    void hold(const QString &file);

    int mFd = -1;
    QString mFile;
    dev_t mDevice = 0;
    ino_t mInode = 0;
};
