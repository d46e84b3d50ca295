#include "common/network/QVPortFile.h"

#include "common/platform/PropertyList.h"
#include "common/platform/SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Result<quint16> QVPortFile::readPort(const QString &path, uid_t expectedOwner)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Result<quint16>::failure(
            QStringLiteral("cannot open %1: %2").arg(path, SystemErrorText::of(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return Result<quint16>::failure(QStringLiteral("%1 is not a regular file").arg(path));
    if (info.st_uid != expectedOwner)
        return Result<quint16>::failure(
            QStringLiteral("%1 belongs to uid %2, not %3").arg(path).arg(info.st_uid).arg(expectedOwner));
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return Result<quint16>::failure(QStringLiteral("%1 is writable by others (mode %2)")
                                            .arg(path)
                                            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    if (info.st_size > kMaxSize)
        return Result<quint16>::failure(QStringLiteral("%1 is too large").arg(path));

    QByteArray bytes(qsizetype(info.st_size), '\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    QString error;
    const QVariant value = PropertyList::fromData(bytes, &error);
    const QVariantMap map = value.toMap();
    bool isNumber = false;
    const qlonglong port = map.value(QStringLiteral("port")).toLongLong(&isNumber);
    if (!isNumber || port < 1 || port > 65535)
        return Result<quint16>::failure(QStringLiteral("%1 holds no port").arg(path));
    return Result<quint16>::success(quint16(port));
}
