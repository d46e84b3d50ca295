#include "common/platform/QVXattrWrapper.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
QByteArray encoded(const QString &text)
{
    return QFile::encodeName(text);
}
} // namespace

QStringList QVXattrWrapper::allKeysAtPath(const QString &path, bool traverseLink)
{
    const QByteArray p = encoded(path);
    // The list may grow between the two calls; try again with the new size.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size =
            traverseLink ? ::listxattr(p.constData(), nullptr, 0) : ::llistxattr(p.constData(), nullptr, 0);
        if (size < 1)
            return {};
        QByteArray names(size, '\0');
        const ssize_t got = traverseLink ? ::listxattr(p.constData(), names.data(), size_t(size))
                                         : ::llistxattr(p.constData(), names.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return {};
        QStringList keys;
        for (const QByteArray &name : names.left(got).split('\0')) {
            if (name.isEmpty())
                continue;
            const QString key = QString::fromUtf8(name);
            // A name that is not UTF-8 cannot be kept as text and is left out.
            if (key.toUtf8() == name)
                keys.append(key);
        }
        return keys;
    }
    return {};
}

std::optional<QByteArray> QVXattrWrapper::dataForKey(const QString &key, const QString &path, bool traverseLink)
{
    const QByteArray p = encoded(path);
    const QByteArray k = key.toUtf8();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = traverseLink ? ::getxattr(p.constData(), k.constData(), nullptr, 0)
                                          : ::lgetxattr(p.constData(), k.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, '\0');
        if (size == 0)
            return value;
        const ssize_t got = traverseLink ? ::getxattr(p.constData(), k.constData(), value.data(), size_t(size))
                                         : ::lgetxattr(p.constData(), k.constData(), value.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        value.truncate(got);
        return value;
    }
    return std::nullopt;
}

bool QVXattrWrapper::setData(const QByteArray &data, const QString &key, const QString &path, bool traverseLink)
{
    const QByteArray p = encoded(path);
    const QByteArray k = key.toUtf8();
    return (traverseLink ? ::setxattr(p.constData(), k.constData(), data.constData(), size_t(data.size()), 0)
                         : ::lsetxattr(p.constData(), k.constData(), data.constData(), size_t(data.size()), 0)) ==
           0;
}

QMap<QString, QByteArray> QVXattrWrapper::allXattributes(const QString &path, bool traverseLink)
{
    QMap<QString, QByteArray> attributes;
    for (const QString &key : allKeysAtPath(path, traverseLink))
        if (const auto value = dataForKey(key, path, traverseLink))
            attributes.insert(key, *value);
    return attributes;
}

bool QVXattrWrapper::setAllXattributes(const QMap<QString, QByteArray> &attributes, const QString &path,
                                       bool traverseLink)
{
    bool all = true;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        all = setData(it.value(), it.key(), path, traverseLink) && all;
    return all;
}

bool QVXattrWrapper::removeXAttribute(const QString &key, const QString &path, bool traverseLink)
{
    const QByteArray p = encoded(path);
    const QByteArray k = key.toUtf8();
    return (traverseLink ? ::removexattr(p.constData(), k.constData())
                         : ::lremovexattr(p.constData(), k.constData())) == 0;
}

bool QVXattrWrapper::isTemporaryFile(const QString &path, bool traverseLink)
{
    const QMap<QString, QByteArray> attributes = allXattributes(path, traverseLink);
    for (const QByteArray &value : attributes)
        if (value.contains("brokMACS"))
            return true;
    return false;
}

namespace {
// A descriptor of a regular file or folder in the folder, never through a link; -1 otherwise.
int openEntry(int folderFd, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return -1;
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // Swapped between the two looks: only what was checked is used.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !(S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

QMap<QString, QByteArray> QVXattrWrapper::attributesOfEntry(int folderFd, const QByteArray &name)
{
    QMap<QString, QByteArray> attributes;
    const int fd = openEntry(folderFd, name);
    if (fd < 0)
        return attributes;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    QByteArray names(size > 0 ? size : 0, '\0');
    if (size > 0)
        size = ::flistxattr(fd, names.data(), size_t(size));
    for (const QByteArray &key : names.left(size > 0 ? size : 0).split('\0')) {
        if (key.isEmpty() || QString::fromUtf8(key).toUtf8() != key)
            continue;
        const ssize_t length = ::fgetxattr(fd, key.constData(), nullptr, 0);
        if (length < 0)
            continue;
        QByteArray value(length, '\0');
        const ssize_t got = length > 0 ? ::fgetxattr(fd, key.constData(), value.data(), size_t(length)) : 0;
        if (got < 0)
            continue;
        value.truncate(got);
        attributes.insert(QString::fromUtf8(key), value);
    }
    ::close(fd);
    return attributes;
}

bool QVXattrWrapper::setAttributesOfEntry(int folderFd, const QByteArray &name,
                                          const QMap<QString, QByteArray> &attributes)
{
    if (attributes.isEmpty())
        return true;
    const int fd = openEntry(folderFd, name);
    if (fd < 0)
        return false;
    bool all = true;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        const QByteArray key = it.key().toUtf8();
        all = ::fsetxattr(fd, key.constData(), it.value().constData(), size_t(it.value().size()), 0) == 0 && all;
    }
    ::close(fd);
    return all;
}
