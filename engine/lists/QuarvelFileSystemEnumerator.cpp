#include "engine/lists/QuarvelFileSystemEnumerator.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/DirectoryEntries.h"
#include "engine/operations/FileEnumerationSettings.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"

#include <QFile>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kTrashes = QStringLiteral("/.Trashes");
const QString kTrash = QStringLiteral("/.Trash");
const QString kTrashesFolder = QStringLiteral("/.Trashes/");
const QString kTrashFolder = QStringLiteral("/.Trash/");

void interactiveTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

void dedupTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}

QString enumError(const QString &path, int error)
{
    return QStringLiteral("Enum error  %1").arg(path + QStringLiteral(": ") + SystemErrorText::of(error));
}

// The privacy refusal of macOS ("Operation not permitted") is a refused open here.
bool isPermissionDenied(int error)
{
    return error == EACCES || error == EPERM;
}
} // namespace

QuarvelFileSystemEnumerator::QuarvelFileSystemEnumerator() = default;
QuarvelFileSystemEnumerator::~QuarvelFileSystemEnumerator() = default;

QStringList QuarvelFileSystemEnumerator::excludeFileSet() const
{
    QMutexLocker lock(&mLock);
    return mExcludeFileSet;
}

QStringList QuarvelFileSystemEnumerator::permissionDeniedFolders() const
{
    QMutexLocker lock(&mLock);
    return mPermissionDeniedFolders;
}

void QuarvelFileSystemEnumerator::addPermissionDenied(const QString &path)
{
    QMutexLocker lock(&mLock);
    mPermissionDeniedFolders.append(path);
}

void QuarvelFileSystemEnumerator::clearData()
{
    QMutexLocker lock(&mLock);
    mPermissionDeniedFolders.clear();
}

void QuarvelFileSystemEnumerator::walkAsUserOfProfile(const QString &profile)
{
    mWalker = UserFileIdentity::userOfProfile(profile);
}

void QuarvelFileSystemEnumerator::asWalker(const std::function<void()> &call) const
{
    if (!mWalker) {
        call();
        return;
    }
    UserFileIdentity::run(*mWalker, [&] {
        call();
        return true;
    });
}

void QuarvelFileSystemEnumerator::pause(double seconds) const
{
    FileEnumerationSettings::pause(seconds, mPauseHandler);
}

bool QuarvelFileSystemEnumerator::isAlias(const QString &path)
{
    (void)path;
    return false;
}

void QuarvelFileSystemEnumerator::initializeEnumeration()
{
    interactiveTrace(QStringLiteral("Initialize Enumeration "));
    {
        QMutexLocker lock(&mLock);
        mPermissionDeniedFolders.clear();
    }
    mShouldStopEnumeration = false;
    mVolumesRoot = SystemLocations::volumesRoot();

    const FileEnumerationSettings settings = FileEnumerationSettings::load();
    mSleepForFileEnum = settings.fileDelay;
    mSleepForFolderEnum = settings.folderDelay;
    mFileCount = settings.fileMultiple;
    mFileMultiplesInSubFolder = settings.fileMultiplesWithinSubFolder;
}

void QuarvelFileSystemEnumerator::stopEnumeration()
{
    mShouldStopEnumeration = true;
    interactiveTrace(QStringLiteral("Enumeration Stopped "));
}

void QuarvelFileSystemEnumerator::completeEnumeration()
{
    interactiveTrace(QStringLiteral("Enumeration Completed "));
    if (mDelegate)
        mDelegate->didEndEnumeration();
}

void QuarvelFileSystemEnumerator::enumerateSet(const QStringList &items)
{
    initializeEnumeration();
    fileSystemEnumeratorProtocol *delegate = mDelegate;
    if (!delegate) {
        completeEnumeration();
        return;
    }
    for (const QString &item : items) {
        mParentFolderPath = item;
        mIsRootVolume = item == QLatin1String("/");
        mIsBackupSetPath = true;
        mFolderSize = 0;
        mFolderCount = 0;
        delegate->resetFileSizeCount();
        if (stopped()) {
            completeEnumeration();
            return;
        }
        if (isAlias(item)) {
            delegate->writeSizeInPlist(item);
            continue;
        }
        // The item itself is looked at without following a link: a link in the set is a file.
        struct stat st {};
        bool found = false;
        int error = ENOENT;
        if (!item.isEmpty())
            asWalker([&] {
                found = ::lstat(QFile::encodeName(item).constData(), &st) == 0;
                error = errno;
            });
        if (!found && isPermissionDenied(error)) {
            // The user cannot reach it: named as a folder the user cannot read, never dropped as missing.
            if (!delegate->shouldExcludeFromEnumerationForFolder(item))
                addPermissionDenied(item);
        } else if (!found) {
            delegate->backupsetFileFolderDoesNotExistDuringEnumeration(item);
        } else if (!S_ISDIR(st.st_mode)) {
            if (!delegate->shouldExcludeFromEnumerationForFolder(item)) {
                delegate->didConsiderBackupsetContentFileForBackup(item);
                delegate->didFoundFile(item);
            }
        } else if (!delegate->shouldExcludeFromEnumerationForFolder(item)) {
            enumerateFolder(item);
        }
        delegate->didCalculateSizeofFolder(QVariantMap{{item, quint64(0)}});
        if (stopped()) {
            completeEnumeration();
            return;
        }
        delegate->writeSizeInPlist(item);
    }
    completeEnumeration();
}

quint64 QuarvelFileSystemEnumerator::enumerateFolder(const QString &path)
{
    int fd = -1;
    int error = 0;
    asWalker([&] {
        fd = DirectoryEntries::openFolder(path);
        error = errno;
    });
    if (fd < 0) {
        if (isPermissionDenied(error))
            addPermissionDenied(path);
        return 0;
    }
    DirectoryEntries folder(fd, DirectoryEntries::prefixOf(path));
    qint64 entryCount = 0;
    walk(folder, entryCount);
    return 0;
}

// Depth first, a folder's entries before its next sibling, one descriptor open per level.
void QuarvelFileSystemEnumerator::walk(DirectoryEntries &folder, qint64 &entryCount)
{
    if (!folder.isOpen()) {
        if (isPermissionDenied(folder.error())) {
            QString path = folder.prefix();
            path.chop(1);
            addPermissionDenied(path);
        }
        return;
    }
    fileSystemEnumeratorProtocol &delegate = *mDelegate;
    DirectoryEntries::Entry entry;
    bool holdsAnything = false;
    for (;;) {
        bool more = false;
        asWalker([&] { more = folder.next(entry); });
        if (!more)
            break;
        if (stopped())
            return;
        holdsAnything = true;
        const QString &path = entry.path;
        bool descend = false;
        if (!entry.kindKnown) {
            dedupTrace(enumError(path, entry.error));
        } else if (!entry.isDirectory) {
            if (path.contains(kTrashes) || path.contains(kTrash) ||
                !path.startsWith(mParentFolderPath, Qt::CaseInsensitive)) {
            } else if (mIsRootVolume && path.startsWith(mVolumesRoot)) {
                dedupTrace(QStringLiteral(" skip others volumes , volume name -  %1").arg(path));
            } else if (!delegate.shouldExcludeFromEnumerationForFolder(path)) {
                delegate.didFoundFile(path);
            }
        } else {
            if (mFileMultiplesInSubFolder)
                entryCount = 0;
            if (delegate.shouldExcludeFromEnumerationForFolder(path)) {
            } else if (mIsRootVolume && path.startsWith(mVolumesRoot)) {
                dedupTrace(QStringLiteral(" skip others volumes files, file name -  %1").arg(path));
            } else {
                descend = !path.contains(kTrashesFolder) && !path.contains(kTrashFolder) &&
                          path.startsWith(mParentFolderPath, Qt::CaseInsensitive);
            }
            pause(mSleepForFolderEnum);
        }
        ++entryCount;
        if (entryCount % mFileCount == 0)
            pause(mSleepForFileEnum);
        if (!descend)
            continue;
        int childFd = -1;
        int error = 0;
        asWalker([&] {
            childFd = folder.openChild(entry);
            error = errno;
        });
        if (childFd < 0) {
            if (isPermissionDenied(error))
                addPermissionDenied(path);
            continue;
        }
        DirectoryEntries child(childFd, path + QLatin1Char('/'));
        walk(child, entryCount);
        if (stopped())
            return;
    }
    // A folder that fails part-way is given up like one that cannot be opened.
    if (folder.error() != 0 && !isPermissionDenied(folder.error())) {
        dedupTrace(enumError(folder.prefix(), folder.error()));
    } else if (!holdsAnything && folder.error() == 0) {
        QString path = folder.prefix();
        path.chop(1);
        if (!path.isEmpty())
            delegate.didFoundEmptyFolder(path);
    }
}
