#include "common/platform/KernelFileEvents.h"

#include "common/platform/FileEventRecords.h"
#include "common/platform/SystemErrorText.h"

#include <QFile>

#include <QFileInfo>

#include <filesystem>
#include <optional>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {


constexpr uint64_t kFanotifyMask = FAN_CREATE | FAN_DELETE | FAN_ATTRIB | FAN_CLOSE_WRITE | FAN_RENAME | FAN_ONDIR;
constexpr uint32_t kInotifyMask = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                  | IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_ONLYDIR;
// How long a move out of an inotify folder waits for its other half before it counts as leaving.
constexpr int kMovePairWaitMs = 20;
constexpr size_t kReadSize = 64 * 1024;

QByteArray fsidKey(const char *path)
{
    struct statfs fs{};
    if (statfs(path, &fs) != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(&fs.f_fsid), sizeof(fs.f_fsid));
}

QByteArray processName(int pid, QHash<int, QByteArray> &cache)
{
    if (pid <= 0)
        return {};
    const auto found = cache.constFind(pid);
    if (found != cache.constEnd())
        return found.value();
    QByteArray name;
    const int fd = ::open(QByteArray("/proc/" + QByteArray::number(pid) + "/comm").constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got > 0)
            name = QByteArray(buffer, int(got)).trimmed();
    }
    cache.insert(pid, name);
    return name;
}

QByteArray joinPath(const QByteArray &folder, const char *name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0)
        return folder;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

KernelFileEvents::KernelFileEvents(QStringList roots, Options options)
    : mRoots(std::move(roots)), mOptions(options)
{
}

KernelFileEvents::~KernelFileEvents()
{
    stop();
    if (mThread.joinable())
        mThread.join();
    for (int fd : {mKernelFd, mStopFd, mPipeRead, mPipeWrite})
        if (fd >= 0)
            ::close(fd);
    for (int fd : std::as_const(mMountFds))
        ::close(fd);
}

std::atomic<bool> KernelFileEvents::sFanotifyAllowed{true};
std::atomic<bool> KernelFileEvents::sReadingHeld{false};

bool KernelFileEvents::waitWhileHeld()
{
    while (sReadingHeld) {
        pollfd stop{mStopFd, POLLIN, 0};
        if (::poll(&stop, 1, 10) > 0 && (stop.revents & POLLIN))
            return false;
    }
    return true;
}

QString KernelFileEvents::error() const
{
    std::lock_guard lock(mTextLock);
    return mError;
}

QStringList KernelFileEvents::warnings() const
{
    std::lock_guard lock(mTextLock);
    return mWarnings;
}

void KernelFileEvents::addWarning(const QString &text)
{
    std::lock_guard lock(mTextLock);
    mWarnings << text;
}

bool KernelFileEvents::start()
{
    if (mThread.joinable())
        return false;
    int pipeFds[2];
    mStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mStopFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::lock_guard lock(mTextLock);
        mError = QStringLiteral("Cannot make the event pipe: %1").arg(SystemErrorText::of(errno));
        return false;
    }
    mPipeRead = pipeFds[0];
    mPipeWrite = pipeFds[1];
    // A full pipe must not hold the source thread past a stop: its writes wait in poll instead.
    ::fcntl(mPipeWrite, F_SETFL, ::fcntl(mPipeWrite, F_GETFL) | O_NONBLOCK);
    ::fcntl(mPipeWrite, F_SETPIPE_SZ, 1024 * 1024);

    if (sFanotifyAllowed && mOptions.recursive && openFanotify()) {
        mSource = Source::Fanotify;
        mThread = std::thread([this] { runFanotify(); });
        return true;
    }
    if (openInotify()) {
        mSource = Source::Inotify;
        mThread = std::thread([this] { runInotify(); });
        return true;
    }
    return false;
}

void KernelFileEvents::stop()
{
    if (mStopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(mStopFd, &one, sizeof one);
    }
}

bool KernelFileEvents::writeRecord(const QByteArray &record)
{
    const char *data = record.constData();
    qsizetype left = record.size();
    while (left > 0) {
        const ssize_t written = ::write(mPipeWrite, data, size_t(left));
        if (written > 0) {
            data += written;
            left -= written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN)
            return false;
        pollfd fds[2] = {{mPipeWrite, POLLOUT, 0}, {mStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents & POLLIN)
            return false;
    }
    return true;
}

// ---- fanotify --------------------------------------------------------------------------------

bool KernelFileEvents::openFanotify()
{
    const int fd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_UNLIMITED_QUEUE | FAN_CLOEXEC
                                       | FAN_NONBLOCK,
                                   O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (fd < 0) {
        addWarning(QStringLiteral("fanotify refused (%1); watching folders with inotify")
                       .arg(SystemErrorText::of(errno)));
        return false;
    }
    for (const QString &root : std::as_const(mRoots)) {
        const QByteArray path = QFile::encodeName(root);
        const QByteArray key = fsidKey(path.constData());
        if (key.isEmpty() || mMountFds.contains(key))
            continue;
        if (::fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kFanotifyMask, AT_FDCWD, path.constData()) != 0) {
            addWarning(QStringLiteral("fanotify refused a mark on %1 (%2); watching folders with inotify")
                           .arg(root, SystemErrorText::of(errno)));
            ::close(fd);
            for (int mountFd : std::as_const(mMountFds))
                ::close(mountFd);
            mMountFds.clear();
            return false;
        }
        // Handles are opened relative to a readable folder of the file system (not an O_PATH one).
        int mountFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (mountFd < 0)
            mountFd = ::open(QFile::encodeName(QFileInfo(root).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        mMountFds.insert(key, mountFd);
    }
    if (mMountFds.isEmpty()) {
        ::close(fd);
        std::lock_guard lock(mTextLock);
        mError = QStringLiteral("None of the watched folders exists");
        return false;
    }
    mKernelFd = fd;
    return true;
}

QByteArray KernelFileEvents::fanotifyPath(const void *info, int mountFd) const
{
    const auto *fid = static_cast<const fanotify_event_info_fid *>(info);
    auto *handle = reinterpret_cast<file_handle *>(const_cast<unsigned char *>(fid->handle));
    const char *name = reinterpret_cast<const char *>(handle->f_handle + handle->handle_bytes);
    const int dirFd = ::open_by_handle_at(mountFd, handle, O_PATH | O_CLOEXEC);
    if (dirFd < 0)
        return {}; // the folder is gone already
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    char target[PATH_MAX];
    const ssize_t got = ::readlink(link, target, sizeof target - 1);
    ::close(dirFd);
    if (got <= 0 || target[0] != '/')
        return {};
    return joinPath(QByteArray(target, int(got)), name);
}

void KernelFileEvents::runFanotify()
{
    std::vector<char> buffer(kReadSize);
    QHash<int, QByteArray> names;
    bool running = true;
    while (running && waitWhileHeld()) {
        pollfd fds[2] = {{mKernelFd, POLLIN, 0}, {mStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        const ssize_t got = ::read(mKernelFd, buffer.data(), buffer.size());
        if (got <= 0) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        names.clear();
        QByteArray out;
        const char *at = buffer.data();
        ssize_t left = got;
        // The kernel packs events by their lengths: one after an event with names in it need not
        // be aligned for the metadata's 64-bit mask, so each is copied out before it is read.
        while (left >= ssize_t(sizeof(fanotify_event_metadata))) {
            fanotify_event_metadata metadata;
            std::memcpy(&metadata, at, sizeof metadata);
            if (metadata.event_len < sizeof metadata || ssize_t(metadata.event_len) > left)
                break;
            const fanotify_event_metadata *event = &metadata;
            const char *record = at;
            at += metadata.event_len;
            left -= ssize_t(metadata.event_len);
            if (event->vers != FANOTIFY_METADATA_VERSION)
                break;
            if (event->mask & FAN_Q_OVERFLOW) {
                out += FileEventRecords::encodeDropped();
                continue;
            }
            QByteArray path, oldPath, newPath;
            const char *infoAt = record + event->metadata_len;
            const char *end = record + event->event_len;
            while (infoAt + sizeof(fanotify_event_info_header) <= end) {
                const auto *header = reinterpret_cast<const fanotify_event_info_header *>(infoAt);
                if (header->len < sizeof(fanotify_event_info_header) || infoAt + header->len > end)
                    break;
                if (header->len >= sizeof(fanotify_event_info_fid) + sizeof(file_handle)) {
                    const auto *fid = reinterpret_cast<const fanotify_event_info_fid *>(infoAt);
                    const int mountFd = mMountFds.value(
                        QByteArray(reinterpret_cast<const char *>(&fid->fsid), sizeof(fid->fsid)), -1);
                    if (mountFd >= 0) {
                        if (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME)
                            path = fanotifyPath(infoAt, mountFd);
                        else if (header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME)
                            oldPath = fanotifyPath(infoAt, mountFd);
                        else if (header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME)
                            newPath = fanotifyPath(infoAt, mountFd);
                    }
                }
                infoAt += header->len;
            }
            const int pid = event->pid;
            const QByteArray process = processName(pid, names);
            const auto add = [&](int32_t type, const QByteArray &p1, const QByteArray &p2 = {}) {
                if (!p1.isEmpty() || !p2.isEmpty())
                    out += FileEventRecords::encode(type, pid, p1, p2, process);
            };
            // One event may carry several kinds (the kernel merges them); they are given in the
            // order they can happen to one name.
            if (event->mask & FAN_RENAME)
                add(FileEventRecords::kRenamed, oldPath, newPath);
            if (event->mask & FAN_CREATE)
                add((event->mask & FAN_ONDIR) ? FileEventRecords::kFolderCreated : FileEventRecords::kCreated, path);
            if (event->mask & FAN_CLOSE_WRITE)
                add(FileEventRecords::kContentModified, path);
            if (event->mask & FAN_ATTRIB)
                add(FileEventRecords::kStatusChanged, path);
            if (event->mask & FAN_DELETE)
                add(FileEventRecords::kDeleted, path);
            if (event->fd >= 0)
                ::close(event->fd);
        }
        if (!out.isEmpty() && !writeRecord(out))
            running = false;
    }
    ::close(mPipeWrite);
    mPipeWrite = -1;
}

// ---- inotify ---------------------------------------------------------------------------------

bool KernelFileEvents::openInotify()
{
    mKernelFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mKernelFd < 0) {
        std::lock_guard lock(mTextLock);
        mError = QStringLiteral("inotify refused: %1").arg(SystemErrorText::of(errno));
        return false;
    }
    for (const QString &root : std::as_const(mRoots)) {
        const QByteArray path = QFile::encodeName(root);
        struct stat st{};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            addInotifyTree(path, false);
            addRootGuard(path);
        } else
            addInotifyWatch(QFile::encodeName(QFileInfo(root).absolutePath()));
    }
    if (mWatchPaths.isEmpty()) {
        ::close(mKernelFd);
        mKernelFd = -1;
        std::lock_guard lock(mTextLock);
        if (mError.isEmpty())
            mError = QStringLiteral("None of the watched folders exists");
        return false;
    }
    return true;
}

void KernelFileEvents::addInotifyWatch(const QByteArray &folder)
{
    const int wd = ::inotify_add_watch(mKernelFd, folder.constData(), kInotifyMask);
    if (wd >= 0) {
        mWatchPaths.insert(wd, folder);
        return;
    }
    if (errno == ENOSPC && !mWatchLimitReported) {
        mWatchLimitReported = true;
        QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
        const QByteArray value = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed() : QByteArray("?");
        addWarning(QStringLiteral("inotify watch limit reached (fs.inotify.max_user_watches is %1): changes below "
                                  "%2 and further folders are not seen")
                       .arg(QString::fromLatin1(value), QFile::decodeName(folder)));
    }
}

void KernelFileEvents::addInotifyTree(const QByteArray &folder, bool reportContents)
{
    if (!mOptions.recursive) {
        // Only the watched folders themselves, never a folder made or moved in below them.
        if (mRoots.contains(QFile::decodeName(folder)))
            addInotifyWatch(folder);
        return;
    }
    addInotifyWatch(folder);
    std::error_code failure;
    namespace fs = std::filesystem;
    QByteArray out;
    for (auto it = fs::recursive_directory_iterator(folder.toStdString(),
                                                    fs::directory_options::skip_permission_denied, failure);
         !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
        const bool folderEntry = it->is_directory(failure) && !it->is_symlink(failure);
        const QByteArray path = QByteArray::fromStdString(it->path().string());
        if (folderEntry)
            addInotifyWatch(path);
        // Items made in a new folder before its watch was in place are reported as created.
        if (reportContents)
            out += FileEventRecords::encode(folderEntry ? FileEventRecords::kFolderCreated : FileEventRecords::kCreated,
                                            0, path);
    }
    if (!out.isEmpty())
        writeRecord(out);
}

void KernelFileEvents::addRootGuard(const QByteArray &root)
{
    const qsizetype slash = root.lastIndexOf('/');
    if (slash < 0 || slash == root.size() - 1)
        return; // "/" has no parent to watch
    const QByteArray parent = slash == 0 ? QByteArray("/") : root.left(slash);
    const int wd = ::inotify_add_watch(mKernelFd, parent.constData(), kInotifyMask);
    if (wd >= 0)
        mRootGuards[wd].insert(root.mid(slash + 1), root);
}

void KernelFileEvents::removeInotifyTree(const QByteArray &folder)
{
    const QByteArray prefix = folder + '/';
    for (auto it = mWatchPaths.begin(); it != mWatchPaths.end();)
        if (it.value() == folder || it.value().startsWith(prefix)) {
            ::inotify_rm_watch(mKernelFd, it.key());
            it = mWatchPaths.erase(it);
        } else {
            ++it;
        }
}

bool KernelFileEvents::handleRootGuard(int wd, uint32_t mask, const char *name, QByteArray &out)
{
    const auto guard = mRootGuards.constFind(wd);
    if (guard == mRootGuards.constEnd())
        return false;
    // A parent watched for itself re-watches a folder made or moved in below it on its own.
    if (mWatchPaths.contains(wd))
        return false;
    const auto root = guard->constFind(QByteArray(name ? name : ""));
    if (root == guard->constEnd() || !(mask & IN_ISDIR))
        return true; // another item of the parent: not watched
    if (mask & (IN_MOVED_FROM | IN_DELETE)) {
        removeInotifyTree(root.value()); // moved away, its watches would report under the old name
    } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
        addInotifyTree(root.value(), false);
        // What was written into it before its watches were in place is found by a rescan.
        out += FileEventRecords::encodeDropped();
    }
    return true;
}

void KernelFileEvents::renameInotifyTree(const QByteArray &from, const QByteArray &to)
{
    const QByteArray prefix = from + '/';
    for (auto it = mWatchPaths.begin(); it != mWatchPaths.end(); ++it)
        if (it.value() == from)
            it.value() = to;
        else if (it.value().startsWith(prefix))
            it.value() = to + it.value().mid(from.size());
}

void KernelFileEvents::runInotify()
{
    std::vector<char> buffer(kReadSize);
    struct PendingMove {
        uint32_t cookie = 0;
        QByteArray path;
        bool folder = false;
    };
    std::optional<PendingMove> pending;
    const auto flushPending = [&](QByteArray &out) {
        if (!pending)
            return;
        out += FileEventRecords::encode(FileEventRecords::kRenamed, 0, pending->path);
        if (pending->folder)
            removeInotifyTree(pending->path); // moved out: its watches would report under the old names
        pending.reset();
    };

    bool running = true;
    while (running && waitWhileHeld()) {
        pollfd fds[2] = {{mKernelFd, POLLIN, 0}, {mStopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, pending ? kMovePairWaitMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        QByteArray out;
        if (ready == 0) {
            flushPending(out);
            if (!writeRecord(out))
                break;
            continue;
        }
        const ssize_t got = ::read(mKernelFd, buffer.data(), buffer.size());
        if (got <= 0) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
            at += sizeof(inotify_event) + event->len;
            if (at > got)
                break;
            if (event->mask & IN_Q_OVERFLOW) {
                flushPending(out);
                out += FileEventRecords::encodeDropped();
                continue;
            }
            if (event->mask & IN_IGNORED) {
                mWatchPaths.remove(event->wd);
                mRootGuards.remove(event->wd);
                continue;
            }
            if (handleRootGuard(event->wd, event->mask, event->len ? event->name : nullptr, out))
                continue;
            const auto folderIt = mWatchPaths.constFind(event->wd);
            if (folderIt == mWatchPaths.constEnd())
                continue;
            const QByteArray path = joinPath(folderIt.value(), event->len ? event->name : nullptr);
            const bool isFolder = event->mask & IN_ISDIR;
            if (event->mask & IN_MOVED_TO) {
                if (pending && pending->cookie == event->cookie) {
                    out += FileEventRecords::encode(FileEventRecords::kRenamed, 0, pending->path, path);
                    if (isFolder)
                        renameInotifyTree(pending->path, path);
                    pending.reset();
                } else {
                    flushPending(out);
                    out += FileEventRecords::encode(FileEventRecords::kRenamed, 0, {}, path);
                    if (isFolder) {
                        writeRecord(out);
                        out.clear();
                        addInotifyTree(path, false);
                    }
                }
                continue;
            }
            flushPending(out);
            if (event->mask & IN_MOVED_FROM) {
                pending = PendingMove{event->cookie, path, isFolder};
            } else if (event->mask & IN_CREATE) {
                out += FileEventRecords::encode(isFolder ? FileEventRecords::kFolderCreated : FileEventRecords::kCreated,
                                                0, path);
                if (isFolder) {
                    writeRecord(out);
                    out.clear();
                    addInotifyTree(path, true);
                }
            } else if (event->mask & IN_CLOSE_WRITE) {
                out += FileEventRecords::encode(FileEventRecords::kContentModified, 0, path);
            } else if (event->mask & IN_ATTRIB) {
                out += FileEventRecords::encode(FileEventRecords::kStatusChanged, 0, path);
            } else if (event->mask & IN_DELETE) {
                out += FileEventRecords::encode(FileEventRecords::kDeleted, 0, path);
            }
        }
        if (!out.isEmpty() && !writeRecord(out))
            running = false;
    }
    ::close(mPipeWrite);
    mPipeWrite = -1;
}
