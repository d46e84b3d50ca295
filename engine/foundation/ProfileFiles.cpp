#include "engine/foundation/ProfileFiles.h"

#include "common/platform/RegularFile.h"
#include "common/platform/SystemErrorText.h"

#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/Descriptor.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Closes the descriptor when it goes out of scope.

ProfileFiles::Content refused(const QString &why)
{
    return {{}, why, false};
}

ProfileFiles::Content missing()
{
    return {{}, QStringLiteral("missing"), true};
}

QString systemError()
{
    return SystemErrorText::of(errno);
}

// Whose file is read: the profile, its home without a trailing slash and, when known already, the
// uid its files belong to (looked up only once a file is there to check).
struct Reader {
    QString profile;
    QString home;
    std::optional<uid_t> uid;
};

Reader readerOf(const QString &profile)
{
    return {profile, withoutTrailingSlash(SystemLocations::homeDirectoryForProfile(profile)), std::nullopt};
}

Reader readerOf(const ProfileFiles::KnownProfile &known)
{
    return {known.profile, known.home, known.uid.value_or(::geteuid())};
}

// One read, tried again when a signal interrupts it.
ssize_t readSome(int fd, char *into, qint64 size)
{
    ssize_t got = 0;
    do
        got = ::read(fd, into, size_t(size));
    while (got < 0 && errno == EINTR);
    return got;
}

// Opens the file as read() takes it (below the home, no link on the way, the profile's own regular
// file of one name, within `maxBytes`): ok with `fd` and `st` set, or why not.
ProfileFiles::Content openBelowHome(const QString &path, const Reader &reader, qint64 maxBytes,
                                    Descriptor &fd, struct stat &st)
{
    const QString &home = reader.home;
    const QString file = StandardPath::standardize(path);
    if (home.isEmpty() || home == QLatin1String("/") || !file.startsWith(home + QLatin1Char('/')))
        return refused(QStringLiteral("it is not below the home folder of the profile"));
    QStringList components = file.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty() || components.contains(QLatin1String("..")))
        return refused(QStringLiteral("it is not below the home folder of the profile"));
    const QString name = components.takeLast();

    Descriptor folder(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno == ENOENT ? missing() : refused(QStringLiteral("the home folder cannot be opened"));
    for (const QString &component : std::as_const(components)) {
        const int next = ::openat(folder.get(), QFile::encodeName(component).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (errno == ENOENT)
                return missing();
            return refused(QStringLiteral("folder \"%1\" on the way is a link or cannot be opened (%2)")
                               .arg(component, systemError()));
        }
        folder.reset(next);
    }
    // A fifo planted in the file's place must not hold the engine up.
    const RegularFile::Opened opened = RegularFile::openAt(folder.get(), QFile::encodeName(name));
    if (!opened.ok()) {
        if (opened.missing)
            return missing();
        return refused(opened.error);
    }
    fd.reset(opened.fd);
    st = opened.st;
    if (st.st_nlink != 1)
        return refused(QStringLiteral("it has other names"));
    uid_t expected = ::geteuid();
    if (reader.uid)
        expected = *reader.uid;
    else if (const Result<ChildUser> owner = ChildUser::forName(reader.profile))
        expected = owner.value().uid;
    if (st.st_uid != expected)
        return refused(QStringLiteral("it belongs to uid %1, not to the profile's user").arg(st.st_uid));
    if (st.st_size > maxBytes)
        return refused(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    return {{}, {}, false, unsigned(st.st_mode & 07777)};
}

ProfileFiles::Content readBelowHome(const QString &path, const Reader &reader, qint64 maxBytes,
                                    qint64 headBytes = std::numeric_limits<qint64>::max())
{
    Descriptor fd;
    struct stat st {};
    ProfileFiles::Content opened = openBelowHome(path, reader, maxBytes, fd, st);
    if (!opened.ok())
        return opened;
    QByteArray bytes;
    bytes.resize(qsizetype(qMin<qint64>(st.st_size, headBytes)));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = readSome(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0)
            return refused(systemError());
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return {bytes, {}, false, unsigned(st.st_mode & 07777)};
}

} // namespace

namespace {
ProfileFiles::Content readAs(const QString &path, const Reader &reader, qint64 maxBytes)
{
    ProfileFiles::Content content = readBelowHome(path, reader, maxBytes);
    if (!content.ok() && !content.missing)
        trace(QStringLiteral("Not reading %1 of profile %2: %3").arg(path, reader.profile, content.error));
    return content;
}

QVariantMap dictionaryAs(const QString &path, const Reader &reader, bool *found)
{
    const ProfileFiles::Content content = readAs(path, reader, ProfileFiles::kMaxBytes);
    if (found)
        *found = content.ok();
    return content.ok() ? PropertyList::fromData(content.bytes).toMap() : QVariantMap();
}

QVariant propertyListAs(const QString &path, const Reader &reader)
{
    const QString file = StandardPath::standardize(path);
    if (reader.home.isEmpty() || !file.startsWith(reader.home + QLatin1Char('/')))
        return PropertyList::read(file);
    const ProfileFiles::Content content = readAs(file, reader, ProfileFiles::kMaxBytes);
    return content.ok() ? PropertyList::fromData(content.bytes) : QVariant();
}
} // namespace

ProfileFiles::Content ProfileFiles::read(const QString &path, const QString &profile, qint64 maxBytes)
{
    return readAs(path, readerOf(profile), maxBytes);
}

ProfileFiles::Content ProfileFiles::readHead(const QString &path, const QString &profile, qint64 headBytes)
{
    Content content = readBelowHome(path, readerOf(profile), std::numeric_limits<qint64>::max(),
                                    qMax<qint64>(0, headBytes));
    if (!content.ok() && !content.missing)
        trace(QStringLiteral("Not reading %1 of profile %2: %3").arg(path, profile, content.error));
    return content;
}

namespace {
std::optional<ProfileFiles::Identity> identityAs(const QString &path, const Reader &reader, qint64 maxBytes)
{
    Descriptor fd;
    struct stat st {};
    if (!openBelowHome(path, reader, maxBytes, fd, st).ok())
        return std::nullopt;
    return ProfileFiles::Identity{st.st_dev, st.st_ino, qint64(st.st_size),
                                  qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

std::optional<ProfileFiles::Identity> ProfileFiles::identify(const QString &path, const QString &profile,
                                                             qint64 maxBytes)
{
    return identityAs(path, readerOf(profile), maxBytes);
}

std::optional<ProfileFiles::Identity> ProfileFiles::identify(const QString &path, const KnownProfile &known,
                                                             qint64 maxBytes)
{
    return identityAs(path, readerOf(known), maxBytes);
}

ProfileFiles::Content ProfileFiles::stream(const QString &path, const QString &profile, qint64 maxBytes,
                                           const std::function<bool(QByteArrayView)> &chunk)
{
    Descriptor fd;
    struct stat st {};
    Content opened = openBelowHome(path, readerOf(profile), maxBytes, fd, st);
    if (opened.ok()) {
        // A file with holes costs its user little of the disk and the reader all of its size: the
        // size is bounded by what the file takes on the disk, so a hole before its end refuses it.
        const off_t hole = st.st_size > 0 ? ::lseek(fd.get(), 0, SEEK_HOLE) : 0;
        if (hole >= 0 && hole < st.st_size)
            opened = refused(QStringLiteral("it has holes (%1 bytes long, its first hole at %2)")
                                 .arg(qint64(st.st_size))
                                 .arg(qint64(hole)));
        else if (::lseek(fd.get(), 0, SEEK_SET) != 0)
            opened = refused(systemError());
    }
    if (!opened.ok()) {
        if (!opened.missing)
            trace(QStringLiteral("Not reading %1 of profile %2: %3").arg(path, profile, opened.error));
        return opened;
    }
    // Chunk by chunk, and never past the size seen: the file may grow while it is read.
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 left = qint64(st.st_size);
    while (left > 0) {
        const ssize_t got = readSome(fd.get(), buffer.data(), qMin<qint64>(left, buffer.size()));
        if (got < 0)
            return refused(systemError());
        if (got == 0)
            break;
        if (!chunk(QByteArrayView(buffer.constData(), got)))
            return refused(QStringLiteral("its reader stopped"));
        left -= got;
    }
    return opened;
}

ProfileFiles::Content ProfileFiles::copyTo(const QString &path, const QString &profile, qint64 maxBytes,
                                           const QString &target)
{
    Descriptor out;
    QString failure;
    // The copy is made once the file has opened as its user's: a refused one leaves no target.
    const auto made = [&] {
        if (out.get() < 0)
            out.reset(::open(QFile::encodeName(target).constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            failure = QStringLiteral("%1 cannot be made (%2)").arg(target, systemError());
        return out.get() >= 0;
    };
    const Content copied = stream(path, profile, maxBytes, [&](QByteArrayView chunk) {
        if (!made())
            return false;
        if (!SafeFile::writeAll(out.get(), QByteArray::fromRawData(chunk.data(), chunk.size()))) {
            failure = QStringLiteral("%1 cannot be written (%2)").arg(target, systemError());
            return false;
        }
        return true;
    });
    // An empty file is copied too.
    if (failure.isEmpty() && copied.ok())
        made();
    if (!failure.isEmpty())
        return refused(failure);
    return copied;
}

QVariant ProfileFiles::readPropertyList(const QString &path, const QString &profile)
{
    return propertyListAs(path, readerOf(profile));
}

QVariant ProfileFiles::readPropertyList(const QString &path, const KnownProfile &known)
{
    return propertyListAs(path, readerOf(known));
}

QVariantMap ProfileFiles::readDictionary(const QString &path, const QString &profile, bool *found)
{
    return dictionaryAs(path, readerOf(profile), found);
}

QVariantMap ProfileFiles::readDictionary(const QString &path, const KnownProfile &known, bool *found)
{
    return dictionaryAs(path, readerOf(known), found);
}

QString ProfileFiles::KnownProfile::expandTilde(const QString &path) const
{
    if (home.isEmpty() || (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/"))))
        return path;
    return home + path.mid(1);
}
