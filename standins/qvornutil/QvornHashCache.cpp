#include "QvornHashCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr char kMagic[8] = {'Q', 'V', 'H', 'A', 'S', 'H', '0', '2'};

bool writeAll(int fd, const void *data, size_t length)
{
    const char *at = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, at, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}
} // namespace

QvornHashCache::~QvornHashCache()
{
    unmap(&mLoaded);
}

QString QvornHashCache::defaultFolder()
{
    const QString chosen = qEnvironmentVariable("QVORN_STATE_DIR");
    if (!chosen.isEmpty())
        return chosen;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/standins/state"));
}

void QvornHashCache::open(const QString &folder, const QStringList &backupNames)
{
    const std::lock_guard lock(mMutex);
    unmap(&mLoaded);
    mMet.clear();
    mLearned.clear();
    mPath.clear();
    mToday = quint32(QDateTime::currentSecsSinceEpoch() / 86400);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QByteArray name = QCryptographicHash::hash(backupNames.join(QLatin1Char('\n')).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(32);
    mPath = folder + QStringLiteral("/hashes-") + QString::fromLatin1(name);
    // The files of backups that stopped running go once no run saved them for as long as a record lives.
    const QDateTime stale = QDateTime::currentDateTimeUtc().addDays(-kStaleDays);
    const QFileInfoList kept = QDir(folder).entryInfoList({QStringLiteral("hashes-*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : kept) {
        if (file.lastModified() < stale)
            QFile::remove(file.filePath());
    }
    mLoaded = map(mPath);
    mMet.assign(size_t(mLoaded.count), false);
}

QvornHashCache::Mapping QvornHashCache::map(const QString &path)
{
    Mapping mapping;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return mapping;
    struct stat st;
    // Only a regular file of root's (or this program's user's) own is taken.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size < qint64(sizeof kMagic) || (st.st_size - qint64(sizeof kMagic)) % qint64(sizeof(Record)) != 0) {
        ::close(fd);
        return mapping;
    }
    void *base = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED)
        return mapping;
    if (std::memcmp(base, kMagic, sizeof kMagic) != 0) {
        ::munmap(base, size_t(st.st_size));
        return mapping;
    }
    mapping.base = base;
    mapping.length = size_t(st.st_size);
    mapping.records = reinterpret_cast<const Record *>(static_cast<const char *>(base) + sizeof kMagic);
    mapping.count = qsizetype((st.st_size - qint64(sizeof kMagic)) / qint64(sizeof(Record)));
    return mapping;
}

void QvornHashCache::unmap(Mapping *mapping)
{
    if (mapping->base)
        ::munmap(mapping->base, mapping->length);
    *mapping = Mapping();
}

QvornHashCache::Record QvornHashCache::recordOf(const struct stat &st)
{
    Record record;
    record.device = quint64(st.st_dev);
    record.inode = quint64(st.st_ino);
    record.size = qint64(st.st_size);
    record.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    record.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return record;
}

bool QvornHashCache::before(const Record &a, const Record &b)
{
    return std::tie(a.device, a.inode, a.size, a.mtimeNs, a.ctimeNs) <
           std::tie(b.device, b.inode, b.size, b.mtimeNs, b.ctimeNs);
}

bool QvornHashCache::same(const Record &a, const Record &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs &&
           a.ctimeNs == b.ctimeNs;
}

QString QvornHashCache::md5Of(const struct stat &st) const
{
    const Record key = recordOf(st);
    const std::lock_guard lock(mMutex);
    const Record *end = mLoaded.records + mLoaded.count;
    const Record *found = std::lower_bound(mLoaded.records, end, key, before);
    if (found == end || !same(*found, key))
        return {};
    if (found->day != mToday)
        mMet[size_t(found - mLoaded.records)] = true;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(found->md5), 16).toHex());
}

void QvornHashCache::remember(const struct stat &st, const QString &md5Hex)
{
    const QByteArray raw = QByteArray::fromHex(md5Hex.toLatin1());
    if (raw.size() != 16)
        return;
    Record record = recordOf(st);
    std::memcpy(record.md5, raw.constData(), 16);
    const std::lock_guard lock(mMutex);
    if (mPath.isEmpty())
        return;
    record.day = mToday;
    mLearned.push_back(record);
}

bool QvornHashCache::save()
{
    const std::lock_guard lock(mMutex);
    if (mPath.isEmpty())
        return false;
    const bool metAny = std::find(mMet.begin(), mMet.end(), true) != mMet.end();
    if (mLearned.empty() && !metAny)
        return true;
    // Engines of the same backup save one after the other, each over what the last one left: the
    // folder itself is the lock, so no lock file is left behind.
    const QByteArray folder = QFile::encodeName(QFileInfo(mPath).absolutePath());
    const int lockFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd < 0)
        return false;
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    Mapping current = map(mPath);
    std::vector<Record> fresh;
    fresh.reserve(mLearned.size() + size_t(std::count(mMet.begin(), mMet.end(), true)));
    for (qsizetype i = 0; i < mLoaded.count; ++i) {
        if (mMet[size_t(i)]) {
            fresh.push_back(mLoaded.records[i]);
            fresh.back().day = mToday;
        }
    }
    fresh.insert(fresh.end(), mLearned.begin(), mLearned.end());
    // The latest word on an identity is the one kept.
    std::stable_sort(fresh.begin(), fresh.end(), before);
    std::vector<Record> merged;
    merged.reserve(size_t(current.count) + fresh.size());
    const quint32 oldest = mToday > quint32(kStaleDays) ? mToday - quint32(kStaleDays) : 0;
    const Record *kept = current.records;
    const Record *keptEnd = current.records + current.count;
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (i + 1 < fresh.size() && same(fresh[i], fresh[i + 1]))
            continue;
        for (; kept != keptEnd && before(*kept, fresh[i]); ++kept) {
            if (kept->day >= oldest)
                merged.push_back(*kept);
        }
        if (kept != keptEnd && same(*kept, fresh[i]))
            ++kept;
        merged.push_back(fresh[i]);
    }
    for (; kept != keptEnd; ++kept) {
        if (kept->day >= oldest)
            merged.push_back(*kept);
    }
    unmap(&current);
    if (qsizetype(merged.size()) > kMostRecords) {
        // The records met longest ago go first.
        std::vector<quint32> days;
        days.reserve(merged.size());
        for (const Record &r : merged)
            days.push_back(r.day);
        const size_t cut = merged.size() - size_t(kMostRecords);
        std::nth_element(days.begin(), days.begin() + qsizetype(cut), days.end());
        const quint32 threshold = days[cut];
        size_t drop = cut;
        std::erase_if(merged, [&](const Record &r) {
            if (drop > 0 && r.day <= threshold) {
                --drop;
                return true;
            }
            return false;
        });
    }
    const QByteArray temporary = QFile::encodeName(mPath + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && writeAll(fd, kMagic, sizeof kMagic) &&
              writeAll(fd, merged.data(), merged.size() * sizeof(Record)) && ::fsync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(mPath).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    ::close(lockFd);
    if (ok) {
        mLearned.clear();
        std::fill(mMet.begin(), mMet.end(), false);
    }
    return ok;
}
