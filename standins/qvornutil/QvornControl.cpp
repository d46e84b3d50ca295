#include "standins/qvornutil/QvornControl.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kStepMs = 50;
// Names that come and go in the folder (a control file made, replaced, moved or removed), or the
// folder itself. What a file holds is watched on the file: the run's output and error files lie
// in the same folder and take a line per file, and each of those writes was an event here, read
// and looked at by the next check.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Whatever changes what the control file itself holds.
constexpr uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DONT_FOLLOW;

// A link's target changes without an event in the link's folder.
bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}
} // namespace

QvornControl::QvornControl(QString cancelFile, QString bandwidthFile)
{
    mCancel.path = std::move(cancelFile);
    mBandwidth.path = std::move(bandwidthFile);
    if (mCancel.path.isEmpty() && mBandwidth.path.isEmpty())
        return;
    mNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch(&mCancel);
    watch(&mBandwidth);
}

QvornControl::~QvornControl()
{
    if (mNotify >= 0)
        ::close(mNotify);
}

void QvornControl::watch(Watched *file)
{
    if (mNotify < 0 || file->path.isEmpty())
        return;
    const QFileInfo info(file->path);
    file->name = QFile::encodeName(info.fileName());
    // The watches are set before the first read, so no change after that read goes unseen.
    file->watch = ::inotify_add_watch(mNotify, QFile::encodeName(info.absolutePath()).constData(), kFolderEvents);
    watchContent(file);
    if (file->watch >= 0 && isLink(file->path))
        file->watch = -1;
}

void QvornControl::watchContent(Watched *file) const
{
    // A file not made yet comes as a name in the folder; one put in its place is a new file,
    // watched again when it is read.
    file->fileWatch =
        file->watch >= 0
            ? ::inotify_add_watch(mNotify, QFile::encodeName(file->path).constData(), kFileEvents)
            : -1;
}

void QvornControl::takeEvents() const
{
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(mNotify, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            for (Watched *file : {&mCancel, &mBandwidth}) {
                if (event->mask & IN_Q_OVERFLOW) {
                    file->stale = true;
                    continue;
                }
                if (file->fileWatch >= 0 && event->wd == file->fileWatch) {
                    // The file changed, or went (its watch with it).
                    file->stale = true;
                    if (event->mask & IN_IGNORED)
                        file->fileWatch = -1;
                    continue;
                }
                if (file->watch < 0 || event->wd != file->watch)
                    continue;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                    file->watch = -1;
                else if (event->len > 0 && std::strcmp(event->name, file->name.constData()) == 0)
                    file->stale = true;
            }
        }
    }
}

QString QvornControl::current(Watched *file) const
{
    if (file->path.isEmpty())
        return {};
    const QMutexLocker lock(&mMutex);
    if (file->watch >= 0)
        takeEvents();
    return refreshed(file);
}

QString QvornControl::refreshed(Watched *file) const
{
    if (file->watch < 0 || file->stale) {
        file->stale = false;
        watchContent(file);
        file->value = readTrimmed(file->path);
        // A file made a link since is followed to where no event reaches.
        if (file->watch >= 0 && isLink(file->path))
            file->watch = -1;
    }
    return file->value;
}

QString QvornControl::readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64)).trimmed();
}

bool QvornControl::cancelled() const
{
    return current(&mCancel) == QLatin1String("3");
}

int QvornControl::throttle() const
{
    return int(current(&mBandwidth).toDouble());
}

double QvornControl::bytesPerSecond(int throttle)
{
    // The same scale as the rsync-style engine's limit: a percent is 327.65 KiB/s.
    return throttle > 0 ? throttle * 327.65 * 1024.0 : 0.0;
}

double QvornControl::pacedBytesPerSecond(int throttle)
{
    return throttle >= 100 ? 0.0 : bytesPerSecond(throttle);
}

bool QvornControl::sleep(qint64 milliseconds) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (cancelled())
            return false;
        QThread::msleep(quint64(qMin(kStepMs, milliseconds - timer.elapsed())));
    }
    return !cancelled();
}

bool QvornControl::waitWhilePaused() const
{
    // Both files at one look at the kernel's events: this runs between any two files.
    for (;;) {
        bool paused = false;
        bool stopped = false;
        {
            const QMutexLocker lock(&mMutex);
            if (mNotify >= 0 && (mCancel.watch >= 0 || mBandwidth.watch >= 0))
                takeEvents();
            paused = !mBandwidth.path.isEmpty() && int(refreshed(&mBandwidth).toDouble()) == -1;
            stopped = !mCancel.path.isEmpty() && refreshed(&mCancel) == QLatin1String("3");
        }
        if (stopped)
            return false;
        if (!paused)
            return true;
        if (!sleep(kStepMs))
            return false;
    }
}

bool QvornControl::pace(qint64 bytesSoFar, const QElapsedTimer &since) const
{
    const double rate = pacedBytesPerSecond(throttle());
    if (rate <= 0)
        return !cancelled();
    const qint64 due = qint64(bytesSoFar * 1000.0 / rate);
    const qint64 wait = due - since.elapsed();
    return wait > 0 ? sleep(wait) : !cancelled();
}
