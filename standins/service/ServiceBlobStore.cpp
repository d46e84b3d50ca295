#include "standins/service/ServiceBlobStore.h"

#include "standins/service/ServiceParallel.h"
#include "standins/shared/StandinDigest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
const QLatin1StringView kListPrefix("pieces-");
const QLatin1StringView kPackPrefix("pack-");
// A pack takes no more once it holds this much.
constexpr qint64 kPackLimit = qint64(64) << 20;
const QByteArray kListHead("zp-pieces 1\n");
// The last lists of pieces read, kept for the chunks of a restore that follow.
constexpr std::size_t kListsKept = 8;
// From this size up a piece's two digests are taken side by side.
constexpr qsizetype kHashApart = 512 * 1024;

// After a vectored read or write moved `moved` bytes: the pieces from `first` on are advanced past
// them, and the index of the first piece left unfinished is returned.
size_t skipMoved(std::vector<struct iovec> &pieces, size_t first, size_t moved)
{
    while (moved > 0 && first < pieces.size()) {
        struct iovec &piece = pieces[first];
        const size_t taken = qMin(moved, piece.iov_len);
        piece.iov_base = static_cast<char *>(piece.iov_base) + taken;
        piece.iov_len -= taken;
        moved -= taken;
        if (piece.iov_len == 0)
            ++first;
    }
    return first;
}

// At most `length` bytes of a file from `offset` (fewer at its end); none when it cannot be read or
// the offset lies past its end. Plain calls: a restore reads thousands of small blobs.
std::optional<QByteArray> readFile(const QString &path, qint64 offset, qint64 length)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || offset < 0 || offset > st.st_size) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data(qMax<qint64>(0, qMin<qint64>(length, qint64(st.st_size) - offset)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, size_t(data.size() - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    data.truncate(got);
    return data;
}

bool isDigest(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}
} // namespace

ServiceBlobStore::ServiceBlobStore(QString storeDir) : mDir(std::move(storeDir) + QStringLiteral("/blobs")) {}

ServiceBlobStore::Folders::~Folders()
{
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

int ServiceBlobStore::folderOf(const QString &sha256)
{
    bool ok = false;
    const uint index = sha256.left(2).toUInt(&ok, 16);
    if (!ok || sha256.size() != 64)
        return -1;
    const std::lock_guard lock(mFolders->lock);
    int &fd = mFolders->fds[index];
    if (fd >= 0)
        return fd;
    const QString folder = mDir + QLatin1Char('/') + sha256.left(2);
    const QByteArray name = QFile::encodeName(folder);
    fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && QDir().mkpath(folder))
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

ServiceBlobStore::Info ServiceBlobStore::hashBytes(QByteArrayView bytes)
{
    return {QString::fromLatin1(StandinDigest::hash(bytes, StandinDigest::Kind::Sha256).toHex()),
            QString::fromLatin1(StandinDigest::hash(bytes, StandinDigest::Kind::Md5).toHex()), bytes.size()};
}

QString ServiceBlobStore::pathOf(const QString &sha256) const
{
    return mDir + QLatin1Char('/') + sha256.left(2) + QLatin1Char('/') + sha256;
}

ServiceBlobStore::Packs::~Packs()
{
    if (fd >= 0)
        ::close(fd);
    for (const int old : full)
        ::close(old);
}

QString ServiceBlobStore::packPath(const QString &pack) const
{
    return mDir + QStringLiteral("/packs/") + pack + QStringLiteral(".pack");
}

bool ServiceBlobStore::packedAt(const QString &blob, QString *pack, qint64 *offset, qint64 *size)
{
    if (!blob.startsWith(kPackPrefix))
        return false;
    const qsizetype sizeAt = blob.lastIndexOf(QLatin1Char('-'));
    const qsizetype offsetAt = sizeAt > 0 ? blob.lastIndexOf(QLatin1Char('-'), sizeAt - 1) : -1;
    if (offsetAt <= kPackPrefix.size())
        return false;
    bool offsetOk = false;
    bool sizeOk = false;
    *offset = QStringView(blob).sliced(offsetAt + 1, sizeAt - offsetAt - 1).toLongLong(&offsetOk);
    *size = QStringView(blob).sliced(sizeAt + 1).toLongLong(&sizeOk);
    *pack = blob.sliced(kPackPrefix.size(), offsetAt - kPackPrefix.size());
    // A pack's name is this store's own making: digits and dots, never a path.
    const bool plain =
        std::all_of(pack->cbegin(), pack->cend(), [](QChar c) { return c.isDigit() || c == u'.'; });
    return offsetOk && sizeOk && *offset >= 0 && *size >= 0 && plain && !pack->isEmpty();
}

std::optional<std::vector<QString>> ServiceBlobStore::addPacked(const std::vector<QByteArrayView> &contents,
                                                                QString *error)
{
    qint64 total = 0;
    for (const QByteArrayView content : contents)
        total += content.size();
    const auto fail = [&](int code) -> std::optional<std::vector<QString>> {
        if (error)
            *error = QStringLiteral("cannot write a pack: %1").arg(QString::fromLocal8Bit(strerror(code)));
        return std::nullopt;
    };
    int fd = -1;
    QString pack;
    qint64 at = 0;
    {
        const std::lock_guard lock(mPacks->lock);
        if (mPacks->fd < 0 || mPacks->size + total > kPackLimit) {
            // A pack of this process's own, so that another one beside it on the same store never
            // writes into it.
            static std::atomic<quint64> counter{0};
            const QString name = QStringLiteral("%1.%2.%3")
                                     .arg(qint64(::getpid()))
                                     .arg(QDateTime::currentMSecsSinceEpoch())
                                     .arg(++counter);
            const QByteArray path = QFile::encodeName(packPath(name));
            int opened = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (opened < 0 && errno == ENOENT && QDir().mkpath(mDir + QStringLiteral("/packs")))
                opened = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (opened < 0)
                return fail(errno);
            if (mPacks->fd >= 0)
                mPacks->full.push_back(mPacks->fd);
            mPacks->fd = opened;
            mPacks->name = name;
            mPacks->size = 0;
        }
        fd = mPacks->fd;
        pack = mPacks->name;
        at = mPacks->size;
        mPacks->size += total;
    }
    // The contents go in one call, as many as it takes: each call writes at most IOV_MAX of them,
    // and may write fewer bytes than asked.
    std::vector<struct iovec> pieces;
    pieces.reserve(contents.size());
    for (const QByteArrayView content : contents)
        if (!content.isEmpty())
            pieces.push_back({const_cast<char *>(content.data()), size_t(content.size())});
    qint64 written = 0;
    for (size_t first = 0; first < pieces.size();) {
        const int count = int(qMin<size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t n = ::pwritev(fd, pieces.data() + first, count, off_t(at + written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        written += n;
        first = skipMoved(pieces, first, size_t(n));
    }
    std::vector<QString> names;
    names.reserve(contents.size());
    const QString prefix = kPackPrefix + pack + QLatin1Char('-');
    for (const QByteArrayView content : contents) {
        names.push_back(prefix + QString::number(at) + QLatin1Char('-') + QString::number(content.size()));
        at += content.size();
    }
    return names;
}

bool ServiceBlobStore::contains(const QString &blob) const
{
    QString pack;
    qint64 offset = 0;
    qint64 size = 0;
    if (packedAt(blob, &pack, &offset, &size))
        return QFileInfo(packPath(pack)).size() >= offset + size;
    if (isPieceList(blob))
        return QFile::exists(pathOf(blob.mid(kListPrefix.size())));
    return blob.size() == 64 && QFile::exists(pathOf(blob));
}

bool ServiceBlobStore::isPieceList(const QString &blob)
{
    return blob.startsWith(kListPrefix);
}

ServiceBlobStore::Info ServiceBlobStore::addPiece(QByteArrayView bytes, StandinDigest *uploadMd5,
                                                  QString *error)
{
    Info info;
    if (bytes.size() >= kHashApart) {
        forEachInParallel(2, 2, [&](std::size_t i) {
            if (i == 0)
                info.sha256 =
                    QString::fromLatin1(StandinDigest::hash(bytes, StandinDigest::Kind::Sha256).toHex());
            else
                uploadMd5->addData(bytes);
        });
    } else {
        info.sha256 = QString::fromLatin1(StandinDigest::hash(bytes, StandinDigest::Kind::Sha256).toHex());
        uploadMd5->addData(bytes);
    }
    info.size = bytes.size();
    return addHashedBytes(bytes, info, error);
}

ServiceBlobStore::Info ServiceBlobStore::addPieceList(const std::vector<Piece> &pieces, QString *error)
{
    QByteArray list = kListHead;
    list.reserve(list.size() + qsizetype(pieces.size()) * 80);
    qint64 size = 0;
    for (const Piece &piece : pieces) {
        list += piece.sha256.toLatin1() + ' ' + QByteArray::number(piece.size) + '\n';
        size += piece.size;
    }
    Info info = hashBytes(list);
    if (!addHashedBytes(list, info, error).isValid())
        return {};
    return {kListPrefix + info.sha256, QString(), size};
}

std::shared_ptr<const ServiceBlobStore::PieceList> ServiceBlobStore::piecesOf(const QString &blob) const
{
    if (!isPieceList(blob))
        return nullptr;
    {
        const std::lock_guard lock(mLists->lock);
        auto &recent = mLists->recent;
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if (it->first == blob) {
                recent.splice(recent.begin(), recent, it);
                return recent.front().second;
            }
        }
    }
    const QString name = blob.mid(kListPrefix.size());
    if (!isDigest(name))
        return nullptr;
    const std::optional<QByteArray> text = readFile(pathOf(name), 0, std::numeric_limits<qint64>::max());
    if (!text || !text->startsWith(kListHead))
        return nullptr;
    auto list = std::make_shared<PieceList>();
    const QByteArrayView body = QByteArrayView(*text).sliced(kListHead.size());
    for (qsizetype start = 0; start < body.size();) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        const QByteArrayView line = body.sliced(start, end - start);
        start = end + 1;
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        const qint64 size = space == 64 ? line.sliced(space + 1).toLongLong(&ok) : -1;
        const QString sha256 = QString::fromLatin1(line.first(qMax<qsizetype>(space, 0)));
        if (!ok || size < 0 || !isDigest(sha256))
            return nullptr;
        list->starts.push_back(list->size);
        list->pieces.push_back({sha256, size});
        list->size += size;
    }
    const std::lock_guard lock(mLists->lock);
    mLists->recent.emplace_front(blob, list);
    if (mLists->recent.size() > kListsKept)
        mLists->recent.pop_back();
    return list;
}

std::optional<QByteArray> ServiceBlobStore::read(const QString &blob, qint64 offset, qint64 length) const
{
    QString pack;
    qint64 packedOffset = 0;
    qint64 size = 0;
    if (packedAt(blob, &pack, &packedOffset, &size)) {
        if (offset < 0 || offset > size)
            return std::nullopt;
        length = qMax<qint64>(0, qMin(length, size - offset));
        if (length == 0)
            return QByteArray();
        std::optional<QByteArray> data = readFile(packPath(pack), packedOffset + offset, length);
        if (data && data->size() != length)
            return std::nullopt;
        return data;
    }
    if (!isPieceList(blob))
        return blob.size() == 64 ? readFile(pathOf(blob), offset, length) : std::nullopt;
    const std::shared_ptr<const PieceList> list = piecesOf(blob);
    if (!list || offset < 0 || offset > list->size)
        return std::nullopt;
    QByteArray data;
    length = qMax<qint64>(0, qMin(length, list->size - offset));
    // The piece that holds `offset`, then the ones after it until the length is read.
    std::size_t at = std::size_t(std::upper_bound(list->starts.begin(), list->starts.end(), offset) -
                                 list->starts.begin());
    at = at == 0 ? 0 : at - 1;
    for (; qint64(data.size()) < length && at < list->pieces.size(); ++at) {
        const Piece &piece = list->pieces[at];
        const qint64 from = offset + data.size() - list->starts[at];
        const qint64 want = qMin(piece.size - from, length - data.size());
        const std::optional<QByteArray> part = readFile(pathOf(piece.sha256), from, want);
        if (!part || part->size() != want)
            return std::nullopt;
        if (data.isEmpty() && want == length)
            return part;
        if (data.isEmpty())
            data.reserve(length);
        data += *part;
    }
    return data;
}

std::optional<QByteArray> ServiceBlobStore::contentOf(const QString &blob) const
{
    return read(blob, 0, std::numeric_limits<qint64>::max());
}

namespace {
// The contents of one pack (open as `fd`) that lie close together, sorted by where they lie, read
// in one call straight into buffers of their own: the gaps between them go to a scratch buffer. A
// content that lies where the one before it does (the same blob asked twice) shares its bytes.
template <typename Packed>
void readTogether(int fd, const QString &packFile, const std::vector<Packed> &packed, size_t first,
                  size_t last, std::vector<std::optional<QByteArray>> *contents)
{
    const qint64 from = packed[first].offset;
    std::vector<QByteArray> buffers(last - first + 1);
    std::vector<size_t> owners(last - first + 1); // the content whose buffer each one takes
    std::vector<struct iovec> pieces;
    pieces.reserve(2 * buffers.size());
    // Sized before any piece points into it.
    qint64 widest = 0;
    for (qint64 k = qint64(first) + 1, end = packed[first].offset + packed[first].size; k <= qint64(last);
         ++k) {
        widest = qMax(widest, packed[size_t(k)].offset - end);
        end = qMax(end, packed[size_t(k)].offset + packed[size_t(k)].size);
    }
    QByteArray scratch(widest, Qt::Uninitialized);
    qint64 at = from;
    bool apart = true; // no content overlaps another but for an equal one
    for (size_t k = first; k <= last; ++k) {
        const Packed &one = packed[k];
        owners[k - first] = k - first;
        if (one.offset < at) {
            const Packed &before = packed[k - 1];
            apart = apart && one.offset == before.offset && one.size == before.size;
            owners[k - first] = owners[k - 1 - first];
            continue;
        }
        if (one.offset > at) {
            pieces.push_back({scratch.data(), size_t(one.offset - at)});
        }
        QByteArray &buffer = buffers[k - first];
        buffer.resize(one.size);
        pieces.push_back({buffer.data(), size_t(one.size)});
        at = one.offset + one.size;
    }
    qint64 got = 0;
    if (apart) {
        for (size_t done = 0; done < pieces.size();) {
            const int count = int(qMin<size_t>(pieces.size() - done, IOV_MAX));
            const ssize_t n = ::preadv(fd, pieces.data() + done, count, off_t(from + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
            done = skipMoved(pieces, done, size_t(n));
        }
    }
    if (!apart) {
        // Contents that overlap are none of this store's making: read as one span and cut.
        const std::optional<QByteArray> span = readFile(packFile, from, at - from);
        for (size_t k = first; k <= last; ++k) {
            const Packed &one = packed[k];
            if (span && one.offset + one.size - from <= span->size())
                (*contents)[one.index] = span->sliced(one.offset - from, one.size);
        }
        return;
    }
    for (size_t k = first; k <= last; ++k) {
        const Packed &one = packed[k];
        if (one.offset + one.size - from <= got)
            (*contents)[one.index] = buffers[owners[k - first]];
    }
}
} // namespace

std::vector<std::optional<QByteArray>>
ServiceBlobStore::contentsOf(const std::vector<std::pair<QString, qint64>> &blobs) const
{
    // Gaps up to this size between two contents of a pack are read with them.
    constexpr qint64 kGap = 64 * 1024;
    constexpr qint64 kSpan = 8 * 1024 * 1024;
    std::vector<std::optional<QByteArray>> contents(blobs.size());
    struct Packed {
        QString pack;
        qint64 offset;
        qint64 size;
        size_t index;
    };
    std::vector<Packed> packed;
    for (size_t i = 0; i < blobs.size(); ++i) {
        const auto &[blob, size] = blobs[i];
        Packed at{QString(), 0, 0, i};
        if (size == 0)
            contents[i] = QByteArray();
        else if (packedAt(blob, &at.pack, &at.offset, &at.size) && at.size == size)
            packed.push_back(std::move(at));
        else if (std::optional<QByteArray> data = read(blob, 0, size); data && data->size() == size)
            contents[i] = std::move(data);
    }
    std::sort(packed.begin(), packed.end(), [](const Packed &a, const Packed &b) {
        return a.pack != b.pack ? a.pack < b.pack : a.offset < b.offset;
    });
    QString openPack;
    QString openFile;
    int fd = -1;
    for (size_t first = 0; first < packed.size();) {
        // The contents of one pack that lie close together: one read for all of them.
        size_t last = first;
        qint64 end = packed[first].offset + packed[first].size;
        while (last + 1 < packed.size() && packed[last + 1].pack == packed[first].pack &&
               packed[last + 1].offset <= end + kGap &&
               packed[last + 1].offset + packed[last + 1].size - packed[first].offset <= kSpan) {
            ++last;
            end = qMax(end, packed[last].offset + packed[last].size);
        }
        // A restore's batch asks for contents of a few packs, in many runs: each pack is opened once.
        if (packed[first].pack != openPack) {
            if (fd >= 0)
                ::close(fd);
            openPack = packed[first].pack;
            openFile = packPath(openPack);
            fd = ::open(QFile::encodeName(openFile).constData(), O_RDONLY | O_CLOEXEC);
        }
        if (fd >= 0)
            readTogether(fd, openFile, packed, first, last, &contents);
        first = last + 1;
    }
    if (fd >= 0)
        ::close(fd);
    return contents;
}

namespace {
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The content as a file without a name in the blob's folder (`dir`, open), given its name once it
// is whole: no reader and no crash ever sees part of a blob, and no name has to be moved. Answers
// 0, or the errno; EOPNOTSUPP when the file system cannot make such files.
int linkWhole(int dir, const QByteArray &name, QByteArrayView bytes)
{
    const int fd = ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EISDIR ? EOPNOTSUPP : errno;
    int result = 0;
    if (!writeAll(fd, bytes)) {
        result = errno ? errno : EIO;
    } else {
        // The file itself is named where the service may do so (root), else through its entry in
        // /proc, whose lookup costs about as much as the write of a small blob.
        static std::atomic<bool> byDescriptor{true};
        int linked = -1;
        if (byDescriptor.load(std::memory_order_relaxed)) {
            linked = ::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH);
            if (linked != 0 && (errno == EPERM || errno == EACCES || errno == EINVAL || errno == ENOENT))
                byDescriptor = false;
        }
        if (linked != 0 && errno != EEXIST) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            linked = ::linkat(AT_FDCWD, self.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW);
        }
        // Another upload of the same content may have given it its name meanwhile: the same bytes.
        if (linked != 0 && errno != EEXIST)
            result = errno == ENOENT ? EOPNOTSUPP : errno;
    }
    ::close(fd);
    return result;
}
} // namespace

void ServiceBlobStore::forgetFolder(const QString &sha256, int fd)
{
    const std::lock_guard lock(mFolders->lock);
    // Left open: another thread may be writing through it still, and a closed number could name
    // another file by then. A store is made anew beside its service in tests alone.
    int &kept = mFolders->fds[sha256.left(2).toUInt(nullptr, 16) & 0xff];
    if (kept == fd)
        kept = -1;
}

ServiceBlobStore::Info ServiceBlobStore::addHashedBytes(QByteArrayView bytes, const Info &info,
                                                        QString *error)
{
    const QString target = pathOf(info.sha256);
    const QByteArray targetName = QFile::encodeName(target);
    const auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("cannot store blob %1: %2")
                         .arg(info.sha256, QString::fromLocal8Bit(strerror(code)));
        return Info();
    };
    int dir = folderOf(info.sha256);
    if (dir < 0)
        return fail(errno ? errno : EIO);
    // No look first: a new file's content is a new blob, and the link below finds one that is there.
    const QByteArray name = info.sha256.toLatin1();
    int result = linkWhole(dir, name, bytes);
    // The folder kept open was removed (the store made anew beside the service): open it again.
    if (result == ENOENT) {
        forgetFolder(info.sha256, dir);
        dir = folderOf(info.sha256);
        result = dir < 0 ? (errno ? errno : EIO) : linkWhole(dir, name, bytes);
    }
    if (result == 0)
        return info;
    if (result != EOPNOTSUPP)
        return fail(result);
    // Without such files: written under a name of its own (two uploads of the same content may
    // write at once) and renamed into place.
    static std::atomic<quint64> counter{0};
    const QByteArray asideName =
        targetName + ".part-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter);
    const int fd = ::open(asideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(errno);
    const bool written = writeAll(fd, bytes);
    int code = errno ? errno : EIO;
    if (::close(fd) != 0 && written)
        code = errno;
    else if (written && ::rename(asideName.constData(), targetName.constData()) == 0)
        return info;
    else if (written)
        code = errno;
    ::unlink(asideName.constData());
    return fail(code);
    return info;
}

ServiceBlobStore::Info ServiceBlobStore::addBytes(const QByteArray &bytes, QString *error)
{
    const Info info = hashBytes(bytes);
    const QString target = pathOf(info.sha256);
    if (QFile::exists(target))
        return info;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot store blob %1").arg(info.sha256);
        return {};
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return info;
}
