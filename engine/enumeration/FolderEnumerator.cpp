#include "engine/enumeration/FolderEnumerator.h"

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

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kCatalogueChildrenPerPause = 100;

const QString kTrashes = QStringLiteral("/.Trashes");
const QString kTrash = QStringLiteral("/.Trash");
const QString kTrashesFolder = QStringLiteral("/.Trashes/");
const QString kTrashFolder = QStringLiteral("/.Trash/");

void dedupTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}

QString errnoText(int error)
{
    return SystemErrorText::of(error);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Closes the folder stream, and with it its descriptor, on every way out.
struct DirCloser {
    void operator()(DIR *dir) const
    {
        if (dir)
            ::closedir(dir);
    }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QString childPath(const QString &base, const char *name)
{
    return base + QFile::decodeName(name);
}

// The folder's path as the prefix of its entries' paths.
QString asPrefix(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
} // namespace

struct FolderEnumerator::WalkState {
    QString volumesRoot;
    qint64 entryCounter = 0;
    bool stopped = false;
};

FolderEnumerator::FolderEnumerator()
{
    const FileEnumerationSettings settings = FileEnumerationSettings::load();
    mSleepForFileEnum = settings.fileDelay;
    mSleepForFolderEnum = settings.folderDelay;
    mFileCount = settings.fileMultiple;
    mFileMultiplesInSubFolder = settings.fileMultiplesWithinSubFolder;
}

void FolderEnumerator::setDelegate(folderEnumeratorDelegateProtocol *delegate)
{
    mDelegate = delegate;
}

folderEnumeratorDelegateProtocol *FolderEnumerator::delegate() const
{
    return mDelegate;
}

void FolderEnumerator::shouldEnumerateFolder(bool value)
{
    mEnumerateFolder.store(value);
}

void FolderEnumerator::walkAsUserOfProfile(const QString &profile)
{
    mWalker = UserFileIdentity::userOfProfile(profile);
}

bool FolderEnumerator::asWalker(const std::function<void()> &call) const
{
    if (!mWalker) {
        call();
        return true;
    }
    return UserFileIdentity::run(*mWalker, [&] {
        call();
        return true;
    });
}

double FolderEnumerator::sleepForFileEnum() const
{
    return mSleepForFileEnum.load();
}

void FolderEnumerator::setSleepForFileEnum(double seconds)
{
    mSleepForFileEnum.store(seconds);
}

double FolderEnumerator::sleepForFolderEnum() const
{
    return mSleepForFolderEnum.load();
}

void FolderEnumerator::setSleepForFolderEnum(double seconds)
{
    mSleepForFolderEnum.store(seconds);
}

void FolderEnumerator::setSleepForCatalogueEnum(double seconds)
{
    mSleepForCatalogueEnum.store(seconds);
}

void FolderEnumerator::setPauseHandler(std::function<void(double)> handler)
{
    mPauseHandler = std::move(handler);
}

void FolderEnumerator::pause(double seconds) const
{
    FileEnumerationSettings::pause(seconds, mPauseHandler);
}

bool FolderEnumerator::isAlias(const QString &path)
{
    // Linux has no alias files.
    (void)path;
    return false;
}

void FolderEnumerator::stopEnumeration()
{
    mEnumerateFolder.store(false);
    {
        QMutexLocker lock(&mListsMutex);
        mFileList.clear();
        mPermissionDeniedFolders.clear();
    }
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Enumeration Stopped in FolderEnumerator"), true);
}

void FolderEnumerator::clearData()
{
    QMutexLocker lock(&mListsMutex);
    mFileList.clear();
    mPermissionDeniedFolders.clear();
}

QMap<QString, quint64> FolderEnumerator::fileListWithSize() const
{
    QMutexLocker lock(&mListsMutex);
    return mFileList;
}

QStringList FolderEnumerator::permissionDeniedFolders() const
{
    QMutexLocker lock(&mListsMutex);
    return mPermissionDeniedFolders;
}

void FolderEnumerator::addPermissionDenied(const QString &path)
{
    QMutexLocker lock(&mListsMutex);
    // A stop empties the lists; the entry in hand when it came must not refill them.
    if (going())
        mPermissionDeniedFolders.append(path);
}

void FolderEnumerator::addFileSize(const QString &path, quint64 size)
{
    QMutexLocker lock(&mListsMutex);
    if (going())
        mFileList.insert(path, size);
}

// ---------------------------------------------------------------------------------------------
// Enumeration walk

void FolderEnumerator::getFolderSizeForDedup(const QStringList &items)
{
    folderEnumeratorDelegateProtocol fallback;
    folderEnumeratorDelegateProtocol &delegate = mDelegate ? *mDelegate : fallback;
    for (const QString &item : items) {
        mParentFolderPAth = item;
        mIsRootVolume = item == QLatin1String("/");
        mFolderSize = 0;
        mFolderCount = 0;
        delegate.resetFileSizeCount();
        if (!going()) {
            delegate.didEndCalculation();
            return;
        }
        if (isAlias(item)) {
            delegate.writeSizeInPlist(item);
            continue;
        }
        // The item itself is looked at without following a link: a link in the set is a file.
        struct stat st {};
        bool found = false;
        int error = ENOENT;
        if (!item.isEmpty())
            asWalker([&] {
                found = ::lstat(encoded(item).constData(), &st) == 0;
                error = errno;
            });
        if (!found && (error == EACCES || error == EPERM)) {
            // An item the user cannot reach goes on as a file: the transfer engine, the user's too,
            // reports it failed rather than it being dropped as missing.
            if (!delegate.shouldExcludeFromEnumerationForFolder(item))
                delegate.didFoundFile(item);
        } else if (!found) {
            delegate.backupsetFileFolderDoesNotExistDuringEnumeration(item);
        } else if (!delegate.shouldExcludeFromEnumerationForFolder(item)) {
            if (S_ISDIR(st.st_mode))
                enumerateFolder(item);
            else
                delegate.didFoundFile(item);
        }
        delegate.didCalculateSizeofFolder(QVariantMap{{item, quint64(0)}});
        if (!going()) {
            delegate.didEndCalculation();
            return;
        }
        delegate.writeSizeInPlist(item);
    }
    delegate.didEndCalculation();
}

void FolderEnumerator::enumerateFolder(const QString &item)
{
    int fd = -1;
    int error = EPERM;
    asWalker([&] {
        fd = ::open(encoded(item).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = errno;
    });
    if (fd < 0) {
        if (error == EACCES || error == EPERM)
            addPermissionDenied(item);
        else
            dedupTrace(QStringLiteral("Enum error  %1").arg(item + QStringLiteral(": ") + errnoText(error)));
        return;
    }
    WalkState state;
    state.volumesRoot = SystemLocations::volumesRoot();
    walkDirectory(fd, asPrefix(item), state, !item.endsWith(QLatin1Char('/')));
}

// Depth first, each folder's entries before its next sibling, as the directory enumerator gave
// them; one descriptor per level is open.
void FolderEnumerator::walkDirectory(int dirFd, const QString &prefix, WalkState &state, bool folderPassed)
{
    DirectoryEntries dir(dirFd, prefix);
    if (!dir.isOpen()) {
        dedupTrace(
            QStringLiteral("Enum error  %1").arg(prefix + QStringLiteral(": ") + errnoText(dir.error())));
        return;
    }
    folderEnumeratorDelegateProtocol fallback;
    folderEnumeratorDelegateProtocol &delegate = mDelegate ? *mDelegate : fallback;
    DirectoryEntries::Entry entry;
    bool holdsAnything = false;
    const bool statFiles = delegate.wantsFileStat();
    for (;;) {
        if (!going()) {
            state.stopped = true;
            return;
        }
        bool more = false;
        struct stat st {};
        bool looked = false;
        asWalker([&] {
            more = dir.next(entry);
            looked = statFiles && more && entry.kindKnown && !entry.isDirectory &&
                     ::fstatat(dirFd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        });
        if (!more) {
            if (dir.error() != 0) {
                dedupTrace(QStringLiteral("Enum error  %1")
                               .arg(prefix + QStringLiteral(": ") + errnoText(dir.error())));
            } else if (!holdsAnything && prefix.size() > 1) {
                // A folder whose entries were all left out is not empty and is not reported.
                delegate.didFoundEmptyFolder(prefix.chopped(1));
            }
            return;
        }
        holdsAnything = true;
        const QString &path = entry.path;
        if (!entry.kindKnown) {
            dedupTrace(
                QStringLiteral("Enum error  %1").arg(path + QStringLiteral(": ") + errnoText(entry.error)));
            onEnumeratedEntry(state);
            continue;
        }

        // Built from the item's own path, so the entry always lies under it; the comparison only
        // guards against a caller's item that is spelt differently from its entries.
        const bool underItem = path.startsWith(mParentFolderPAth, Qt::CaseInsensitive);
        bool descend = false;
        const auto excluded = [&](const struct stat *known) {
            return folderPassed ? delegate.shouldExcludeEntryOfPassedFolder(path, entry.isDirectory, known)
                                : delegate.shouldExcludeFromEnumerationForFolder(path);
        };
        if (!entry.isDirectory) {
            // Links, sockets and the like are files here: the delegate decides about them.
            if (path.contains(kTrashes) || path.contains(kTrash) || !underItem) {
            } else if (mIsRootVolume && path.startsWith(state.volumesRoot)) {
                dedupTrace(QStringLiteral(" skip others volumes , volume name -  %1").arg(path));
            } else if (!excluded(looked ? &st : nullptr)) {
                if (looked)
                    delegate.didFoundFileWithStat(path, st);
                else
                    delegate.didFoundFile(path);
            }
        } else {
            if (mFileMultiplesInSubFolder)
                state.entryCounter = 0;
            if (excluded(nullptr)) {
            } else if (mIsRootVolume && path.startsWith(state.volumesRoot)) {
                dedupTrace(QStringLiteral("skip others volumes files, file name -  %1").arg(path));
            } else {
                descend = !path.contains(kTrashesFolder) && !path.contains(kTrashFolder) && underItem;
            }
            pause(mSleepForFolderEnum.load(std::memory_order_relaxed));
        }
        onEnumeratedEntry(state);

        if (!descend)
            continue;
        int childFd = -1;
        int error = EPERM;
        asWalker([&] {
            childFd = dir.openChild(entry);
            error = errno;
        });
        if (childFd < 0) {
            if (error == EACCES || error == EPERM)
                addPermissionDenied(path);
            else
                dedupTrace(
                    QStringLiteral("Enum error  %1").arg(path + QStringLiteral(": ") + errnoText(error)));
            continue;
        }
        walkDirectory(childFd, path + QLatin1Char('/'), state, true);
        if (state.stopped)
            return;
    }
}

void FolderEnumerator::onEnumeratedEntry(WalkState &state)
{
    ++state.entryCounter;
    if (state.entryCounter % mFileCount == 0)
        pause(mSleepForFileEnum.load(std::memory_order_relaxed));
}

// ---------------------------------------------------------------------------------------------
// Size walk

void FolderEnumerator::getFolderSize(const QStringList &items)
{
    folderEnumeratorDelegateProtocol fallback;
    folderEnumeratorDelegateProtocol &delegate = mDelegate ? *mDelegate : fallback;
    for (const QString &item : items) {
        mFolderSize = 0;
        mFolderCount = 0;
        if (!going()) {
            delegate.didEndCalculation();
            return;
        }
        if (isAlias(item))
            continue;
        quint64 size = 0;
        struct stat st {};
        bool exists = false;
        int error = ENOENT;
        if (!item.isEmpty())
            asWalker([&] {
                exists = ::lstat(encoded(item).constData(), &st) == 0;
                error = errno;
            });
        // An item the user cannot reach counts as a file of unknown size, as in the enumeration walk.
        if (!exists && (error == EACCES || error == EPERM)) {
            exists = true;
            st = {};
            st.st_mode = S_IFREG;
        }
        if (exists && S_ISDIR(st.st_mode)) {
            if (!delegate.shouldExcludeFromEnumerationForFolder(item))
                size = fastFolderSizeAtFSRef(item);
        } else if (exists) {
            size = quint64(st.st_size);
            ++mFolderCount;
            mFolderSize += size;
            addFileSize(item, size);
            delegate.didFoundFile(item);
        } else {
            delegate.backupsetFileFolderDoesNotExistDuringEnumeration(item);
        }
        delegate.didCalculateSizeofFolder(QVariantMap{{item, size}});
        if (!going()) {
            delegate.didEndCalculation();
            return;
        }
    }
    delegate.didEndCalculation();
}

quint64 FolderEnumerator::fastFolderSizeAtFSRef(const QString &folder)
{
    if (folder.isEmpty() || !going())
        return 0;
    int fd = -1;
    asWalker([&] { fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0)
        return 0;
    return fastFolderSizeAt(fd, asPrefix(folder));
}

quint64 FolderEnumerator::fastFolderSizeAt(int dirFd, const QString &prefix)
{
    DirHandle dir(::fdopendir(dirFd));
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    folderEnumeratorDelegateProtocol fallback;
    folderEnumeratorDelegateProtocol &delegate = mDelegate ? *mDelegate : fallback;
    quint64 total = 0;
    qint64 counted = 0;
    while (going()) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry)
            break; // the end, or an error: what was counted so far stands
        if (isDotOrDotDot(entry->d_name))
            continue;
        struct stat st {};
        bool looked = false;
        asWalker([&] { looked = ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0; });
        if (!looked)
            continue;
        const QString path = childPath(prefix, entry->d_name);
        if (!S_ISDIR(st.st_mode)) {
            if (path.contains(kTrashesFolder) || path.contains(kTrashFolder))
                continue;
            const quint64 size = quint64(st.st_size);
            delegate.didFoundFile(path);
            total += size;
            mFolderSize += size;
            addFileSize(path, size);
            ++mFolderCount;
        } else {
            if (path.contains(kTrashes) || path.contains(kTrash))
                continue;
            int childFd = -1;
            asWalker([&] {
                childFd = ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
            if (childFd >= 0)
                total += fastFolderSizeAt(childFd, path + QLatin1Char('/'));
        }
        if (!going())
            break;
        // A rest after every hundred children of a level keeps a large walk from hogging the disk.
        if (counted > 0 && counted % kCatalogueChildrenPerPause == 0)
            pause(mSleepForCatalogueEnum.load(std::memory_order_relaxed));
        ++counted;
    }
    return total;
}
