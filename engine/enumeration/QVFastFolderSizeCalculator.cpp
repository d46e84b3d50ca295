#include "engine/enumeration/QVFastFolderSizeCalculator.h"

#include "engine/operations/DirectoryEntries.h"
#include "common/platform/MountTable.h"

#include <QFile>
#include <QStringList>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Entries read between two pauses: a few pages' worth, as a bulk catalogue read would return.
constexpr int kBatch = 4 * 4096 / 148;

void pauseMicroseconds(int64_t microseconds)
{
    if (microseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

} // namespace

void QVFastFolderSizeCalculator::QVGetPhysicalDirectorySizeFor(const QString &path, uint64_t *outSize)
{
    measure(path, Physical, outSize);
}

void QVFastFolderSizeCalculator::QVGetLogicallDirectorySizeFor(const QString &path, uint64_t *outSize)
{
    measure(path, Logical, outSize);
}

void QVFastFolderSizeCalculator::measure(const QString &path, int kind, uint64_t *outSize)
{
    if (path.isEmpty() || !outSize)
        return;
    mFolderName = path;
    if (path == QLatin1String("/") || MountTable::mountAt(path, MountTable::mounts())) {
        struct statvfs fs{};
        if (::statvfs(QFile::encodeName(path).constData(), &fs) == 0)
            *outSize = uint64_t(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
        return;
    }
    *outSize = 0;
    directorySizeFor(path, kind, outSize);
}

void QVFastFolderSizeCalculator::directorySizeFor(const QString &folder, int kind, uint64_t *total)
{
    const int fd = DirectoryEntries::openFolder(folder);
    if (fd < 0)
        return;
    const int statFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DirectoryEntries entries(fd, DirectoryEntries::prefixOf(folder));
    if (statFd < 0 || !entries.isOpen()) {
        if (statFd >= 0)
            ::close(statFd);
        return;
    }
    const int32_t pause = mDelegate ? mDelegate->suspendTime() : 0;
    if (mDelegate && mDelegate->shouldBreakSizeCalculationFor(mFolderName)) {
        ::close(statFd);
        return;
    }
    QStringList folders;
    DirectoryEntries::Entry entry;
    int inBatch = 0;
    bool stop = false;
    while (!stop && entries.next(entry)) {
        struct stat st{};
        if (::fstatat(statFd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            folders << entry.path;
        } else if (!(mDelegate && mDelegate->shouldExclude(entry.path))) {
            if (kind == Physical)
                *total += uint64_t(st.st_blocks) * 512;
            else if (kind == Logical)
                *total += uint64_t(st.st_size);
            else
                stop = true;
        }
        if (++inBatch == kBatch) {
            inBatch = 0;
            if (mDelegate)
                pauseMicroseconds(int64_t(pause) * 500);
        }
    }
    ::close(statFd);
    if (stop)
        return;
    for (const QString &child : std::as_const(folders)) {
        if (mDelegate)
            pauseMicroseconds(int64_t(pause) * 5000);
        directorySizeFor(child, kind, total);
    }
}
