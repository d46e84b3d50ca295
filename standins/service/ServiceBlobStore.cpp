#include "standins/service/ServiceBlobStore.h"

#include "standins/shared/StandinDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

ServiceBlobStore::ServiceBlobStore(QString storeDir) : mDir(std::move(storeDir) + QStringLiteral("/blobs")) {}

ServiceBlobStore::Folders::~Folders()
{
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

int ServiceBlobStore::folderOf(const QString &sha256)
{
    bool ok = false;
    const uint index = sha256.left(2).toUInt(&ok, 16);
    if (!ok || sha256.size() != 64)
        return -1;
    const std::lock_guard lock(mFolders->lock);
    int &fd = mFolders->fds[index];
    if (fd >= 0)
        return fd;
    const QString folder = mDir + QLatin1Char('/') + sha256.left(2);
    const QByteArray name = QFile::encodeName(folder);
    fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && QDir().mkpath(folder))
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

ServiceBlobStore::Info ServiceBlobStore::hashFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    StandinDigest sha(StandinDigest::Kind::Sha256);
    StandinDigest md5(StandinDigest::Kind::Md5);
    qint64 size = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty() && file.error() != QFile::NoError)
            return {};
        sha.addData(chunk);
        md5.addData(chunk);
        size += chunk.size();
    }
    return {QString::fromLatin1(sha.result().toHex()), QString::fromLatin1(md5.result().toHex()), size};
}

ServiceBlobStore::Info ServiceBlobStore::hashBytes(QByteArrayView bytes)
{
    return {QString::fromLatin1(StandinDigest::hash(bytes, StandinDigest::Kind::Sha256).toHex()),
            QString::fromLatin1(StandinDigest::hash(bytes, StandinDigest::Kind::Md5).toHex()), bytes.size()};
}

QString ServiceBlobStore::pathOf(const QString &sha256) const
{
    return mDir + QLatin1Char('/') + sha256.left(2) + QLatin1Char('/') + sha256;
}

bool ServiceBlobStore::contains(const QString &sha256) const
{
    return sha256.size() == 64 && QFile::exists(pathOf(sha256));
}

ServiceBlobStore::Info ServiceBlobStore::addFile(const QString &path, QString *error)
{
    const Info info = hashFile(path);
    if (!info.isValid()) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    return addHashedFile(path, info, error);
}

ServiceBlobStore::Info ServiceBlobStore::addHashedFile(const QString &path, const Info &info, QString *error)
{
    const QString target = pathOf(info.sha256);
    const QByteArray targetName = QFile::encodeName(target);
    if (::access(targetName.constData(), F_OK) == 0) {
        QFile::remove(path);
        return info;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // Two uploads of the same content may end at once: the rename replaces, so the second one
    // puts the same bytes in place instead of failing on the first one's blob.
    const QByteArray pathName = QFile::encodeName(path);
    int result = ::rename(pathName.constData(), targetName.constData());
    if (result != 0 && errno == ENOENT && QDir().mkpath(QFileInfo(target).absolutePath()))
        result = ::rename(pathName.constData(), targetName.constData());
    if (result != 0) {
        if (error)
            *error = QStringLiteral("cannot store %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    return info;
}

namespace {
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The content as a file without a name in the blob's folder (`dir`, open), given its name once it
// is whole: no reader and no crash ever sees part of a blob, and no name has to be moved. Answers
// 0, or the errno; EOPNOTSUPP when the file system cannot make such files.
int linkWhole(int dir, const QByteArray &name, QByteArrayView bytes)
{
    const int fd = ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EISDIR ? EOPNOTSUPP : errno;
    int result = 0;
    if (!writeAll(fd, bytes)) {
        result = errno ? errno : EIO;
    } else {
        // The file itself is named where the service may do so (root), else through its entry in
        // /proc, whose lookup costs about as much as the write of a small blob.
        static std::atomic<bool> byDescriptor{true};
        int linked = -1;
        if (byDescriptor.load(std::memory_order_relaxed)) {
            linked = ::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH);
            if (linked != 0 && (errno == EPERM || errno == EACCES || errno == EINVAL || errno == ENOENT))
                byDescriptor = false;
        }
        if (linked != 0 && errno != EEXIST) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            linked = ::linkat(AT_FDCWD, self.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW);
        }
        // Another upload of the same content may have given it its name meanwhile: the same bytes.
        if (linked != 0 && errno != EEXIST)
            result = errno == ENOENT ? EOPNOTSUPP : errno;
    }
    ::close(fd);
    return result;
}
} // namespace

void ServiceBlobStore::forgetFolder(const QString &sha256, int fd)
{
    const std::lock_guard lock(mFolders->lock);
    // Left open: another thread may be writing through it still, and a closed number could name
    // another file by then. A store is made anew beside its service in tests alone.
    int &kept = mFolders->fds[sha256.left(2).toUInt(nullptr, 16) & 0xff];
    if (kept == fd)
        kept = -1;
}

ServiceBlobStore::Info ServiceBlobStore::addHashedBytes(QByteArrayView bytes, const Info &info,
                                                        QString *error)
{
    const QString target = pathOf(info.sha256);
    const QByteArray targetName = QFile::encodeName(target);
    const auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("cannot store blob %1: %2")
                         .arg(info.sha256, QString::fromLocal8Bit(strerror(code)));
        return Info();
    };
    int dir = folderOf(info.sha256);
    if (dir < 0)
        return fail(errno ? errno : EIO);
    // No look first: a new file's content is a new blob, and the link below finds one that is there.
    const QByteArray name = info.sha256.toLatin1();
    int result = linkWhole(dir, name, bytes);
    // The folder kept open was removed (the store made anew beside the service): open it again.
    if (result == ENOENT) {
        forgetFolder(info.sha256, dir);
        dir = folderOf(info.sha256);
        result = dir < 0 ? (errno ? errno : EIO) : linkWhole(dir, name, bytes);
    }
    if (result == 0)
        return info;
    if (result != EOPNOTSUPP)
        return fail(result);
    // Without such files: written under a name of its own (two uploads of the same content may
    // write at once) and renamed into place.
    static std::atomic<quint64> counter{0};
    const QByteArray asideName =
        targetName + ".part-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter);
    const int fd = ::open(asideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(errno);
    const bool written = writeAll(fd, bytes);
    int code = errno ? errno : EIO;
    if (::close(fd) != 0 && written)
        code = errno;
    else if (written && ::rename(asideName.constData(), targetName.constData()) == 0)
        return info;
    else if (written)
        code = errno;
    ::unlink(asideName.constData());
    return fail(code);
    return info;
}

ServiceBlobStore::Info ServiceBlobStore::addBytes(const QByteArray &bytes, QString *error)
{
    const Info info = hashBytes(bytes);
    const QString target = pathOf(info.sha256);
    if (QFile::exists(target))
        return info;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot store blob %1").arg(info.sha256);
        return {};
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return info;
}
