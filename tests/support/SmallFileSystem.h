#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A tmpfs of a given size mounted on a folder (made if missing) for the life of the object, for
// tests of what happens when a disk fills up. Mounting needs root. A watching child unmounts it
// when the test process ends, also by a crash.
class SmallFileSystem {
public:
    SmallFileSystem(const QString &folder, const QByteArray &size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return mMounted; }
    // Why the mount failed; empty when it worked.
    QString error() const { return mError; }

    // Fills the disk of `path` with that file, block by block to its last page, then gives `left`
    // bytes back.
    static bool fillLeaving(const QString &path, off_t left);

private:
    QByteArray mFolder;
    bool mMounted = false;
    int mWatch = -1; // the pipe end whose close tells the watching child to unmount
    pid_t mWatcher = -1;
    QString mError;
};
