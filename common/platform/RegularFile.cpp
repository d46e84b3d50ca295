#include "common/platform/RegularFile.h"

#include "common/platform/Descriptor.h"
#include "common/platform/SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace RegularFile {

namespace {

QString systemError(int error)
{
    return SystemErrorText::of(error);
}

} // namespace

Opened openAt(int folderFd, const QByteArray &name, int flags, mode_t mode)
{
    Opened opened;
    const int fd = ::openat(folderFd, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        opened.errorNumber = error;
        opened.missing = error == ENOENT;
        opened.error = error == ELOOP ? QStringLiteral("it is a link") : systemError(error);
        return opened;
    }
    if (::fstat(fd, &opened.st) != 0) {
        opened.error = systemError(errno);
        ::close(fd);
        return opened;
    }
    if (!S_ISREG(opened.st.st_mode)) {
        opened.error = QStringLiteral("it is not a regular file");
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    return opened;
}

Opened open(const QString &path, int flags, mode_t mode)
{
    if (path.isEmpty()) {
        Opened none;
        none.error = QStringLiteral("no path");
        return none;
    }
    return openAt(AT_FDCWD, QFile::encodeName(path), flags, mode);
}

Content readAll(int fd, qint64 maxBytes)
{
    Content content;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        content.error = QStringLiteral("it is not a regular file");
        return content;
    }
    if (st.st_size > maxBytes) {
        content.error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return content;
    }
    // One byte past the bound tells a file grown since fstat from one that ends there.
    content.bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == content.bytes.size()) {
            if (done > maxBytes) {
                content.bytes.clear();
                content.error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
                return content;
            }
            content.bytes.resize(qMin<qint64>(maxBytes + 1, done + 64 * 1024));
        }
        const ssize_t got = ::read(fd, content.bytes.data() + done, size_t(content.bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            content.bytes.clear();
            content.error = systemError(errno);
            return content;
        }
        if (got == 0)
            break;
        done += got;
    }
    content.bytes.truncate(done);
    return content;
}

Content read(const QString &path, qint64 maxBytes)
{
    Opened opened = open(path);
    if (!opened.ok())
        return {{}, opened.error, opened.missing, opened.errorNumber};
    const Descriptor fd(opened.fd);
    return readAll(fd.get(), maxBytes);
}

} // namespace RegularFile
