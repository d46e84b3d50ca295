#include "engine/enumeration/FSWatcher.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileEventRecords.h"
#include "common/platform/KernelFileEvents.h"
#include "common/platform/UserFileIdentity.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kReadSize = 128 * 1024;
constexpr int kHeaderSize = 8;

template <typename T>
T take(const char *at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("CDP_> ") + text, true);
}

} // namespace

// ---- FSMonitor -------------------------------------------------------------------------------

FSMonitor::FSMonitor(FSWatcher &owner) : mOwner(owner) {}

FSMonitor::~FSMonitor() = default;

void FSMonitor::stopSource()
{
    std::lock_guard lock(mSourceLock);
    mStopRequested = true;
    if (mSource)
        mSource->stop();
}

QByteArray FSMonitor::commandName(int pid)
{
    const auto found = mNames.constFind(pid);
    if (found != mNames.constEnd())
        return found.value();
    QByteArray name = "?";
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid > 0 && comm.open(QIODevice::ReadOnly)) {
        name = comm.readAll().trimmed();
        if (name.isEmpty())
            name = "exited?";
    }
    mNames.insert(pid, name);
    return name;
}

int FSMonitor::fetch_event(const char *buffer, size_t length, size_t *consumed)
{
    size_t at = 0;
    int result = 0;
    mNames.clear();
    while (at < length) {
        const size_t left = length - at;
        if (left < size_t(kHeaderSize))
            break; // the rest of the header comes with the next read
        const int32_t type = take<int32_t>(buffer + at);
        const int32_t pid = take<int32_t>(buffer + at + 4);
        if (type == FileEventRecords::kDroppedEvents) {
            if (left < 10)
                break;
            trace(QStringLiteral("The kernel dropped file events"));
            mOwner.handleEventsMissed();
            if (at == 0)
                result = -1;
            at += 10;
            continue;
        }
        if ((type & 0xFFF) >= 11) {
            std::printf("This may be a program bug (type = %d).\n", type & 0xFFF);
            if (at == 0)
                result = -1;
            at += kHeaderSize;
            continue;
        }
        FS_File_Info info;
        QByteArray processName;
        size_t cursor = at + kHeaderSize;
        bool complete = false;
        int paths = 0;
        while (cursor + 2 <= length) {
            const uint16_t argument = take<uint16_t>(buffer + cursor);
            if (argument == FileEventRecords::kEndMarker) {
                cursor += 2;
                complete = true;
                break;
            }
            if (cursor + 4 > length)
                break;
            const uint16_t argumentLength = take<uint16_t>(buffer + cursor + 2);
            const char *data = buffer + cursor + 4;
            if (cursor + 4 + argumentLength > length)
                break;
            // A path must end inside its argument; one that does not is not a path.
            const bool zeroEnded = argumentLength > 0 && data[argumentLength - 1] == '\0';
            if ((argument == 1 || argument == FileEventRecords::kArgPath) && zeroEnded) {
                const uint16_t textLength = uint16_t(std::strlen(data));
                if (paths++ == 0) {
                    info.path1 = data;
                    info.length1 = textLength;
                } else {
                    info.path2 = data;
                    info.length2 = textLength;
                }
            } else if (argument == FileEventRecords::kArgProcessName && zeroEnded) {
                processName = QByteArray(data);
            }
            cursor += 4 + argumentLength;
        }
        if (!complete)
            break; // cut short by the end of this buffer
        if (processName.isEmpty())
            processName = commandName(pid);
        info.type = type;
        info.processName = processName.constData();
        mOwner.handleFSData(info);
        at = cursor;
    }
    if (consumed)
        *consumed = at;
    return result;
}

void FSMonitor::start()
{
    KernelFileEvents source(mOwner.watchedFolders(), mOwner.sourceOptions());
    {
        std::lock_guard lock(mSourceLock);
        if (mStopRequested || mOwner.getState() == 1) {
            mOwner.reportSource(false);
            return;
        }
        if (!source.start()) {
            trace(QStringLiteral("File events cannot be watched: %1").arg(source.error()));
            mOwner.reportSource(false);
            return;
        }
        mSource = &source;
    }
    mOwner.reportSource(true);
    for (const QString &warning : source.warnings())
        trace(warning);
    trace(source.source() == KernelFileEvents::Source::Fanotify
              ? QStringLiteral("Watching file events with fanotify")
              : QStringLiteral("Watching file events with inotify"));

    std::vector<char> buffer(kReadSize);
    size_t kept = 0;
    const int fd = source.readDescriptor();
    while (mOwner.getState() != 1) {
        const ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the source ended: stopped, or its kernel descriptor failed
        const size_t filled = kept + size_t(got);
        size_t consumed = 0;
        fetch_event(buffer.data(), filled, &consumed);
        kept = filled - consumed;
        if (kept == buffer.size())
            kept = 0; // no event is this long: drop the bytes rather than stall
        else if (kept > 0)
            std::memmove(buffer.data(), buffer.data() + consumed, kept);
    }
    for (const QString &warning : source.warnings())
        trace(warning);
    std::lock_guard lock(mSourceLock);
    mSource = nullptr;
}

// ---- FSWatcher -------------------------------------------------------------------------------

FSWatcher::FSWatcher() : mFSMonitor(std::make_unique<FSMonitor>(*this)) {}

FSWatcher::~FSWatcher()
{
    stopMonitoring();
}

bool FSWatcher::startMonitoring()
{
    FSMonitor *monitor = nullptr;
    {
        std::lock_guard stateLock(mSourceStateLock);
        mSourceState = 0;
    }
    {
        std::lock_guard lock(mMonitorLock);
        mState = 0;
        mFSMonitor = std::make_unique<FSMonitor>(*this);
        monitor = mFSMonitor.get();
    }
    monitor->start();
    return true;
}

void FSWatcher::stopMonitoring()
{
    mState = 1;
    std::lock_guard lock(mMonitorLock);
    if (mFSMonitor)
        mFSMonitor->stopSource();
}

bool FSWatcher::waitUntilWatching(int timeoutMs) const
{
    std::unique_lock lock(mSourceStateLock);
    mSourceStateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mSourceState != 0; });
    return mSourceState == 1;
}

void FSWatcher::reportSource(bool watching)
{
    {
        std::lock_guard lock(mSourceStateLock);
        mSourceState = watching ? 1 : -1;
    }
    mSourceStateChanged.notify_all();
}

void FSWatcher::addPaths(const QStringList &paths)
{
    mDataFilter.SetFolderWatchList(paths);
}

bool FSWatcher::isDirectory(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FSWatcher::isOwnProcess(const char *name)
{
    // The transfer engine and the applications of this product; on Linux also the engine and the
    // transfer engine under their own names (a restore writing into the set is no change to save).
    return std::strcmp(name, "quarvel_ver_001") == 0 || std::strncmp(name, "Quarvel", 7) == 0
        || std::strcmp(name, "ZazivurAvevez") == 0 || std::strcmp(name, "qvornutil") == 0
        || std::strcmp(name, "qvornutil-dedup") == 0;
}

bool FSWatcher::watched(const QByteArray &path, int type)
{
    mFilePath.File(path.constData(), int(path.size()));
    return mDataFilter.FileChangeEvent(mFilePath, type) == 1;
}

bool FSWatcher::visible(const QByteArray &path)
{
    if (!mViewer)
        return true;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
    const auto now = std::chrono::steady_clock::now();
    if (now - mVisibleSince > std::chrono::seconds(2)) {
        mVisibleFolders.clear();
        mVisibleSince = now;
    }
    const auto known = mVisibleFolders.constFind(folder);
    if (known != mVisibleFolders.constEnd())
        return *known;
    // With her identity the kernel checks the whole way to the folder as it would for her.
    bool listable = false;
    UserFileIdentity::run(*mViewer, [&] {
        listable = ::faccessat(AT_FDCWD, folder.constData(), R_OK | X_OK, AT_EACCESS) == 0;
        return true;
    });
    if (mVisibleFolders.size() > 4096)
        mVisibleFolders.clear();
    mVisibleFolders.insert(folder, listable);
    return listable;
}

void FSWatcher::handleEventsMissed()
{
    if (mDelegate && mState.load() != 1)
        mDelegate->eventsMissed();
}

void FSWatcher::handleFSData(const FS_File_Info &info)
{
    if (mState.load() == 1)
        return;
    const int32_t type = info.type;
    if (type > 9 || type < 0)
        return;
    if (isOwnProcess(info.processName ? info.processName : ""))
        return;
    if (type == 5 || type == 8)
        return;
    const bool hasPath1 = info.path1 && info.length1 > 0;
    const bool hasPath2 = info.path2 && info.length2 > 0;
    if (type == 9 && !(hasPath1 && !hasPath2))
        return;

    // Paths stay as the kernel source wrote them: Linux has no firmlinked data volume to strip.
    const QByteArray path1 = info.path1 ? QByteArray(info.path1, info.length1) : QByteArray();
    const QByteArray path2 = info.path2 ? QByteArray(info.path2, info.length2) : QByteArray();
    FSData data;
    if (type == 3) {
        bool newIsFolder = false;
        bool newWatched = false;
        if (hasPath2) {
            newIsFolder = isDirectory(QFile::decodeName(path2));
            newWatched = watched(newIsFolder ? path2 + '/' : path2, type);
        }
        const bool oldWatched = hasPath1 && watched(hasPath2 && newIsFolder ? path1 + '/' : path1, type);
        if (!oldWatched && !newWatched)
            return;
        // A side the viewer may not see is no name of hers: the other side alone appeared or went.
        const bool oldSeen = !hasPath1 || visible(path1);
        const bool newSeen = !hasPath2 || visible(path2);
        if (!oldSeen || !newSeen) {
            const bool keepOld = oldSeen && hasPath1 && oldWatched;
            const bool keepNew = newSeen && hasPath2 && newWatched;
            if (!keepOld && !keepNew)
                return;
            data.type = keepOld ? FileEventRecords::kDeleted
                                : (newIsFolder ? FileEventRecords::kFolderCreated : FileEventRecords::kCreated);
            data.path1 = QFile::decodeName(keepOld ? path1 : path2);
            if (mDelegate && mState.load() != 1)
                mDelegate->eventOccured(data);
            return;
        }
        data.type = oldWatched && newWatched ? 3 : (oldWatched ? kFSMovedOut : kFSMovedIn);
        data.path1 = QFile::decodeName(path1);
        data.path2 = QFile::decodeName(path2);
    } else {
        if (!hasPath1 || !watched(path1, type) || !visible(path1))
            return;
        data.type = type;
        data.path1 = QFile::decodeName(path1);
    }
    if (mDelegate && mState.load() != 1)
        mDelegate->eventOccured(data);
}
