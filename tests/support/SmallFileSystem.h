#pragma once

#include <QByteArray>
#include <QString>

// A tmpfs of a given size mounted on a folder (made if missing) for the life of the object, for
// tests of what happens when a disk fills up. Mounting needs root.
class SmallFileSystem {
public:
    SmallFileSystem(const QString &folder, const QByteArray &size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return mMounted; }
    // Why the mount failed; empty when it worked.
    QString error() const { return mError; }

private:
    QByteArray mFolder;
    bool mMounted = false;
    QString mError;
};
