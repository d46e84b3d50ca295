#pragma once

#include <QString>

#include <memory>

#include <sys/types.h>

class QTemporaryDir;

// A finished listing journal taken for reading by a process that may not own its folder (the root
// engine reading what a user's windowed application wrote on the user's drive). The folder and the
// file are opened without following a link; the file must be a regular file with one name, owned
// by root or by the folder's owner, and is copied whole into a private folder, so SQLite only ever
// opens the copy and never a file swapped in after the checks. The original is removed through the
// same folder descriptor, and only while its name still holds the file that was copied.
class ListingJournalCopy {
public:
    // Larger journals are refused: the copy is made with the reader's rights and space.
    static constexpr qint64 kMaxBytes = qint64(1) << 30;

    ListingJournalCopy(const QString &folder, const QString &name);
    ~ListingJournalCopy();
    ListingJournalCopy(const ListingJournalCopy &) = delete;
    ListingJournalCopy &operator=(const ListingJournalCopy &) = delete;

    bool isValid() const { return mCopy != nullptr; }
    // Why the journal was not taken.
    QString error() const { return mError; }
    QString copyFolder() const;
    QString copyName() const;
    QString copyPath() const;
    // Unlinks the original journal; false when its name now holds another file or is gone.
    bool removeOriginal();

private:
    bool take(const QString &folder, const QString &name);

    QString mName;
    QString mError;
    int mFolderFd = -1;
    dev_t mDevice = 0;
    ino_t mInode = 0;
    std::unique_ptr<QTemporaryDir> mCopy;
};
