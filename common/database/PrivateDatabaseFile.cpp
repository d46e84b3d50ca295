#include "common/database/PrivateDatabaseFile.h"

#include "common/platform/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateDatabaseFile {

bool prepare(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, SystemErrorText::of(errno));
        return false;
    }
    struct stat st {};
    const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (usable && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    struct stat folder {};
    if (usable && ::geteuid() == 0 && st.st_uid == 0 &&
        ::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder) == 0 && folder.st_uid != 0) {
        // When that fails the file stays root's, still owner-only.
        const int given = ::fchown(fd, folder.st_uid, folder.st_gid);
        (void)given;
    }
    ::close(fd);
    if (!usable && error)
        *error = QStringLiteral("%1 is not a plain file").arg(path);
    return usable;
}

} // namespace PrivateDatabaseFile
