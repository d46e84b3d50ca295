#include "common/platform/VolumeWatch.h"

#include "common/platform/MountTable.h"
#include "common/platform/SystemLocations.h"

#include <QFile>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

QByteArray readFrom(int fd)
{
    QByteArray text;
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    return text;
}

} // namespace

VolumeWatch::VolumeWatch(QObject *parent) : QObject(parent) {}

VolumeWatch::~VolumeWatch()
{
    stop();
}

QSet<QString> VolumeWatch::mountedVolumes(const QByteArray &mountInfo)
{
    const QString root = SystemLocations::volumesRoot();
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    QSet<QString> volumes;
    for (const MountTable::Mount &mount : MountTable::parse(mountInfo))
        if (mount.mountPoint.startsWith(prefix) && mount.mountPoint.size() > prefix.size())
            volumes.insert(mount.mountPoint);
    return volumes;
}

bool VolumeWatch::start()
{
    if (mThread.joinable())
        return true;
    const QString path = MountTable::mountInfoPath();
    const int tableFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (tableFd < 0)
        return false;
    mStopFd = ::eventfd(0, EFD_CLOEXEC);
    if (mStopFd < 0) {
        ::close(tableFd);
        return false;
    }
    mVolumes = mountedVolumes(readFrom(tableFd));
    const bool kernelTable = path.startsWith(QLatin1String("/proc/"));
    mThread = std::thread([this, tableFd, kernelTable] { run(tableFd, kernelTable); });
    return true;
}

void VolumeWatch::stop()
{
    if (!mThread.joinable())
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(mStopFd, &one, sizeof one);
    mThread.join();
    ::close(mStopFd);
    mStopFd = -1;
}

void VolumeWatch::run(int tableFd, bool kernelTable)
{
    for (;;) {
        pollfd fds[2] = {{mStopFd, POLLIN, 0}, {tableFd, short(kernelTable ? POLLPRI : 0), 0}};
        // The kernel marks its table with POLLPRI|POLLERR on every change; a plain file has no
        // such notice and is read again every second.
        const int ready = ::poll(fds, kernelTable ? 2 : 1, kernelTable ? -1 : 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[0].revents & POLLIN))
            break;
        if (kernelTable) {
            compare(readFrom(tableFd));
        } else {
            // A plain file may be replaced whole: read it by its name.
            QFile file(MountTable::mountInfoPath());
            if (file.open(QIODevice::ReadOnly))
                compare(file.readAll());
        }
    }
    ::close(tableFd);
}

void VolumeWatch::compare(const QByteArray &mountInfo)
{
    const QSet<QString> now = mountedVolumes(mountInfo);
    for (const QString &path : now - mVolumes)
        QMetaObject::invokeMethod(this, [this, path] { emit volumeMounted(path); }, Qt::QueuedConnection);
    for (const QString &path : mVolumes - now)
        QMetaObject::invokeMethod(this, [this, path] { emit volumeUnmounted(path); }, Qt::QueuedConnection);
    mVolumes = now;
}
