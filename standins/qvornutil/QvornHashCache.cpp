#include "QvornHashCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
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
    mFlushFailed = false;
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
    // A large backup hands its records to the file as it goes, so the run holds a bounded number.
    if (mLearned.size() >= kFlushRecords && !mFlushFailed)
        mFlushFailed = !saveLocked();
}

bool QvornHashCache::save()
{
    const std::lock_guard lock(mMutex);
    return saveLocked();
}

namespace {
// Records written through a small buffer: the merge never holds the whole file in memory.
class RecordWriter {
public:
    explicit RecordWriter(int fd) : mFd(fd) { mBuffer.reserve(kBuffered); }
    bool add(const QvornHashCache::Record &record)
    {
        mBuffer.push_back(record);
        return mBuffer.size() < kBuffered || flush();
    }
    bool flush()
    {
        const bool ok = mOk && writeAll(mFd, mBuffer.data(), mBuffer.size() * sizeof(QvornHashCache::Record));
        mBuffer.clear();
        mOk = ok;
        return ok;
    }

private:
    static constexpr size_t kBuffered = 4096;
    int mFd;
    bool mOk = true;
    std::vector<QvornHashCache::Record> mBuffer;
};
} // namespace

bool QvornHashCache::saveLocked()
{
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
    // What this run met or learned, sorted where it lies; the latest word on an identity is kept.
    const size_t learned = mLearned.size();
    for (qsizetype i = 0; i < mLoaded.count; ++i) {
        if (mMet[size_t(i)]) {
            Record met = mLoaded.records[i];
            met.day = mToday;
            mLearned.push_back(met);
        }
    }
    // Met records go in front of learned ones so that a learned checksum wins over a met one.
    std::rotate(mLearned.begin(), mLearned.begin() + qsizetype(learned), mLearned.end());
    std::stable_sort(mLearned.begin(), mLearned.end(), before);
    const std::vector<Record> &fresh = mLearned;
    const quint32 oldest = mToday > quint32(kStaleDays) ? mToday - quint32(kStaleDays) : 0;
    // Walks the file's kept records and this run's in one sorted order, handing each on once.
    const auto merge = [&](const auto &take) {
        const Record *kept = current.records;
        const Record *keptEnd = current.records + current.count;
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (i + 1 < fresh.size() && same(fresh[i], fresh[i + 1]))
                continue;
            for (; kept != keptEnd && before(*kept, fresh[i]); ++kept) {
                if (kept->day >= oldest && !take(*kept))
                    return;
            }
            if (kept != keptEnd && same(*kept, fresh[i]))
                ++kept;
            if (!take(fresh[i]))
                return;
        }
        for (; kept != keptEnd; ++kept) {
            if (kept->day >= oldest && !take(*kept))
                return;
        }
    };
    // Over the limit, the records met longest ago go first: the first `cut` in order whose day is
    // at most the day below which `cut` records lie.
    std::map<quint32, size_t> days;
    size_t total = 0;
    merge([&](const Record &r) {
        ++days[r.day];
        ++total;
        return true;
    });
    size_t cut = total > size_t(kMostRecords) ? total - size_t(kMostRecords) : 0;
    quint32 threshold = 0;
    for (size_t below = 0; const auto &[day, count] : days) {
        threshold = day;
        below += count;
        if (below > cut)
            break;
    }
    const QByteArray temporary = QFile::encodeName(mPath + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && writeAll(fd, kMagic, sizeof kMagic);
    if (ok) {
        RecordWriter writer(fd);
        merge([&](const Record &r) {
            if (cut > 0 && r.day <= threshold) {
                --cut;
                return true;
            }
            return writer.add(r);
        });
        ok = writer.flush() && ::fsync(fd) == 0;
    }
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    unmap(&current);
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(mPath).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    ::close(lockFd);
    // The met records are among the learned ones now, whether or not they reached the file.
    std::fill(mMet.begin(), mMet.end(), false);
    if (ok) {
        mLearned.clear();
        mLearned.shrink_to_fit();
    }
    return ok;
}
