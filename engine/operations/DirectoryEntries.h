#pragma once

#include <QByteArray>
#include <QString>

#include <dirent.h>

#include <memory>

// The entries of one folder, read through the folder's descriptor: the folder walkers' shared
// Linux fast path. Nothing here follows a symbolic link: a folder is opened with O_NOFOLLOW, an
// entry's kind comes from readdir's d_type or from fstatat without following, and a sub-folder is
// opened relative to its parent's descriptor.
class DirectoryEntries {
public:
    struct Entry {
        QByteArray name; // as the file system holds it
        QString path;    // the prefix followed by the name
        bool isDirectory = false;
        bool kindKnown = true; // false when the kind could not be read (`error` says why)
        int error = 0;
    };

    // Opens the folder without following a link at its last component; -1 with errno set.
    static int openFolder(const QString &path);
    // The folder's path as the prefix of its entries' paths (with one trailing "/").
    static QString prefixOf(const QString &folder);

    // Takes over the descriptor, which is closed with this object.
    DirectoryEntries(int dirFd, QString prefix);
    ~DirectoryEntries();
    DirectoryEntries(const DirectoryEntries &) = delete;
    DirectoryEntries &operator=(const DirectoryEntries &) = delete;

    // False when the descriptor could not be read as a folder (error() says why).
    bool isOpen() const { return mDir != nullptr; }
    // The errno of a failed open or of the read that ended the entries; 0 at a plain end.
    int error() const { return mError; }
    const QString &prefix() const { return mPrefix; }

    // The next entry other than "." and ".."; false at the end of the folder or on a read error.
    bool next(Entry &entry);
    // Opens the entry's folder relative to this one, never through a link; -1 with errno set.
    int openChild(const Entry &entry) const;

private:
    struct Closer {
        void operator()(DIR *dir) const;
    };
    std::unique_ptr<DIR, Closer> mDir;
    int mFd = -1;
    int mError = 0;
    QString mPrefix;
};
