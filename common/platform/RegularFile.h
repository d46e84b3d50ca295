#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

// The one way to open a file in a place a user can write: the last name is never
// followed as a link, the open never blocks (O_NONBLOCK: a FIFO or a device put in the file's
// place returns at once instead of holding the thread in open() for ever), and the descriptor is
// kept only when fstat says it is a regular file. Reads stop at a byte bound, so a file grown by
// its owner costs the reader no more than the bound.
namespace RegularFile {

struct [[nodiscard]] Opened {
    int fd = -1; // the caller's to close (a Descriptor takes it)
    struct stat st {};
    // Empty when opened; otherwise why not ("missing" set when nothing is at the name).
    QString error;
    bool missing = false;
    int errorNumber = 0; // the errno of a failed open
    bool ok() const { return fd >= 0; }
};

// `name` relative to `folderFd` (AT_FDCWD for a path), read-only unless `flags` ask for O_WRONLY
// or O_RDWR (with O_APPEND, O_CREAT and `mode` as open() takes them); O_NOFOLLOW, O_NONBLOCK,
// O_NOCTTY and O_CLOEXEC are always added. O_NONBLOCK changes nothing for a regular file.
Opened openAt(int folderFd, const QByteArray &name, int flags = 0, mode_t mode = 0600);
Opened open(const QString &path, int flags = 0, mode_t mode = 0600);

struct [[nodiscard]] Content {
    QByteArray bytes;
    QString error; // empty when read
    bool missing = false;
    int errorNumber = 0; // the errno of a failed open
    bool ok() const { return error.isEmpty(); }
};

// Reads what an open regular file holds, refusing one larger than `maxBytes` (checked by its size
// and again while reading, since its owner may grow it meanwhile).
Content readAll(int fd, qint64 maxBytes);
// open() and readAll() in one.
Content read(const QString &path, qint64 maxBytes);

} // namespace RegularFile
