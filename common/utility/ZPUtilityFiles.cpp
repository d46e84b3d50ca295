#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString kDefaultExclusion = QStringLiteral("Default Exclusion");
const QString kUserExclusion = QStringLiteral("User specified Exclusion");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// ---- Walks: links are listed as themselves and never followed ----

enum class Visit { Continue, Stop };
// path: the entry's full path; st: its own attributes (lstat).
using Visitor = std::function<Visit(const QString &path, const struct stat &st)>;

thread_local const Visitor *tVisitor = nullptr;

int visitEntry(const char *path, const struct stat *st, int flag, struct FTW *ftw)
{
    // The folder walked is not one of its own entries; an item whose attributes cannot be read
    // adds nothing (a folder that cannot be listed still counts itself).
    if (ftw->level == 0 || flag == FTW_NS)
        return 0;
    return (*tVisitor)(QFile::decodeName(path), *st) == Visit::Stop ? 1 : 0;
}

// Walks everything below the folder (the folder itself is not visited). A link in the folder's
// own place is followed once, as for the item the caller named.
void walk(const QString &folder, const Visitor &visitor)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return;
    const Visitor *saved = tVisitor;
    tVisitor = &visitor;
    ::nftw(native(root).constData(), visitEntry, 32, FTW_PHYS);
    tVisitor = saved;
}

QString walkedRoot(const QString &folder)
{
    return QFileInfo(folder).canonicalFilePath();
}

quint64 resolvedSize(const QString &path)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0)
        return 0;
    return quint64(st.st_size);
}

bool isVolumeRoot(const QString &path)
{
    return path == QLatin1String("/") || ZPUtilityBase::listMountedVolumesPaths().contains(path);
}

// Sum of every entry below the folder, folders' own sizes included.
quint64 entriesSize(const QString &folder, const std::function<bool(const QString &)> &counts = {},
                    bool gentle = false)
{
    quint64 total = 0;
    walk(folder, [&](const QString &path, const struct stat &st) {
        if (!counts || counts(path))
            total += quint64(st.st_size);
        if (gentle)
            QThread::msleep(10);
        return Visit::Continue;
    });
    return total;
}

quint64 exclusionSize(const QString &user, const QVariantMap &exclusions, const QString &kind)
{
    if (user.isEmpty() || exclusions.isEmpty())
        return 0;
    const QVariantMap paths = exclusions.value(user).toMap().value(kind).toMap();
    quint64 total = 0;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        if (!it.value().toBool())
            continue;
        total += ZPUtilityBase::isDirectory(it.key()) ? entriesSize(it.key()) : resolvedSize(it.key());
    }
    return total;
}

int removeEntry(const char *path, const struct stat *, int flag, struct FTW *)
{
    if (flag == FTW_DP || flag == FTW_D)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

void removeTree(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(native(path).constData());
        return;
    }
    ::nftw(native(path).constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
}

} // namespace

bool ZPUtilityBase::isFileExists(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0;
}

bool ZPUtilityBase::isDirectory(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ZPUtilityBase::isMacDirectory(const QString &path)
{
    if (!isFileExists(path))
        return false;
    if (!isDirectory(path))
        return true;
    // Folders the Mac shows as one item (applications and other bundles), as copied here.
    static const QStringList packages = {
        QStringLiteral("app"),       QStringLiteral("bundle"),    QStringLiteral("framework"),
        QStringLiteral("plugin"),    QStringLiteral("kext"),      QStringLiteral("pkg"),
        QStringLiteral("mpkg"),      QStringLiteral("rtfd"),      QStringLiteral("photoslibrary"),
        QStringLiteral("xcodeproj"), QStringLiteral("playground")};
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return !packages.contains(QFileInfo(name).suffix().toLower());
}

bool ZPUtilityBase::isWritableFileAtPath(const QString &path)
{
    const QByteArray p = native(path);
    return !path.isEmpty() && ::access(p.constData(), W_OK) == 0 && ::access(p.constData(), R_OK) == 0;
}

bool ZPUtilityBase::hasReadPermissionForFile(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return true;
    QString prefix;
    for (const QString &part : parts) {
        prefix += QLatin1Char('/') + part;
        // Written with a trailing "/", a plain file is no folder and is not tested.
        const QByteArray folder = native(prefix + QLatin1Char('/'));
        struct stat st {};
        if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            ::access(folder.constData(), R_OK) != 0)
            return false;
    }
    return true;
}

bool ZPUtilityBase::isEmptyFolder(const QString &path)
{
    DIR *dir = ::opendir(native(path).constData());
    if (!dir)
        return true;
    bool empty = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

bool ZPUtilityBase::doesContainsFile(const QString &path)
{
    if (!isDirectory(path))
        return true;
    const QString root = walkedRoot(path);
    bool found = false;
    walk(path, [&](const QString &entry, const struct stat &st) {
        if (S_ISDIR(st.st_mode) || entry.mid(root.size()).contains(QLatin1String(".DS_Store")))
            return Visit::Continue;
        found = true;
        return Visit::Stop;
    });
    return found;
}

bool ZPUtilityBase::isFileExistsForAutoSync(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    struct stat st {};
    if (::stat(native(path).constData(), &st) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

void ZPUtilityBase::removeFile(const QString &path)
{
    removeTree(path);
}

void ZPUtilityBase::removeFolder(const QString &path)
{
    if (path == QLatin1String(".") || path == QLatin1String(".."))
        return;
    removeTree(path);
}

std::optional<QByteArray> ZPUtilityBase::dataWithContentsOfFileAtOffsetWithSize(const QString &path,
                                                                                quint64 offset, quint64 size)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    try {
        if (size > quint64(std::numeric_limits<qsizetype>::max() / 2))
            throw std::bad_alloc();
        data = QByteArray(qsizetype(size), '\0');
    } catch (const std::bad_alloc &) {
        ::close(fd);
        return std::nullopt;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pread(fd, data.data() + done, size_t(data.size() - done), off_t(offset + quint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // past the end the bytes stay zero
        done += n;
    }
    ::close(fd);
    return data;
}

std::optional<QByteArray> ZPUtilityBase::dataWithContentsOfFileWithSize(const QString &path, quint64 size)
{
    return dataWithContentsOfFileAtOffsetWithSize(path, 0, size);
}

std::optional<QByteArray> ZPUtilityBase::dataWithContentsOfFileAtOffset(const QString &path, quint64 offset)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    const quint64 length = quint64(st.st_size) > offset ? quint64(st.st_size) - offset : 0;
    return dataWithContentsOfFileAtOffsetWithSize(path, offset, length);
}

quint64 ZPUtilityBase::usedSpaceOfVolume(const QString &path)
{
    struct statvfs fs {};
    if (::statvfs(native(path).constData(), &fs) != 0 || fs.f_blocks < fs.f_bfree)
        return 0;
    return quint64(fs.f_blocks - fs.f_bfree) * quint64(fs.f_frsize);
}

quint64 ZPUtilityBase::calculateSizeOfFile(const QString &path)
{
    if (isVolumeRoot(path))
        return formatedFileSize(usedSpaceOfVolume(path));
    if (isDirectory(path))
        return formatedFileSize(entriesSize(path, {}, true));
    return formatedFileSize(resolvedSize(path));
}

QString ZPUtilityBase::calculateSizeOfFileForUserWithExcludedDictionary(const QString &path,
                                                                        const QString &user,
                                                                        const QVariantMap &exclusions)
{
    if (path == QLatin1String("/")) {
        const quint64 used = usedSpaceOfVolume(path);
        const quint64 excluded = totalSizeOfDefaultExclusionForUser(user, exclusions) +
                                 totalSizeOfUserExclusionForUser(user, exclusions);
        return formatedFileSizeAsString(used > excluded ? used - excluded : 0);
    }
    if (isVolumeRoot(path))
        return formatedFileSizeAsString(usedSpaceOfVolume(path));
    if (isDirectory(path)) {
        const QVariantMap userEntry = exclusions.value(user).toMap();
        const QString root = walkedRoot(path);
        const auto counts = [&](const QString &entry) {
            // Rules are written against the folder as named, not as resolved.
            const QString full = path + entry.mid(root.size());
            return !shouldExcludeUserFile(full, userEntry) && !shouldExcludeHiddenFile(full, exclusions);
        };
        return formatedFileSizeAsString(entriesSize(path, counts));
    }
    return formatedFileSizeAsString(resolvedSize(path));
}

quint64 ZPUtilityBase::totalSizeOfDefaultExclusionForUser(const QString &user, const QVariantMap &exclusions)
{
    return exclusionSize(user, exclusions, kDefaultExclusion);
}

quint64 ZPUtilityBase::totalSizeOfUserExclusionForUser(const QString &user, const QVariantMap &exclusions)
{
    return exclusionSize(user, exclusions, kUserExclusion);
}

std::optional<quint64> ZPUtilityBase::getFolderSize(const QString &path)
{
    if (isVolumeRoot(path))
        return usedSpaceOfVolume(path);
    if (!isFileExists(path))
        return std::nullopt;
    return fastFolderSizeAtFSRef(path);
}

quint64 ZPUtilityBase::fastFolderSizeAtFSRef(const QString &path)
{
    if (!isDirectory(path))
        return 0;
    // Files count their data; folders count only what they hold.
    quint64 total = 0;
    walk(path, [&total](const QString &, const struct stat &st) {
        if (!S_ISDIR(st.st_mode))
            total += quint64(st.st_size);
        return Visit::Continue;
    });
    return total;
}

quint64 ZPUtilityBase::calculateTotalSizeInArray(const QStringList &paths)
{
    quint64 total = 0;
    for (const QString &path : paths) {
        if (isDirectory(path))
            total += getFolderSize(path).value_or(0);
        else if (isFileExists(path))
            total += resolvedSize(path);
    }
    return total;
}
