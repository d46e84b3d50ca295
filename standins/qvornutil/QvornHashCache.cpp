#include "standins/qvornutil/QvornHashCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// The deltas of a main file ("<name>.d<n>"), oldest first.
std::vector<std::pair<int, QString>> deltasOf(const QString &main)
{
    const QFileInfo info(main);
    const QString prefix = info.fileName() + QStringLiteral(".d");
    std::vector<std::pair<int, QString>> found;
    const QStringList names =
        QDir(info.absolutePath()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        bool ok = false;
        const int number = name.mid(prefix.size()).toInt(&ok);
        if (ok && number > 0)
            found.emplace_back(number, info.absolutePath() + QLatin1Char('/') + name);
    }
    std::sort(found.begin(), found.end());
    return found;
}
} // namespace

QvornHashCache::~QvornHashCache()
{
    for (Mapping &mapping : mLoaded)
        unmap(&mapping);
}

QString QvornHashCache::defaultFolder()
{
    const QString chosen = qEnvironmentVariable("QVORN_STATE_DIR");
    if (!chosen.isEmpty())
        return chosen;
    // The user's own cache folder, as the user's other programs keep theirs: it holds only what
    // can be learned again, and it is there whatever layout the program was installed in.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(cache + QStringLiteral("/qvornutil"));
    const QString home = qEnvironmentVariable("HOME");
    if (home.startsWith(QLatin1Char('/')) && home != QLatin1String("/"))
        return QDir::cleanPath(home + QStringLiteral("/.cache/qvornutil"));
    return {};
}

bool QvornHashCache::makeFolder(const QString &folder)
{
    // Each missing folder on the way is made owner-only by the user this runs as; what is there
    // already is taken only when it is that user's own, owner-only folder (no link): a folder
    // someone else can write could be handed checksums that are not the files'.
    const QString clean = QDir::cleanPath(folder);
    if (!clean.startsWith(QLatin1Char('/')))
        return false;
    qsizetype at = 0;
    for (;;) {
        at = clean.indexOf(QLatin1Char('/'), at + 1);
        const QByteArray name = QFile::encodeName(at < 0 ? clean : clean.left(at));
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at < 0)
            break;
    }
    struct stat st;
    const QByteArray name = QFile::encodeName(clean);
    return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

void QvornHashCache::open(const QString &folder, const QStringList &backupNames)
{
    const std::lock_guard lock(mMutex);
    for (Mapping &mapping : mLoaded)
        unmap(&mapping);
    mLoaded.clear();
    mMet.clear();
    mNear.clear();
    mLearned.clear();
    mFlushFailed = false;
    mPath.clear();
    mToday = quint32(QDateTime::currentSecsSinceEpoch() / 86400);
    if (folder.isEmpty() || !makeFolder(folder))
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
    mLoaded.push_back(map(mPath));
    for (const auto &delta : deltasOf(mPath))
        mLoaded.push_back(map(delta.second));
    for (const Mapping &mapping : mLoaded)
        mMet.emplace_back(size_t(mapping.count), false);
    mNear.assign(mLoaded.size(), 0);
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

// std::lower_bound, searched outward from `hint` in steps that double: a backup asks in its list's
// order, where a folder's files lie close together by inode, so most answers are a few records
// from the last one and the search reads those instead of a path through the whole file.
const QvornHashCache::Record *QvornHashCache::lowerBoundNear(const Record *first, const Record *last,
                                                             size_t hint, const Record &key)
{
    const size_t count = size_t(last - first);
    if (count == 0)
        return last;
    const size_t at = std::min(hint, count - 1);
    if (before(first[at], key)) {
        // The answer lies after `at`: every record before `low` is below the key.
        size_t low = at + 1;
        for (size_t step = 1;; step *= 2) {
            const size_t probe = low + step - 1;
            if (probe >= count)
                return std::lower_bound(first + low, last, key, before);
            if (!before(first[probe], key))
                return std::lower_bound(first + low, first + probe, key, before);
            low = probe + 1;
        }
    }
    // The answer is `at` or before it: the record at `high` is not below the key.
    size_t high = at;
    for (size_t step = 1;; step *= 2) {
        if (step > high)
            return std::lower_bound(first, first + high, key, before);
        const size_t probe = high - step;
        if (before(first[probe], key))
            return std::lower_bound(first + probe + 1, first + high, key, before);
        high = probe;
    }
}

QString QvornHashCache::md5Of(const struct stat &st) const
{
    const Record key = recordOf(st);
    const std::lock_guard lock(mMutex);
    // The newest delta first: a later word on an identity wins.
    for (size_t m = mLoaded.size(); m-- > 0;) {
        const Mapping &mapping = mLoaded[m];
        const Record *end = mapping.records + mapping.count;
        // A delta holds one run's files, a narrow run of identities: its ends, read at every
        // lookup and so at hand, rule most keys out without a search through its records.
        if (mapping.count == 0 || before(key, mapping.records[0]) || before(end[-1], key))
            continue;
        const Record *found = lowerBoundNear(mapping.records, end, mNear[m], key);
        mNear[m] = size_t(found - mapping.records);
        if (found == end || !same(*found, key))
            continue;
        if (found->day != mToday)
            mMet[m][size_t(found - mapping.records)] = true;
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(found->md5), 16).toHex());
    }
    return {};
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

// Records written through a small buffer: the merge never holds the whole file in memory.
class QvornHashCache::RecordWriter {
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

bool QvornHashCache::saveLocked()
{
    if (mPath.isEmpty())
        return false;
    bool metAny = false;
    for (const std::vector<bool> &met : mMet)
        metAny = metAny || std::find(met.begin(), met.end(), true) != met.end();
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
    // What this run met or learned, sorted, one record per identity: the latest word is kept, and
    // a learned checksum wins over a met one (met records go in front of the learned ones).
    const size_t learned = mLearned.size();
    for (size_t m = 0; m < mLoaded.size(); ++m) {
        for (qsizetype i = 0; i < mLoaded[m].count; ++i) {
            if (mMet[m][size_t(i)]) {
                Record met = mLoaded[m].records[i];
                met.day = mToday;
                mLearned.push_back(met);
            }
        }
    }
    std::rotate(mLearned.begin(), mLearned.begin() + qsizetype(learned), mLearned.end());
    std::stable_sort(mLearned.begin(), mLearned.end(), before);
    auto last = mLearned.begin();
    for (auto it = mLearned.begin(); it != mLearned.end(); ++it) {
        if (std::next(it) == mLearned.end() || !same(*it, *std::next(it)))
            *last++ = *it;
    }
    mLearned.erase(last, mLearned.end());
    const std::vector<Record> &fresh = mLearned;

    // What the files hold now: the main file, then its deltas oldest to newest.
    const std::vector<std::pair<int, QString>> deltas = deltasOf(mPath);
    std::vector<Mapping> kept{map(mPath)};
    qsizetype inDeltas = 0;
    for (const auto &delta : deltas) {
        kept.push_back(map(delta.second));
        inDeltas += kept.back().count;
    }
    const qsizetype inMain = kept.front().count;
    const qsizetype adding = qsizetype(fresh.size());
    // A run that adds little to a large file writes what it adds as a delta of its own instead of
    // writing the whole file again; the deltas are merged into it once they hold a quarter of it.
    const bool asDelta = deltas.size() < kMostDeltas && inMain > 0 && (inDeltas + adding) * 4 <= inMain &&
                         inMain + inDeltas + adding <= kMostRecords;

    // Walks every source in one sorted order, handing each identity on once: this run's word
    // first, then the deltas newest first, then the main file. Records not met for kStaleDays go.
    struct Source {
        const Record *at;
        const Record *end;
    };
    std::vector<Source> sources{{fresh.data(), fresh.data() + fresh.size()}};
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        sources.push_back({it->records, it->records + it->count});
    const quint32 oldest = mToday > quint32(kStaleDays) ? mToday - quint32(kStaleDays) : 0;
    const auto merge = [&](const auto &take) {
        std::vector<Source> at = sources;
        for (;;) {
            const Record *least = nullptr;
            for (const Source &source : at) {
                if (source.at != source.end && (!least || before(*source.at, *least)))
                    least = source.at;
            }
            if (!least)
                return;
            const Record chosen = *least;
            for (Source &source : at) {
                if (source.at != source.end && same(*source.at, chosen))
                    ++source.at;
            }
            if (chosen.day >= oldest && !take(chosen))
                return;
        }
    };

    bool ok = false;
    if (asDelta) {
        const QString target = mPath + QStringLiteral(".d%1").arg(deltas.empty() ? 1 : deltas.back().first + 1);
        ok = writeRecords(target, [&](RecordWriter &writer) {
            for (const Record &r : fresh) {
                if (!writer.add(r))
                    return;
            }
        }, [] { return true; });
    } else {
        // Over the limit, the records met longest ago go first: the first `cut` in order whose day
        // is at most the day below which `cut` records lie.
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
        ok = writeRecords(mPath, [&](RecordWriter &writer) {
            merge([&](const Record &r) {
                if (cut > 0 && r.day <= threshold) {
                    --cut;
                    return true;
                }
                return writer.add(r);
            });
        }, [&] {
            // The deltas go before the merged file takes the name: a crash in between leaves
            // fewer records, never an older word in front of a newer one.
            bool gone = true;
            for (const auto &delta : deltas)
                gone = (::unlink(QFile::encodeName(delta.second).constData()) == 0 || errno == ENOENT) && gone;
            return gone;
        });
    }
    for (Mapping &mapping : kept)
        unmap(&mapping);
    ::close(lockFd);
    // The met records are among the learned ones now, whether or not they reached the file.
    for (std::vector<bool> &met : mMet)
        std::fill(met.begin(), met.end(), false);
    if (ok) {
        mLearned.clear();
        mLearned.shrink_to_fit();
    }
    return ok;
}

bool QvornHashCache::writeRecords(const QString &path, const std::function<void(RecordWriter &)> &body,
                                  const std::function<bool()> &beforeRename)
{
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && writeAll(fd, kMagic, sizeof kMagic);
    if (ok) {
        RecordWriter writer(fd);
        body(writer);
        ok = writer.flush() && ::fsync(fd) == 0;
    }
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && beforeRename() && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}
