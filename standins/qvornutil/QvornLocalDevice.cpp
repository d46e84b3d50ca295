#include "standins/qvornutil/QvornLocalDevice.h"

#include "standins/qvornutil/QvornFolderTimes.h"
#include "standins/qvornutil/QvornListLine.h"
#include "standins/qvornutil/QvornTransferLine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kChunk = 512 * 1024;

class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        std::swap(mFd, other.mFd);
        return *this;
    }
    ~Fd()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }

private:
    int mFd;
};

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

QString errnoText(int error)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error);
}

// The volume of a device folder: the folder above the application's ("...Local"), or, in a
// layout without one, the folder two steps up.
QString volumeOf(const QString &device)
{
    for (QString at = device; at.size() > 1; at = QFileInfo(at).absolutePath())
        if (QFileInfo(at).fileName().endsWith(QLatin1String("Local")))
            return QFileInfo(at).absolutePath();
    return QFileInfo(QFileInfo(device).absolutePath()).absolutePath();
}

// Opens the folder `parts` below the trusted folder `root`, one step at a time and never through a
// link, making missing folders when asked.
Fd openBelow(const QString &root, const QStringList &parts, bool create, QString *error)
{
    Fd fd(::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        *error = QStringLiteral("cannot open folder %1: %2").arg(root, errnoText(errno));
        return fd;
    }
    for (const QString &part : parts) {
        const QByteArray name = encoded(part);
        if (create && ::mkdirat(fd.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot create folder %1: %2").arg(part, errnoText(errno));
            return Fd();
        }
        Fd next(::openat(fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            *error = errno == ELOOP || errno == ENOTDIR
                         ? QStringLiteral("%1 is not a folder (a link or file stands in its place)").arg(part)
                         : errnoText(errno);
            return next;
        }
        // A folder whose kept mode closes it to its owner is opened to the owner while files go
        // in; the run's folder pass gives it its own mode back at the end.
        struct stat st {};
        if (create && ::fstat(next.get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod(next.get(), (st.st_mode & 07777) | S_IRWXU);
        fd = std::move(next);
    }
    return fd;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Removes the entry `name` of the open folder `parent`, a folder with everything in it; links are
// removed, never followed.
bool removeEntry(int parent, const QByteArray &name, int *error)
{
    if (::unlinkat(parent, name.constData(), 0) == 0)
        return true;
    if (errno != EISDIR && errno != EPERM) {
        *error = errno;
        return false;
    }
    Fd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        *error = errno;
        return false;
    }
    DIR *dir = ::fdopendir(::dup(folder.get()));
    if (!dir) {
        *error = errno;
        return false;
    }
    bool ok = true;
    while (struct dirent *entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        ok = removeEntry(folder.get(), child, error) && ok;
    }
    ::closedir(dir);
    if (ok && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0) {
        *error = errno;
        ok = false;
    }
    return ok;
}

qint64 mtimeMsOf(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}
} // namespace

QvornLocalDevice::QvornLocalDevice(const QvornArguments &arguments, QvornLineWriter &out,
                                   QvornLineWriter &err, QvornLineWriter *errLog)
    : QvornRun(arguments), mOut(out)
{
    setErrorWriters(&err, errLog);
}

QString QvornLocalDevice::devicePath(const QString &deviceFolder, const QString &originalPath)
{
    return QDir::cleanPath(deviceFolder + QLatin1Char('/') + originalPath);
}

int QvornLocalDevice::finish()
{
    return finishWith(QStringLiteral("qvorn error: some files could not be transferred (code 23)"));
}

int QvornLocalDevice::run()
{
    const bool backup = !mArgs.deleteItems && QvornTarget::isRemote(mArgs.positionals.at(1));
    mDevice = QvornTarget::normalizePath(mArgs.portableDestination);
    if (mArgs.portableDestination.isEmpty() || !mArgs.portableDestination.startsWith(QLatin1Char('/')) ||
        mDevice.isNull() || mDevice == QLatin1String("/")) {
        fatal({QStringLiteral("qvorn: --portable needs a device folder in --portable-dest, got \"%1\"")
                   .arg(mArgs.portableDestination),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              1);
        return mExit;
    }
    // Only the path of the remote place counts here; an account without a server leaves its host out.
    QvornTarget remote;
    QString place = mArgs.positionals.at(backup ? 1 : 0);
    place.replace(QStringLiteral("@::"), QStringLiteral("@localhost::"));
    if (!QvornTarget::parse(place, &remote)) {
        fatal({QStringLiteral("qvorn: invalid remote place %1").arg(mArgs.positionals.at(backup ? 1 : 0)),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              1);
        return mExit;
    }
    // The source (or the place of a delete) names the device folder and the base folder of the
    // list below it.
    if (!backup && remote.path != mDevice && !remote.path.startsWith(mDevice + QLatin1Char('/'))) {
        fatal({QStringLiteral("qvorn: the source %1 is not on the device %2").arg(remote.path, mDevice),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              1);
        return mExit;
    }
    // The device folder is "<volume>/<application>Local/<account>/<computer folder>": a backup makes
    // the folders below the volume, never the volume itself. Were it not mounted, its place would be
    // on the system disk.
    const QString mounted = backup ? volumeOf(mDevice) : mDevice;
    if (!QFileInfo(mounted).isDir()) {
        fatal({QStringLiteral("qvorn: device is not connected: %1 (No such file or directory)").arg(mounted),
               QStringLiteral("qvorn error: error in file IO (code 11)")},
              11);
        return mExit;
    }
    QStringList lines;
    if (!readList(&lines))
        return mExit;
    if (mControl.cancelled())
        return 20;
    if (mArgs.deleteItems)
        return removeItems(remote.path, lines);
    if (backup)
        return this->backup(lines);
    return restore(lines);
}

int QvornLocalDevice::backup(const QStringList &lines)
{
    const QString source = mArgs.positionals.at(0);
    if (!QDir().mkpath(mDevice)) {
        fatal({QStringLiteral("qvorn: cannot create the device folder %1").arg(mDevice),
               QStringLiteral("qvorn error: error in file IO (code 11)")},
              11);
        return mExit;
    }
    for (const QString &text : lines) {
        if (!checkControl())
            return mExit;
        const QvornListLine line = QvornListLine::parse(text);
        const QString relative = QvornTarget::normalizePath(line.path);
        if (relative.isNull() || relative == QLatin1String("/")) {
            fileError(line.errorName(), QStringLiteral("invalid entry found in --files-from file"));
            continue;
        }
        Copy copy;
        copy.from = QDir::cleanPath(source + relative);
        copy.toFolder = mDevice;
        copy.toRelative = mArgs.isRelative() ? copy.from : QFileInfo(relative).fileName();
        copy.fname = mArgs.isRelative() ? copy.from : QFileInfo(relative).fileName();
        copy.errorName = line.errorName();
        copy.deviceName = copy.toRelative;
        if (copyOne(copy) == Outcome::Fatal)
            return mExit;
    }
    if (mArgs.isRelative()) {
        QStringList sources;
        sources.reserve(lines.size());
        for (const QString &text : lines) {
            const QString relative = QvornTarget::normalizePath(QvornListLine::parse(text).path);
            if (!relative.isNull())
                sources.append(QDir::cleanPath(source + relative));
        }
        for (const QString &folder : QvornFolderTimes::holdingFolders(sources)) {
            if (!checkControl())
                return mExit;
            struct stat st {};
            if (::lstat(encoded(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            QString error;
            const Fd kept = openBelow(mDevice, folder.split(QLatin1Char('/'), Qt::SkipEmptyParts), false, &error);
            if (kept.valid())
                QvornFolderTimes::apply(kept.get(), int(st.st_mode), mtimeMsOf(st));
        }
    }
    return finish();
}

int QvornLocalDevice::restore(const QStringList &lines)
{
    static const QRegularExpression versioned(QStringLiteral("^(.*)_ZPVER(\\d{3,})$"));
    QvornTarget remote;
    QvornTarget::parse(
        QString(mArgs.positionals.at(0)).replace(QStringLiteral("@::"), QStringLiteral("@localhost::")),
        &remote);
    // The absolute folder the list's names are relative to, as it stood on the backed-up computer.
    const QString base = remote.path.mid(mDevice.size());
    const QString location = mArgs.positionals.at(1);
    if (!QDir().mkpath(location)) {
        fatal({QStringLiteral("qvorn: cannot create the restore folder %1").arg(location),
               QStringLiteral("qvorn error: error in file IO (code 11)")},
              11);
        return mExit;
    }
    QStringList restored;
    for (const QString &line : lines) {
        if (!checkControl())
            return mExit;
        // A device keeps one version of each file, so a version suffix names that one.
        const QRegularExpressionMatch m = versioned.match(line);
        const QString relative = QvornTarget::normalizePath(m.hasMatch() ? m.captured(1) : line);
        if (relative.isNull() || relative == QLatin1String("/")) {
            fileError(line, QStringLiteral("Path not Found"));
            continue;
        }
        Copy copy;
        copy.from = QvornTarget::join(base, relative);
        copy.sourceOnDevice = true;
        copy.toFolder = location;
        copy.toRelative = mArgs.isRelative() ? relative : QFileInfo(relative).fileName();
        copy.fname = line;
        copy.errorName = line;
        copy.deviceName = copy.from;
        if (copyOne(copy) == Outcome::Fatal)
            return mExit;
        restored.append(relative);
    }
    // The folders the files went into get the modes and times the device kept of them.
    if (mArgs.isRelative()) {
        for (const QString &folder : QvornFolderTimes::holdingFolders(restored)) {
            if (!checkControl())
                return mExit;
            QString error;
            const Fd kept = openBelow(mDevice, QvornTarget::join(base, folder).split(QLatin1Char('/'), Qt::SkipEmptyParts),
                                      false, &error);
            struct stat st {};
            if (!kept.valid() || ::fstat(kept.get(), &st) != 0)
                continue;
            const Fd made = openBelow(location, folder.split(QLatin1Char('/'), Qt::SkipEmptyParts), false, &error);
            if (made.valid())
                QvornFolderTimes::apply(made.get(), int(st.st_mode), mtimeMsOf(st));
        }
    }
    return finish();
}

QvornLocalDevice::Outcome QvornLocalDevice::copyOne(const Copy &copy)
{
    QString error;
    Fd in;
    int openError = 0;
    if (copy.sourceOnDevice) {
        QStringList parts = copy.from.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString name = parts.takeLast();
        const Fd folder = openBelow(mDevice, parts, false, &error);
        if (folder.valid()) {
            in = Fd(::openat(folder.get(), encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            openError = errno;
        }
    } else {
        // Non-blocking, so that a pipe in the place of a file cannot hold the run.
        in = Fd(::open(encoded(copy.from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        openError = errno;
    }
    if (!in.valid()) {
        if (error.isEmpty())
            error = openError == ENOENT  ? QStringLiteral("No such file or directory (2)")
                    : openError == ELOOP ? QStringLiteral("skipping non-regular file")
                                         : errnoText(openError);
        if (!copy.sourceOnDevice && error == QLatin1String("skipping non-regular file")) {
            mOut.writeLine(QStringLiteral("skipping non-regular file \"%1\"").arg(copy.fname));
            return Outcome::Done;
        }
        fileError(copy.errorName, error);
        return Outcome::FileError;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        fileError(copy.errorName, errnoText(errno));
        return Outcome::FileError;
    }
    if (S_ISDIR(st.st_mode))
        return copyFolder(copy, st);
    if (!S_ISREG(st.st_mode)) {
        if (copy.sourceOnDevice) {
            fileError(copy.errorName, QStringLiteral("not a file on the device"));
            return Outcome::FileError;
        }
        mOut.writeLine(QStringLiteral("skipping non-regular file \"%1\"").arg(copy.fname));
        return Outcome::Done;
    }
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    const qint64 size = st.st_size;
    const qint64 mtimeMs = mtimeMsOf(st);
    mCumulativeSize += size;

    QStringList parts = copy.toRelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = parts.takeLast();
    const Fd folder = openBelow(copy.toFolder, parts, true, &error);
    if (!folder.valid()) {
        fileError(copy.errorName, QStringLiteral("error in file write: %1").arg(error));
        return Outcome::FileError;
    }
    const QByteArray target = encoded(name);
    struct stat existing {};
    const bool exists = ::fstatat(folder.get(), target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        fileError(
            copy.errorName,
            QStringLiteral("error in file write: A directory name with the same file name already exists"));
        return Outcome::FileError;
    }
    if (exists && S_ISREG(existing.st_mode) && existing.st_size == size && mtimeMsOf(existing) == mtimeMs) {
        report(copy, size, size, QStringLiteral("FILE IN SYNC"), mtimeMs, QString(), 0);
        return Outcome::Done;
    }

    const QByteArray temporary =
        encoded(QStringLiteral(".qvorn-%1-%2.part").arg(::getpid()).arg(++mTemporaryCount));
    Fd out(::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600));
    if (!out.valid()) {
        fileError(copy.errorName, QStringLiteral("error in file write: %1").arg(errnoText(errno)));
        return Outcome::FileError;
    }
    auto discard = [&] { ::unlinkat(folder.get(), temporary.constData(), 0); };
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    QElapsedTimer timer;
    timer.start();
    qint64 offset = 0;
    while (offset < size) {
        if (!checkControl() || !mControl.pace(offset, timer)) {
            discard();
            mExit = 20;
            return Outcome::Fatal;
        }
        const ssize_t got = ::read(in.get(), buffer.data(), size_t(qMin(kChunk, size - offset)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            discard();
            fileError(copy.errorName,
                      got < 0
                          ? QStringLiteral("read errors mapping \"%1\": %2").arg(copy.from, errnoText(errno))
                          : QStringLiteral("file has vanished or changed during the transfer"));
            return Outcome::FileError;
        }
        if (!writeAll(out.get(), buffer.constData(), got)) {
            const int saved = errno;
            discard();
            if (saved == ENOSPC || saved == EDQUOT) {
                fatal({QStringLiteral("qvorn: write failed on \"%1\": %2").arg(copy.fname, errnoText(saved)),
                       QStringLiteral("qvorn error: error in file IO (code 11)")},
                      11);
                return Outcome::Fatal;
            }
            fileError(copy.errorName, QStringLiteral("error in file write: %1").arg(errnoText(saved)));
            return Outcome::FileError;
        }
        md5.addData(QByteArrayView(buffer.constData(), got));
        offset += got;
        mRunBytes += got;
        if (offset < size && (mArgs.addProgress || mArgs.xmlOutput))
            report(copy, size, offset, QStringLiteral("FULL"), mtimeMs, QString(),
                   timer.elapsed() > 0 ? offset * 1000.0 / timer.elapsed() : 0);
    }
    // Nothing is made writable by everyone, on the device or back home.
    ::fchmod(out.get(), st.st_mode & 07777 & ~mode_t(S_IWOTH));
    const struct timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
    ::futimens(out.get(), times);
    if (::fsync(out.get()) != 0 ||
        ::renameat(folder.get(), temporary.constData(), folder.get(), target.constData()) != 0) {
        const int saved = errno;
        discard();
        fileError(copy.errorName, QStringLiteral("error in file write: %1").arg(errnoText(saved)));
        return Outcome::FileError;
    }
    report(copy, size, size, exists ? QStringLiteral("INCREMENTAL") : QStringLiteral("FULL"), mtimeMs,
           QString::fromLatin1(md5.result().toHex()),
           timer.elapsed() > 0 ? offset * 1000.0 / timer.elapsed() : 0);
    return Outcome::Done;
}

QvornLocalDevice::Outcome QvornLocalDevice::copyFolder(const Copy &copy, const struct stat &st)
{
    // A listed folder is an empty one: it is made on the device (or back home) with its mode and
    // time, and reported as an item of no bytes so that the run's counts take in every line of its
    // list.
    QString error;
    QStringList parts = copy.toRelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qint64 mtimeMs = mtimeMsOf(st);
    if (parts.isEmpty()) {
        report(copy, 0, 0, QStringLiteral("FILE IN SYNC"), mtimeMs, QString(), 0);
        return Outcome::Done;
    }
    const QByteArray name = encoded(parts.takeLast());
    const Fd parent = openBelow(copy.toFolder, parts, true, &error);
    if (!parent.valid()) {
        fileError(copy.errorName, QStringLiteral("error in file write: %1").arg(error));
        return Outcome::FileError;
    }
    struct stat existing {};
    const bool exists = ::fstatat(parent.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISDIR(existing.st_mode)) {
        fileError(copy.errorName,
                  QStringLiteral("error in file write: A file with the same name as the folder already exists"));
        return Outcome::FileError;
    }
    if (!exists && ::mkdirat(parent.get(), name.constData(), 0700) != 0) {
        fileError(copy.errorName, QStringLiteral("error in file write: %1").arg(errnoText(errno)));
        return Outcome::FileError;
    }
    // Its own mode, whatever the umask, and its own time.
    const Fd made(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.valid())
        QvornFolderTimes::apply(made.get(), int(st.st_mode), mtimeMs);
    report(copy, 0, 0, exists ? QStringLiteral("FILE IN SYNC") : QStringLiteral("FULL"), mtimeMs, QString(), 0);
    return Outcome::Done;
}

void QvornLocalDevice::report(const Copy &copy, qint64 size, qint64 done, const QString &type, qint64 mtimeMs,
                              const QString &md5, double rate)
{
    const bool finished = done >= size;
    QvornTransferLine line = reportLine(copy.fname, size, done, type, rate);
    line.set(QStringLiteral("mod_time"), QString::number(mtimeMs / 1000));
    if (!mArgs.nickName.isEmpty())
        line.set(QStringLiteral("mpc"), mArgs.nickName);
    if (finished) {
        line.set(QStringLiteral("enc_name"), copy.deviceName);
        if (!md5.isEmpty())
            line.set(QStringLiteral("chk"), md5);
    }
    mOut.writeLine(mArgs.xmlOutput ? line.toElement() : line.toBracketed());
}

int QvornLocalDevice::removeItems(const QString &place, const QStringList &lines)
{
    qint64 deleted = 0;
    for (const QString &item : lines) {
        if (!checkControl())
            return mExit;
        const QString relative = QvornTarget::normalizePath(item);
        if (relative.isNull() || relative == QLatin1String("/")) {
            ++mFileErrors;
            errorLine(QStringLiteral("IOERROR [%1] Reason: Path not Found").arg(item));
            continue;
        }
        QStringList parts = QvornTarget::join(place, relative)
                                .mid(mDevice.size())
                                .split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QByteArray name = encoded(parts.takeLast());
        QString error;
        int removeError = 0;
        const Fd parent = openBelow(mDevice, parts, false, &error);
        if (!parent.valid() || !removeEntry(parent.get(), name, &removeError)) {
            ++mFileErrors;
            errorLine(QStringLiteral("IOERROR [%1] Reason: %2")
                          .arg(item, parent.valid() ? QString::fromLocal8Bit(std::strerror(removeError))
                                                    : QStringLiteral("No such file or directory")));
            continue;
        }
        ++deleted;
        QvornTransferLine line;
        line.set(QStringLiteral("op"), QStringLiteral("deleted"));
        line.set(QStringLiteral("fname"), relative);
        mOut.writeLine(line.toElement());
    }
    QvornTransferLine summary;
    summary.set(QStringLiteral("tot_items_deleted"), QString::number(deleted));
    mOut.writeLine(summary.toElement());
    return finishWith(QStringLiteral("qvorn error: some files could not be deleted (code 23)"));
}
