#include "standins/qvornutil/QvornEngine.h"
#include "standins/qvornutil/QvornAhead.h"
#include "standins/qvornutil/QvornAsideFile.h"
#include "standins/qvornutil/QvornBatchRequests.h"

#include "standins/qvornutil/QvornDedupChecksum.h"
#include "standins/qvornutil/QvornFolderTimes.h"
#include "standins/qvornutil/QvornHashCache.h"
#include "standins/qvornutil/QvornLocalDevice.h"
#include "standins/qvornutil/QvornReindex.h"
#include "standins/qvornutil/QvornRsyncFront.h"
#include "standins/qvornutil/QvornSecret.h"
#include "standins/qvornutil/QvornStringEncode.h"
#include "standins/qvornutil/QvornTransferLine.h"
#include "standins/shared/StandinDigest.h"
#include "standins/shared/StandinMd5.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <openssl/evp.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kChunk = 512 * 1024;
// What the "flood" fault writes to the output file.
constexpr qint64 kFloodBytes = qint64(24) << 20;
// Chunks of one file on the connection at once, sent or fetched while earlier ones are handled.
constexpr int kChunksInFlight = 8;
// Backup lines asked about in one sync check.
constexpr qsizetype kSyncBatch = 250;
// The most content sent in one batch of small files.
constexpr qsizetype kSendBatchBytes = 4 * 1024 * 1024;
// The most content of one sync-check batch kept between its read and its sending.
constexpr qint64 kKeepBatchBytes = 32 * 1024 * 1024;

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

void setTimes(const QString &path, qint64 mtimeMs)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = mtimeMs / 1000;
    times[1].tv_nsec = (mtimeMs % 1000) * 1000000;
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

[[noreturn]] void hangForever()
{
    for (;;)
        ::pause();
}

bool sameFile(const struct stat &now, const struct stat &before)
{
    return now.st_dev == before.st_dev && now.st_ino == before.st_ino && now.st_size == before.st_size &&
           now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// A regular file of `before.st_size` bytes read whole through one descriptor, not through a link;
// false when it cannot be opened, comes short, or its size or date changed while it was read.
bool readUnchanged(const QString &path, const struct stat &before, QByteArray *content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    *content = QByteArray(qsizetype(before.st_size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < before.st_size) {
        const ssize_t n = ::read(fd, content->data() + got, size_t(before.st_size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    struct stat now;
    const bool whole = got == before.st_size && ::fstat(fd, &now) == 0 && sameFile(now, before);
    ::close(fd);
    return whole;
}

QString md5Hex(QByteArrayView bytes)
{
    return StandinMd5::hex(StandinMd5::one(bytes));
}

// Hashes the rest of an open file in chunk-sized reads; false on a read error.
bool hashRest(QFile &file, StandinDigest *md5)
{
    QByteArray block(qsizetype(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        md5->addData(QByteArrayView(block.constData(), n));
    }
}

// The MD5 of a file's chunks, taken in their order on a thread of its own while this one
// encrypts and sends them: one thread doing both is what bounds a large file's upload. A chunk
// handed over is only read, so it is shared with the request that carries it.
class ChunkHasher {
public:
    ChunkHasher() : mThread([this]() { work(); }) {}
    ~ChunkHasher()
    {
        {
            const std::lock_guard lock(mMutex);
            mEnding = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    ChunkHasher(const ChunkHasher &) = delete;
    ChunkHasher &operator=(const ChunkHasher &) = delete;

    void add(QByteArray chunk)
    {
        std::unique_lock lock(mMutex);
        // Waits rather than holding more than a few chunks the line has already taken.
        mChanged.wait(lock, [this]() { return mWaiting.size() < kAhead; });
        mWaiting.push_back(std::move(chunk));
        mChanged.notify_all();
    }
    // Hex MD5 of everything added; nothing may be added after.
    QString result()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this]() { return mWaiting.empty() && !mHashing; });
        return QString::fromLatin1(mMd5.result().toHex());
    }

private:
    static constexpr size_t kAhead = 4;
    void work()
    {
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock lock(mMutex);
                mChanged.wait(lock, [this]() { return mEnding || !mWaiting.empty(); });
                if (mWaiting.empty())
                    return;
                chunk = std::move(mWaiting.front());
                mWaiting.pop_front();
                mHashing = true;
            }
            mChanged.notify_all();
            mMd5.addData(chunk);
            {
                const std::lock_guard lock(mMutex);
                mHashing = false;
            }
            mChanged.notify_all();
        }
    }

    StandinDigest mMd5{StandinDigest::Kind::Md5};
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<QByteArray> mWaiting;
    bool mHashing = false;
    bool mEnding = false;
    std::thread mThread; // last: it starts once everything it uses is made
};

qint64 modifiedMs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}
// The run's arguments, one a line, in "<program>/../share/standins/runs/<pid>.args" when that
// folder exists (a test made it), so a test can see what the engine asked of a run it could not
// watch otherwise. Values of options that name a secret are left out.
void journalRun(const QStringList &arguments)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/standins/runs"));
    if (!QFileInfo(folder).isDir())
        return;
    QStringList lines;
    for (const QString &argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        const bool secret = name.contains(QLatin1String("pass"), Qt::CaseInsensitive) ||
                            name.contains(QLatin1String("key"), Qt::CaseInsensitive);
        lines.append(secret && equals >= 0 ? name + QStringLiteral("=...") : argument);
    }
    QFile file(folder + QStringLiteral("/%1.args").arg(QCoreApplication::applicationPid()));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace

QvornEngine::QvornEngine(QvornArguments arguments, QString trustDir)
    : QvornRun(std::move(arguments)), mTrustDir(std::move(trustDir))
{
}

QvornEngine::~QvornEngine()
{
    if (mFolderFd >= 0)
        ::close(mFolderFd);
}

bool QvornEngine::openFolder(const QString &folder)
{
    if (mFolderFd >= 0)
        ::close(mFolderFd);
    mFolderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    mMadeFolder = mFolderFd >= 0 ? folder : QString();
    return mFolderFd >= 0;
}

int QvornEngine::main(const QStringList &argv)
{
    QString error;
    const QStringList expanded = QvornArguments::expand(argv.mid(1), &error);
    journalRun(error.isEmpty() ? expanded : argv.mid(1));
    QvornArguments arguments = error.isEmpty() ? QvornArguments::parse(expanded) : QvornArguments();
    if (!error.isEmpty())
        arguments.error = error;
    if (arguments.isValid() && !arguments.stringEncode.isEmpty())
        return QvornStringEncode::run(arguments.stringEncode, arguments.outFile);
    if (arguments.isValid() && arguments.createChecksum)
        return QvornDedupChecksum(arguments).run();
    if (arguments.isValid() && arguments.appIndex)
        return QvornDedupChecksum::fileIndexAnswer(arguments);
    if (arguments.isValid() && arguments.fileIndexLast)
        return lastIndexAnswer(arguments);
    QvornEngine engine(arguments);
    return engine.withOutputChecked(engine.run());
}

int QvornEngine::withOutputChecked(int status)
{
    if (mOut)
        mOut->flush();
    const QString failure = mOut ? mOut->failure() : QString();
    if (failure.isEmpty() || (status != Ok && status != Partial))
        return status;
    fatal({QStringLiteral("qvorn: write failed on %1: %2")
               .arg(mArgs.outputFile.isEmpty() ? QStringLiteral("standard output") : mArgs.outputFile, failure),
           QStringLiteral("qvorn error: error in file IO (code 11)")},
          FileIo);
    return mExit;
}

QvornEngine::Outcome QvornEngine::handleFailure(const QvornClient::Reply &reply, const QString &fileName)
{
    if (reply.cancelled) {
        mExit = Cancelled;
        return Outcome::Fatal;
    }
    if (reply.timedOut) {
        fatal(
            {QStringLiteral("qvorn error: io timeout after %1 seconds -- exiting").arg(mArgs.timeoutSeconds),
             QStringLiteral("qvorn error: timeout in data send/receive (code 30)")},
            Timeout);
        return Outcome::Fatal;
    }
    switch (reply.networkError) {
    case QvornClient::NetworkError::NoError:
        break;
    case QvornClient::NetworkError::ConnectionRefused:
        fatal({QStringLiteral("qvorn: failed to connect to %1 (127.0.0.1): Connection refused (111)")
                   .arg(mRemote.host),
               QStringLiteral("qvorn error: error in socket IO (code 10)")},
              SocketIo);
        return Outcome::Fatal;
    case QvornClient::NetworkError::RemoteHostClosed:
        fatal({QStringLiteral("qvorn: connection unexpectedly closed by %1: software caused connection abort")
                   .arg(mRemote.host),
               QStringLiteral("qvorn error: error in qvorn protocol data stream (code 12)")},
              StreamIo);
        return Outcome::Fatal;
    case QvornClient::NetworkError::SslHandshakeFailed:
        fatal({QStringLiteral("qvorn: SSL handshake with %1 failed: %2")
                   .arg(mRemote.host, reply.networkErrorText),
               QStringLiteral("qvorn error: error in socket IO (code 10)")},
              SocketIo);
        return Outcome::Fatal;
    default:
        fatal({QStringLiteral("qvorn: network error talking to %1: %2")
                   .arg(mRemote.host, reply.networkErrorText),
               QStringLiteral("qvorn error: error in socket IO (code 10)")},
              SocketIo);
        return Outcome::Fatal;
    }
    const QString kind = text(reply.json(), "kind");
    const QString message = text(reply.json(), "error");
    if (kind == QLatin1String("engine")) {
        // Faults that the service asks of the engine, so that tests see the engine misbehave.
        const QString what = text(reply.json(), "do");
        // What was reported so far is out before the engine goes wrong.
        if (what == QLatin1String("crash") || what == QLatin1String("hang"))
            mOut->flush();
        if (what == QLatin1String("crash"))
            std::abort();
        if (what == QLatin1String("hang"))
            hangForever();
        if (what == QLatin1String("flood")) {
            // Far more than a transfer of the file could report: what the client reads of it has
            // to end somewhere.
            const QvornTransferLine line = reportLine(fileName, kChunk, 0, QStringLiteral("FULL"), 0);
            const QString progress = mArgs.xmlOutput ? line.toElement() : line.toBracketed();
            for (qint64 written = 0; written < kFloodBytes && mOut->failure().isEmpty();
                 written += progress.size() + 1)
                mOut->writeLine(progress);
        }
        fatal(message.split(QLatin1Char('\n')), reply.json().value(QStringLiteral("exit")).toInt());
        return Outcome::Fatal;
    }
    // The service's refusals of the account or computer come back in the server's own error form.
    if (kind == QLatin1String("critical")) {
        fatal({QStringLiteral("@ERROR: %1").arg(message),
               QStringLiteral("qvorn error: error starting client-server protocol (code 5)")},
              StartClient);
        return Outcome::Fatal;
    }
    if (kind == QLatin1String("file") && !fileName.isEmpty()) {
        if (message.contains(QLatin1String("skipped-over limit")))
            mQuotaExceeded = true;
        fileError(fileName, message);
        return Outcome::FileError;
    }
    fatal(
        {QStringLiteral("qvorn: %1")
             .arg(message.isEmpty() ? QStringLiteral("unexpected answer %1 from the server").arg(reply.status)
                                    : message),
         QStringLiteral("qvorn error: error in qvorn protocol data stream (code 12)")},
        StreamIo);
    return Outcome::Fatal;
}

int QvornEngine::run()
{
    // Report lines come one or more a file: they go out gathered, error lines at once, each after
    // the report lines before it.
    mOut = std::make_unique<QvornLineWriter>(mArgs.outputFile, QvornLineWriter::Fallback::StandardOutput,
                                             QvornLineWriter::Buffering::Batched);
    mErr = std::make_unique<QvornLineWriter>(mArgs.errorFile, QvornLineWriter::Fallback::StandardError);
    mErr->setAfter(mOut.get());
    if (!mArgs.errorLogFile.isEmpty()) {
        mErrLog =
            std::make_unique<QvornLineWriter>(mArgs.errorLogFile, QvornLineWriter::Fallback::StandardError);
        mErrLog->setAfter(mOut.get());
    }
    setErrorWriters(mErr.get(), mErrLog.get());
    if (!mArgs.isValid()) {
        fatal({QStringLiteral("qvorn: %1").arg(mArgs.error),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              Syntax);
        return mExit;
    }
    // Runs with a local device or an rsync daemon never reach the service.
    if (mArgs.drovikdbRecreate)
        return QvornReindex(mArgs, *mOut, *mErr, mErrLog.get()).run();
    const bool deviceRun = !mArgs.isSearch() && !mArgs.isFolderListing() && !mArgs.createLink &&
                           !mArgs.dedupCheck && !mArgs.mdtCheck &&
                           !mArgs.isAccountQuery() &&
                           !mArgs.rename && !mArgs.moveToOriginal && !mArgs.isTrashDelete();
    if (mArgs.portable && deviceRun)
        return QvornLocalDevice(mArgs, *mOut, *mErr, mErrLog.get()).run();
    if (mArgs.portable) {
        fatal({QStringLiteral("qvorn: this run of a local device (--portable) is not supported"),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              Syntax);
        return mExit;
    }
    // Deletes of accounts without buckets per computer name the "zephane" module; both reach the store.
    if (QvornRsyncFront::isRsyncRun(mArgs) && !mArgs.isDelete() && !mArgs.rename)
        return QvornRsyncFront(mArgs, *mOut, *mErr, mErrLog.get()).run();
    mMode = mArgs.isDelete()                                 ? Mode::Delete
            : mArgs.isFolderListing()                        ? Mode::Listing
            : mArgs.isAccountQuery()                         ? Mode::Query
            : mArgs.rename                                   ? Mode::Rename
            : mArgs.moveToOriginal                           ? Mode::PutBack
            : mArgs.isSearch()                               ? Mode::Search
            : mArgs.createLink                               ? Mode::Link
            : mArgs.dedupCheck                               ? Mode::DedupCheck
            : mArgs.mdtCheck                                 ? Mode::MdtCheck
            : QvornTarget::isRemote(mArgs.positionals.at(1)) ? Mode::Backup
                                                             : Mode::Restore;
    const QString remote = mMode == Mode::Restore ? mArgs.positionals.first() : mArgs.positionals.last();
    mLocal = mMode != Mode::Backup && mMode != Mode::Restore
                 ? QString()
                 : mArgs.positionals.at(mMode == Mode::Restore ? 1 : 0);
    if (!QvornTarget::parse(remote, &mRemote)) {
        fatal({QStringLiteral("qvorn: invalid remote place %1").arg(remote),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              Syntax);
        return mExit;
    }
    // "zephane" names the same store: deletes and renames of older accounts, and the runs of the
    // controller's own driver, which carry the service's progress option.
    const bool zephane = mRemote.module == QLatin1String("zephane") &&
                         (mMode == Mode::Delete || mMode == Mode::Rename || mArgs.addProgress);
    if (mRemote.module != QLatin1String("home") && !zephane) {
        fatal({QStringLiteral("@ERROR: Unknown module '%1'").arg(mRemote.module),
               QStringLiteral("qvorn error: error starting client-server protocol (code 5)")},
              StartClient);
        return mExit;
    }
    // Stand-in traffic never leaves the machine: any other name is one the resolver does not know.
    if (!QvornClient::isLoopbackHost(mRemote.host)) {
        fatal({QStringLiteral("qvorn: getaddrinfo: %1 %2: nodename nor servname provided, or not known")
                   .arg(mRemote.host)
                   .arg(mArgs.port),
               QStringLiteral("qvorn error: error in socket IO (code 10)")},
              SocketIo);
        return mExit;
    }
    QStringList lines;
    if (mMode != Mode::Search && mMode != Mode::Query && mMode != Mode::Listing && !readList(&lines))
        return mExit;
    if (mControl.cancelled())
        return Cancelled;
    mClient = std::make_unique<QvornClient>(
        quint16(mArgs.port),
        QvornClient::loadAuthorities(mTrustDir.isEmpty() ? QvornClient::defaultTrustDir() : mTrustDir),
        mArgs.timeoutSeconds, [this]() { return mControl.cancelled(); });
    if (!openSession())
        return mExit;
    switch (mMode) {
    case Mode::Backup:
        return backup(lines);
    case Mode::Restore:
        return restore(lines);
    case Mode::Link:
        return link(lines);
    case Mode::DedupCheck:
        return dedupCheck(lines);
    case Mode::MdtCheck:
        return mdtCheck(lines);
    case Mode::Search:
        return mArgs.dedupSearch ? dedupSearch() : search();
    case Mode::Delete:
        return deleteItems(lines);
    case Mode::Listing:
        return listFolder();
    case Mode::Query:
        return query();
    case Mode::Rename:
        return rename(lines);
    case Mode::PutBack:
        return putBack(lines);
    }
    return mExit;
}

bool QvornEngine::openSession()
{
    QString password;
    QString key;
    QString error;
    // Without a password file the password comes from the environment, as the controller's driver
    // gives it; either may hold the encoded form.
    if (mArgs.passwordFile.isEmpty())
        password = QvornSecret::decode(qEnvironmentVariable("VORN_PASSWORD"));
    if (!mArgs.passwordFile.isEmpty() &&
        // The password file holds the encoded form whether or not the run encrypts ("--encode").
        !QvornSecret::readFile(mArgs.passwordFile, true, &password, &error)) {
        fatal({QStringLiteral("qvorn: failed to read the password file: %1").arg(error),
               QStringLiteral("qvorn error: error starting client-server protocol (code 5)")},
              StartClient);
        return false;
    }
    if (!mArgs.privateKeyFile.isEmpty() && mArgs.defLocal != 1 &&
        !QvornSecret::readFile(mArgs.privateKeyFile, mArgs.encode, &key, &error)) {
        fatal({QStringLiteral("qvorn: failed to read the private key file: %1").arg(error),
               QStringLiteral("qvorn error: error starting client-server protocol (code 5)")},
              StartClient);
        return false;
    }
    mPassword = password;
    mKey = key;
    // These runs name no computer: a dedup account's files are those of its only one.
    if ((mMode == Mode::DedupCheck || mMode == Mode::MdtCheck || mMode == Mode::Restore) &&
        mArgs.deviceId.isEmpty()) {
        if (!resolveDevice())
            return false;
        if (mNoComputer)
            return true;
    }
    const QString purpose = mMode == Mode::Backup    ? QStringLiteral("backup")
                            : mMode == Mode::Link || mMode == Mode::DedupCheck ? QStringLiteral("link")
                            : mMode == Mode::MdtCheck ? QStringLiteral("query")
                            : mMode == Mode::Search || mMode == Mode::Listing ? QStringLiteral("search")
                            : mMode == Mode::Delete  ? QStringLiteral("delete")
                            : mMode == Mode::Query   ? (mArgs.listDevice || mArgs.createBucket || mArgs.linkBucket ? QStringLiteral("devices")
                                                                             : QStringLiteral("query"))
                            : mMode == Mode::Rename  ? QStringLiteral("rename")
                            : mMode == Mode::PutBack ? QStringLiteral("putback")
                                                     : QStringLiteral("restore");
    return startSession(purpose);
}

bool QvornEngine::startSession(const QString &purpose)
{
    const QJsonObject body{{QStringLiteral("user"), mRemote.user},
                           {QStringLiteral("password"), mPassword},
                           {QStringLiteral("key"), mKey},
                           {QStringLiteral("device"), mArgs.deviceId},
                           {QStringLiteral("nick"), mArgs.nickName},
                           {QStringLiteral("purpose"), purpose}};
    const QvornClient::Reply reply =
        mClient->post(QStringLiteral("/qvorn/session"), {},
                      QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return false;
    }
    mClient->setToken(text(reply.json(), "token"));
    mSessionType = reply.json().value(QStringLiteral("type")).toInt();
    return true;
}

int QvornEngine::finish()
{
    return finishWith(
        mQuotaExceeded
            ? QStringLiteral(
                  "qvorn error: some files could not be transferred due to quota over limit (code 23)")
            : QStringLiteral("qvorn error: some files could not be transferred (code 23)"));
}

void QvornEngine::report(const QString &fname, qint64 size, qint64 done, const QString &type, qint64 mtimeMs,
                         const QvornFileAnswer &info, const QvornListLine *listLine, double rate)
{
    QvornTransferLine line = reportLine(fname, size, done, type, rate);
    if (info.hasVersion)
        line.add(QStringLiteral("file_ver"), info.version);
    line.add(QStringLiteral("mod_time"), QString::number(mtimeMs / 1000));
    if (!mArgs.nickName.isEmpty())
        line.add(QStringLiteral("mpc"), mArgs.nickName);
    if (mSessionType != 0 && info.hasMd5) {
        const QString &checksum = info.md5;
        const QString initial = listLine && !listLine->checksum.isEmpty() ? listLine->checksum : checksum;
        line.add(QStringLiteral("chk"), checksum);
        line.add(QStringLiteral("version"), info.version);
        line.add(QStringLiteral("initial_checksum"), initial);
        line.add(QStringLiteral("checksum_changed"),
                 initial == checksum ? QStringLiteral("0") : QStringLiteral("1"));
        if (mArgs.seekId)
            line.add(QStringLiteral("complete_seekid"), info.fullPathSeekId);
    }
    mOut->writeLine(mArgs.xmlOutput ? line.toElement() : line.toBracketed());
}

int QvornEngine::backup(const QStringList &lines)
{
    // The files the service already holds as they are are asked about a batch at a time, in one
    // request, and the small ones it lacks sent together; the rest, and whatever a batch leaves
    // open, go through their own check. Lines are answered in the list's order either way. The
    // batches are made one ahead on a second connection, so the service stores one batch while
    // this side reads, hashes and sends the next.
    const qsizetype batches = (lines.size() + kSyncBatch - 1) / kSyncBatch;
    mHashes.open(QvornHashCache::defaultFolder(),
                 {mRemote.user, mRemote.host, QString::number(mArgs.port), mArgs.deviceId, mRemote.path, mLocal,
                  mArgs.thumbnail ? QStringLiteral("thumbnail") : QString()});
    // What was learned is kept whichever way the run ends.
    const std::unique_ptr<QvornHashCache, void (*)(QvornHashCache *)> saveHashes(
        &mHashes, [](QvornHashCache *hashes) { hashes->save(); });
    QSet<QString> named;
    QvornBatches<BackupBatch> made(batches, *mClient, [this]() { return mControl.cancelled(); },
                                   [&](qsizetype k, QvornClient &client, const std::atomic_bool &stopped) {
                                       return aheadOfBackup(lines, k * kSyncBatch, client, &named, stopped);
                                   });
    for (qsizetype k = 0; k < batches; ++k) {
        if (!checkControl())
            return mExit;
        std::optional<BackupBatch> batch = made.next();
        if (!batch)
            return mExit;
        for (size_t i = 0; i < batch->lines.size(); ++i) {
            const std::optional<SyncCandidate> &candidate = batch->candidates[i];
            // A file the batch stored is done: it is reported whatever comes next.
            if (batch->stored[i].state == QLatin1String("done")) {
                const qint64 size = candidate->st.st_size;
                mRunBytes += size;
                mCumulativeSize += size;
                report(candidate->reportName, size, size, batch->stored[i].result, modifiedMs(candidate->st),
                       batch->stored[i], &batch->lines[i], batch->rate);
                continue;
            }
            if (!checkControl())
                return mExit;
            if (candidate && settledInSync(batch->lines[i], *candidate, batch->held[i]))
                continue;
            if (uploadOne(batch->lines[i]) == Outcome::Fatal)
                return mExit;
        }
        mOut->flush();
    }
    if (sendHoldingFolders(lines) == Outcome::Fatal)
        return mExit;
    return finish();
}

bool QvornEngine::waitAhead(const std::atomic_bool &stopped) const
{
    while (!stopped && !mControl.cancelled() && mControl.throttle() == -1)
        QThread::msleep(50);
    return !stopped && !mControl.cancelled();
}

// lstat of a file through a handle on its folder, kept while the files that follow lie in it
// too: a list names a folder's files in a row, and each full path's walk from the root was most
// of what looking a file up cost. The folder is opened as a path only (O_PATH), never read.
class QvornEngine::FolderStat {
public:
    FolderStat() = default;
    FolderStat(const FolderStat &) = delete;
    FolderStat &operator=(const FolderStat &) = delete;
    ~FolderStat()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    int lstat(const QByteArray &path, struct stat *st)
    {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0 || slash + 1 == path.size())
            return ::lstat(path.constData(), st);
        const QByteArrayView folder(path.constData(), slash);
        if (mFd < 0 || folder != QByteArrayView(mFolder)) {
            if (mFd >= 0)
                ::close(mFd);
            mFolder = folder.toByteArray();
            mFd = ::open(mFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (mFd < 0)
                return ::lstat(path.constData(), st);
        }
        return ::fstatat(mFd, path.constData() + slash + 1, st, AT_SYMLINK_NOFOLLOW);
    }

private:
    QByteArray mFolder;
    int mFd = -1;
};

QvornEngine::BackupBatch QvornEngine::aheadOfBackup(const QStringList &lines, qsizetype start, QvornClient &client,
                                                    QSet<QString> *named, const std::atomic_bool &stopped) const
{
    BackupBatch batch;
    const qsizetype end = qMin(lines.size(), start + kSyncBatch);
    qint64 keepBudget = kKeepBatchBytes;
    FolderStat folder;
    for (qsizetype i = start; i < end; ++i) {
        batch.lines.push_back(QvornListLine::parse(lines.at(i)));
        batch.candidates.push_back(syncCandidate(batch.lines.back(), &keepBudget, &folder));
    }
    std::vector<QByteArrayView> kept;
    std::vector<SyncCandidate *> unhashed;
    for (std::optional<SyncCandidate> &candidate : batch.candidates) {
        if (candidate && candidate->kept && candidate->md5.isEmpty()) {
            kept.emplace_back(candidate->content);
            unhashed.push_back(&*candidate);
        }
    }
    const std::vector<StandinMd5::Digest> digests = StandinMd5::many(kept);
    for (size_t k = 0; k < digests.size(); ++k) {
        unhashed[k]->md5 = StandinMd5::hex(digests[k]);
        mHashes.remember(unhashed[k]->st, unhashed[k]->md5);
    }
    // What the service holds of a path named again depends on the earlier line's own upload,
    // which may still be to come: the later line waits for its turn.
    for (std::optional<SyncCandidate> &candidate : batch.candidates) {
        if (candidate && named->contains(candidate->remotePath))
            candidate.reset();
    }
    for (const std::optional<SyncCandidate> &candidate : batch.candidates) {
        if (candidate)
            named->insert(candidate->remotePath);
    }
    batch.held.resize(batch.lines.size());
    batch.stored.resize(batch.lines.size());
    if (!waitAhead(stopped))
        return batch;
    std::vector<QvornFileAnswer> answers = askSyncState(client, batch.candidates);
    size_t answered = 0;
    for (size_t i = 0; i < batch.lines.size() && answered < answers.size(); ++i) {
        if (batch.candidates[i])
            batch.held[i] = std::move(answers[answered++]);
    }
    if (!waitAhead(stopped))
        return batch;
    batch.stored = sendSmallFiles(client, batch.lines, batch.candidates, batch.held, &batch.rate);
    // A larger file the service holds at its size and date is hashed here, ahead of its turn.
    for (size_t i = 0; i < batch.lines.size() && !stopped; ++i) {
        std::optional<SyncCandidate> &candidate = batch.candidates[i];
        if (!candidate || batch.held[i].state != QLatin1String("verify"))
            continue;
        QFile file(candidate->local);
        StandinDigest md5(StandinDigest::Kind::Md5);
        candidate->verifyHashed = true;
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && hashRest(file, &md5) &&
            !changedSince(file, candidate->st))
        {
            candidate->verifiedMd5 = QString::fromLatin1(md5.result().toHex());
            mHashes.remember(candidate->st, candidate->verifiedMd5);
        }
    }
    return batch;
}

QString QvornEngine::remotePathOf(const QString &relative) const
{
    return mArgs.isRelative() ? QvornTarget::join(mRemote.path, relative)
                              : QvornTarget::join(mRemote.path, QFileInfo(relative).fileName());
}

QString QvornEngine::reportNameOf(const QString &relative) const
{
    return mArgs.isRelative() ? relative.mid(1) : QFileInfo(relative).fileName();
}

std::optional<QvornEngine::SyncCandidate> QvornEngine::syncCandidate(const QvornListLine &line,
                                                                     qint64 *keepBudget, FolderStat *folder) const
{
    if (line.kind == QvornListLine::Kind::Link)
        return std::nullopt;
    const QString relative = QvornTarget::normalizePath(line.path);
    if (relative.isNull() || relative == QLatin1String("/"))
        return std::nullopt;
    SyncCandidate candidate;
    candidate.local = QDir::cleanPath(mLocal + relative);
    if (folder->lstat(QFile::encodeName(candidate.local), &candidate.st) != 0 ||
        !S_ISREG(candidate.st.st_mode))
        return std::nullopt;
    candidate.remotePath = remotePathOf(relative);
    candidate.reportName = reportNameOf(relative);
    // A file as it was when last hashed is not read: its checksum is asked about as it was.
    candidate.md5 = mHashes.md5Of(candidate.st);
    if (candidate.st.st_size > kChunk || !candidate.md5.isEmpty())
        return candidate;
    QByteArray content;
    if (!readUnchanged(candidate.local, candidate.st, &content))
        return std::nullopt;
    // What was hashed is what goes, should the service want it: the file is read once. Content
    // kept is hashed with the rest of its batch; what does not fit is hashed now and let go.
    if (content.size() <= *keepBudget) {
        *keepBudget -= content.size();
        candidate.content = std::move(content);
        candidate.kept = true;
    } else {
        candidate.md5 = md5Hex(content);
        mHashes.remember(candidate.st, candidate.md5);
    }
    return candidate;
}

std::vector<QvornFileAnswer> QvornEngine::askSyncState(QvornClient &client,
                                                       const std::vector<std::optional<SyncCandidate>> &candidates) const
{
    QvornSyncCheckBody body;
    for (const std::optional<SyncCandidate> &candidate : candidates) {
        if (candidate)
            body.add(candidate->remotePath, qint64(candidate->st.st_size), modifiedMs(candidate->st), candidate->md5);
    }
    const qsizetype asked = body.count();
    if (asked == 0)
        return {};
    const QvornClient::Reply reply =
        client.post(QStringLiteral("/qvorn/upload/sync-check"), {}, body.take(mArgs.thumbnail), "application/json");
    // A batch that went wrong settles nothing: each file's own check meets what went wrong.
    if (!reply.ok())
        return {};
    return batchAnswers(reply, size_t(asked), "sync check");
}

std::vector<QvornFileAnswer> QvornEngine::batchAnswers(const QvornClient::Reply &reply, size_t asked,
                                                       const char *request)
{
    QString error = QStringLiteral("its body is no JSON");
    std::optional<std::vector<QvornFileAnswer>> answers;
    if (reply.jsonBody)
        answers = QvornFileAnswer::readFiles(reply.body, &error);
    if (answers && answers->size() != asked) {
        error = QStringLiteral("%1 answers for %2 files").arg(answers->size()).arg(asked);
        answers.reset();
    }
    if (!answers) {
        qWarning("qvorn: the service's answer to a %s cannot be used (%s): each of its files is asked "
                 "about on its own",
                 request, qPrintable(error));
        return {};
    }
    return std::move(*answers);
}

std::vector<QvornFileAnswer> QvornEngine::sendSmallFiles(QvornClient &client, const std::vector<QvornListLine> &lines,
                                                         const std::vector<std::optional<SyncCandidate>> &candidates,
                                                         const std::vector<QvornFileAnswer> &held, double *rate) const
{
    std::vector<QvornFileAnswer> stored(lines.size());
    // A throttle changes nothing here: a file of one chunk goes unpaced through its own request
    // too, and the chunks of larger files, which are paced, never go in a batch. A pause was
    // waited out before.
    QElapsedTimer timer;
    timer.start();
    qint64 sentBytes = 0;
    size_t next = 0;
    // One request per kSendBatchBytes of contents, until every small file the service lacks went.
    while (next < lines.size()) {
        // The head, then the contents as they were read: the request is put together in one copy.
        QvornBatchUploadHead head;
        QByteArrayList contents{QByteArray()};
        qint64 contentBytes = 0;
        std::vector<size_t> sent;
        for (; next < lines.size(); ++next) {
            const std::optional<SyncCandidate> &candidate = candidates[next];
            const QString &state = held[next].state;
            if (!candidate || candidate->md5.isEmpty() || state == QLatin1String("sync") ||
                state == QLatin1String("verify") || candidate->st.st_size > kChunk)
                continue;
            if (!sent.empty() && contentBytes + candidate->st.st_size > kSendBatchBytes)
                break;
            // Its checksum is always of the very bytes sent.
            QByteArray reread;
            QString md5 = candidate->md5;
            if (!candidate->kept) {
                if (!readUnchanged(candidate->local, candidate->st, &reread))
                    continue;
                md5 = md5Hex(reread);
                mHashes.remember(candidate->st, md5);
            }
            const QByteArray &content = candidate->kept ? candidate->content : reread;
            const QvornListLine &line = lines[next];
            head.add({candidate->remotePath, content.size(), modifiedMs(candidate->st), md5,
                      QString::number(candidate->st.st_mode & 07777, 8), mArgs.noVersions, line.fileSeekId,
                      line.folderSeekId, line.fullPathSeekId});
            contents.append(content);
            contentBytes += content.size();
            sent.push_back(next);
        }
        if (sent.empty())
            break;
        contents.first() = head.take(mArgs.thumbnail) + '\n';
        const QvornClient::Reply reply = client.postParts(QStringLiteral("/qvorn/upload/batch"), {}, contents);
        // Whatever a batch did not store goes through the file's own check.
        if (!reply.ok())
            break;
        std::vector<QvornFileAnswer> answers = batchAnswers(reply, sent.size(), "batch upload");
        if (answers.empty())
            break;
        for (size_t k = 0; k < sent.size(); ++k)
            stored[sent[k]] = std::move(answers[k]);
        sentBytes += contentBytes;
        // A cancel leaves the rest to the per-file loop, which ends the run.
        if (mControl.cancelled())
            break;
    }
    *rate = timer.elapsed() > 0 ? sentBytes * 1000.0 / timer.elapsed() : 0;
    return stored;
}

bool QvornEngine::settledInSync(const QvornListLine &line, const SyncCandidate &candidate,
                                const QvornFileAnswer &answer)
{
    const QString &state = answer.state;
    const qint64 size = candidate.st.st_size;
    if (state == QLatin1String("verify") && candidate.verifyHashed) {
        if (candidate.verifiedMd5.isEmpty() || candidate.verifiedMd5 != answer.md5)
            return false;
    } else if (state == QLatin1String("verify")) {
        QFile file(candidate.local);
        StandinDigest md5(StandinDigest::Kind::Md5);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !hashRest(file, &md5) ||
            changedSince(file, candidate.st))
            return false;
        mHashes.remember(candidate.st, QString::fromLatin1(md5.result().toHex()));
        if (QString::fromLatin1(md5.result().toHex()) != answer.md5)
            return false;
    } else if (state != QLatin1String("sync")) {
        return false;
    }
    const qint64 mtimeMs = qint64(candidate.st.st_mtim.tv_sec) * 1000 + candidate.st.st_mtim.tv_nsec / 1000000;
    mCumulativeSize += size;
    report(candidate.reportName, size, size, QStringLiteral("FILE IN SYNC"), mtimeMs, answer, &line, 0);
    return true;
}

bool QvornEngine::changedSince(const QFile &file, const struct stat &before)
{
    struct stat now;
    return ::fstat(file.handle(), &now) != 0 || !sameFile(now, before);
}

QvornEngine::Outcome QvornEngine::uploadOne(const QvornListLine &listLine)
{
    const QString relative = QvornTarget::normalizePath(listLine.path);
    const QString errorName = listLine.errorName();
    if (relative.isNull() || relative == QLatin1String("/")) {
        fileError(errorName, QStringLiteral("invalid entry found in --files-from file"));
        return Outcome::FileError;
    }
    const QString local = QDir::cleanPath(mLocal + relative);
    const QString fname = reportNameOf(relative);
    struct stat st;
    if (::lstat(QFile::encodeName(local).constData(), &st) != 0) {
        fileError(errorName, errno == ENOENT ? QStringLiteral("No such file or directory (2)")
                                             : QString::fromLocal8Bit(strerror(errno)));
        return Outcome::FileError;
    }
    if (S_ISDIR(st.st_mode))
        return uploadFolder(listLine, relative, local, st);
    if (!S_ISREG(st.st_mode)) {
        mOut->writeLine(QStringLiteral("skipping non-regular file \"%1\"").arg(fname));
        return Outcome::Done;
    }
    QFile file(local);
    // Chunks are read straight into their requests, not through a buffer of the file's own.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fileError(errorName, file.error() == QFile::PermissionsError
                                 ? QStringLiteral("Permission denied (13)")
                                 : file.errorString());
        return Outcome::FileError;
    }
    const qint64 size = file.size();
    const qint64 mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const QString remotePath = remotePathOf(relative);
    const QString changed = QStringLiteral("file has vanished or changed during the transfer");
    // A file of one chunk (an empty one too) goes whole with its check: one request instead of
    // two. Its checksum is of the bytes read for sending, so a rewrite between two reads cannot
    // pair them wrongly.
    const bool whole = size <= kChunk;
    // A larger file is read once when it changed: its check asks without a checksum, and the
    // service either wants it ("send": its checksum is taken from the chunks as they go and
    // declared with the last one) or, when the size and date are those it holds, names the
    // checksum it holds ("verify"), and the file is hashed and asked about again. One hashed
    // before at its present identity asks with the checksum it had then.
    bool deferred = size > kChunk;
    StandinDigest md5(StandinDigest::Kind::Md5);
    QString declared;
    if (deferred) {
        declared = mHashes.md5Of(st);
        deferred = declared.isEmpty();
    }
    QByteArray content;
    if (whole) {
        if (!checkControl()) {
            mExit = Cancelled;
            return Outcome::Fatal;
        }
        content = file.read(size);
        if (content.size() != size || changedSince(file, st)) {
            fileError(errorName, changed);
            return Outcome::FileError;
        }
        md5.addData(content);
        declared = QString::fromLatin1(md5.result().toHex());
        mHashes.remember(st, declared);
    }
    QElapsedTimer timer;
    timer.start();
    auto askCheck = [&]() {
        return mClient->post(
            QStringLiteral("/qvorn/upload/check"),
            {{QStringLiteral("path"), remotePath},
             {QStringLiteral("size"), QString::number(size)},
             {QStringLiteral("mtime"), QString::number(mtimeMs)},
             {QStringLiteral("md5"), deferred ? QString() : declared},
             {QStringLiteral("deferMd5"), deferred ? QStringLiteral("1") : QStringLiteral("0")},
             {QStringLiteral("mode"), QString::number(st.st_mode & 07777, 8)},
             {QStringLiteral("noVersions"), mArgs.noVersions ? QStringLiteral("1") : QStringLiteral("0")},
             {QStringLiteral("fileSeekId"), listLine.fileSeekId},
             {QStringLiteral("folderSeekId"), listLine.folderSeekId},
             {QStringLiteral("fullPathSeekId"), listLine.fullPathSeekId},
             {QStringLiteral("inline"), whole ? QStringLiteral("1") : QStringLiteral("0")},
             {QStringLiteral("thumbnail"), mArgs.thumbnail ? QStringLiteral("1") : QStringLiteral("0")}},
            content);
    };
    QvornClient::Reply check = askCheck();
    if (check.ok() && text(check.json(), "state") == QLatin1String("verify")) {
        deferred = false;
        if (!hashRest(file, &md5)) {
            fileError(errorName,
                      QStringLiteral("read errors mapping \"%1\": Input/output error (5)").arg(local));
            return Outcome::FileError;
        }
        declared = QString::fromLatin1(md5.result().toHex());
        if (!changedSince(file, st))
            mHashes.remember(st, declared);
        check = askCheck();
    }
    if (!check.ok())
        return handleFailure(check, errorName);
    mCumulativeSize += size;
    if (text(check.json(), "state") == QLatin1String("sync")) {
        report(fname, size, size, QStringLiteral("FILE IN SYNC"), mtimeMs, QvornFileAnswer::of(check.json()), &listLine, 0);
        return Outcome::Done;
    }
    if (text(check.json(), "state") == QLatin1String("done")) {
        mRunBytes += size;
        report(fname, size, size, text(check.json(), "result"), mtimeMs, QvornFileAnswer::of(check.json()), &listLine,
               timer.elapsed() > 0 ? size * 1000.0 / timer.elapsed() : 0);
        return Outcome::Done;
    }
    const QString token = text(check.json(), "upload");
    // The pieces of the file's last version the service holds: a chunk that is one of them goes by
    // its digest alone, so a change in a large file sends about what changed.
    QHash<QString, qint64> held;
    for (const QStringView piece :
         QStringView(text(check.json(), "pieces")).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        if (colon > 0)
            held.insert(piece.first(colon).toString(), piece.sliced(colon + 1).toLongLong());
    }
    file.seek(0);
    timer.restart();
    qint64 offset = 0;
    // What the chunks hold must be what the checksum was taken of (when it was taken first), and
    // the file must not have changed while it was read, or its last chunk is never sent.
    // The chunks go several at a time on the connection: the service stores one while the next
    // are read, hashed and on their way. A file of one chunk is hashed here: a thread for it
    // would cost more than its hashing.
    std::optional<ChunkHasher> hasher;
    if (size > kChunk)
        hasher.emplace();
    StandinDigest oneChunk(StandinDigest::Kind::Md5);
    const auto addSent = [&](const QByteArray &chunk) {
        if (hasher)
            hasher->add(chunk);
        else
            oneChunk.addData(chunk);
    };
    const auto sentResult = [&]() {
        return hasher ? hasher->result() : QString::fromLatin1(oneChunk.result().toHex());
    };
    qint64 readOffset = 0;
    std::deque<qint64> inFlight;
    bool cancelled = false;
    bool unreadable = false;
    std::optional<QvornClient::Reply> done;
    // An empty file still goes as one empty chunk.
    bool lastSent = false;
    const auto nextChunk = [&]() -> std::optional<QvornClient::Request> {
        if (lastSent || cancelled || unreadable)
            return std::nullopt;
        if (!checkControl() || !mControl.pace(readOffset, timer)) {
            cancelled = true;
            return std::nullopt;
        }
        const qint64 want = qMin(kChunk, size - readOffset);
        QvornClient::Request request{"POST", QStringLiteral("/qvorn/upload/chunk"), {}, file.read(want)};
        if (request.body.size() != want) {
            unreadable = true;
            return std::nullopt;
        }
        addSent(request.body);
        const bool last = readOffset + want >= size;
        const QString sentMd5 = last ? sentResult() : QString();
        if (last && ((!deferred && sentMd5 != declared) || changedSince(file, st))) {
            unreadable = true;
            return std::nullopt;
        }
        lastSent = last;
        request.query = {{QStringLiteral("upload"), token}, {QStringLiteral("offset"), QString::number(readOffset)}};
        if (!held.isEmpty()) {
            const QString piece =
                QString::fromLatin1(StandinDigest::hash(request.body, StandinDigest::Kind::Sha256).toHex());
            if (held.value(piece, -1) == want) {
                request.body = QByteArray();
                request.query.append({QStringLiteral("piece"), piece});
            }
        }
        if (last && deferred)
            request.query.append({QStringLiteral("md5"), sentMd5});
        readOffset += want;
        inFlight.push_back(want);
        return request;
    };
    const auto taken = [&](const QvornClient::Reply &reply) {
        offset += inFlight.front();
        mRunBytes += inFlight.front();
        inFlight.pop_front();
        if (text(reply.json(), "state") == QLatin1String("done") || offset >= size) {
            done = reply;
            return false;
        }
        if (mArgs.addProgress || mArgs.xmlOutput)
            report(fname, size, offset, QStringLiteral("FULL"), mtimeMs, {}, &listLine,
                   timer.elapsed() > 0 ? offset * 1000.0 / timer.elapsed() : 0);
        return true;
    };
    const QvornClient::Reply last = mClient->pipeline([this]() { return chunksInFlight(); }, nextChunk, taken);
    if (cancelled) {
        mExit = Cancelled;
        return Outcome::Fatal;
    }
    if (!last.ok())
        return handleFailure(last, errorName);
    if (unreadable) {
        fileError(errorName, changed);
        return Outcome::FileError;
    }
    if (!done || text(done->json(), "state") != QLatin1String("done")) {
        fatal({QStringLiteral("qvorn: the server did not complete %1").arg(remotePath),
               QStringLiteral("qvorn error: error in qvorn protocol data stream (code 12)")},
              StreamIo);
        return Outcome::Fatal;
    }
    // What went is what the file holds as it stands: its checksum is kept with its identity.
    mHashes.remember(st, sentResult());
    report(fname, size, size, text(done->json(), "result"), mtimeMs, QvornFileAnswer::of(done->json()), &listLine,
           timer.elapsed() > 0 ? size * 1000.0 / timer.elapsed() : 0);
    return Outcome::Done;
}


int QvornEngine::chunksInFlight() const
{
    // A throttled run paces each chunk before it goes, waiting on this thread: one at a time, so
    // what comes back is taken while it waits and nothing is read far ahead of what the line takes.
    const int throttle = mControl.throttle();
    return throttle < 0 || QvornControl::pacedBytesPerSecond(throttle) > 0 ? 1 : kChunksInFlight;
}

QvornEngine::Outcome QvornEngine::uploadFolder(const QvornListLine &listLine, const QString &relative,
                                               const QString &local, const struct stat &st)
{
    // A folder that holds anything comes back with what it holds; only an empty one is kept.
    if (!QDir(local).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return Outcome::Done;
    const QString remotePath = remotePathOf(relative);
    const qint64 mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const QvornClient::Reply reply = mClient->post(QStringLiteral("/qvorn/upload/folder"),
                                                   {{QStringLiteral("path"), remotePath},
                                                    {QStringLiteral("mode"), QString::number(st.st_mode & 0777, 8)},
                                                    {QStringLiteral("mtime"), QString::number(mtimeMs)}},
                                                   {});
    if (!reply.ok())
        return handleFailure(reply, listLine.errorName());
    // Reported as an item of no bytes, so the run's counts take in every line of its list; one
    // the service held already is in sync.
    const bool held = text(reply.json(), "state") == QLatin1String("insync");
    report(reportNameOf(relative), 0, 0, held ? QStringLiteral("FILE IN SYNC") : QStringLiteral("FULL"),
           mtimeMs, {}, nullptr, 0);
    return Outcome::Done;
}

QvornEngine::Outcome QvornEngine::restoreFolder(const QString &line, const QString &relative, const QString &local)
{
    const QvornClient::Reply reply =
        mClient->get(QStringLiteral("/qvorn/download/folder"),
                     {{QStringLiteral("path"), QvornTarget::join(mRemote.path, relative)},
                      {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0")}});
    // A folder the service does not know on its own is made with the usual mode.
    int mode = 0755;
    qint64 mtimeMs = 0;
    if (reply.ok()) {
        mode = reply.json().value(QStringLiteral("mode")).toInt();
        mtimeMs = reply.json().value(QStringLiteral("mtime")).toLongLong();
    } else if (reply.status != 404) {
        return handleFailure(reply, line);
    }
    if (!QDir().mkpath(local)) {
        fileError(line, QStringLiteral("error in file write: cannot create folder %1").arg(local));
        return Outcome::FileError;
    }
    // As for files, nothing is made writable by everyone; nor is a set-id bit given back.
    ::chmod(QFile::encodeName(local).constData(), mode_t(QvornFolderTimes::keptMode(unsigned(mode))));
    if (mtimeMs > 0)
        setTimes(local, mtimeMs);
    report(line, 0, 0, QStringLiteral("FULL"), mtimeMs, {}, nullptr, 0);
    return Outcome::Done;
}

std::optional<QvornEngine::RestoreTarget> QvornEngine::restoreTarget(const QString &line) const
{
    static const QRegularExpression versioned(QStringLiteral("^(.*)_ZPVER(\\d{3,})$"));
    RestoreTarget target;
    QString name = line;
    target.version = QStringLiteral("0");
    const QRegularExpressionMatch m = versioned.match(line);
    if (m.hasMatch()) {
        name = m.captured(1);
        target.version = QString::number(m.captured(2).toInt());
    }
    target.relative = QvornTarget::normalizePath(name);
    if (target.relative.isNull() || target.relative == QLatin1String("/"))
        return std::nullopt;
    target.folder = name.endsWith(QLatin1Char('/'));
    target.remotePath = QvornTarget::join(mRemote.path, target.relative);
    target.local = QDir::cleanPath(mLocal + (mArgs.isRelative() ? target.relative
                                                                : QLatin1Char('/') + QFileInfo(target.relative).fileName()));
    return target;
}

int QvornEngine::restore(const QStringList &lines)
{
    // The small files are asked for a batch at a time, contents included, in one request; the
    // rest, and whatever a batch leaves open, go through their own requests, in the list's order.
    // The next batch is asked for on a second connection while this one is written out.
    const qsizetype batches = (lines.size() + kSyncBatch - 1) / kSyncBatch;
    QvornBatches<RestoreBatch> made(batches, *mClient, [this]() { return mControl.cancelled(); },
                                    [&](qsizetype k, QvornClient &client, const std::atomic_bool &stopped) {
                                        return aheadOfRestore(lines, k * kSyncBatch, client, stopped);
                                    });
    for (qsizetype k = 0; k < batches; ++k) {
        if (!checkControl())
            return mExit;
        std::optional<RestoreBatch> batch = made.next();
        if (!batch)
            return mExit;
        const qsizetype start = k * kSyncBatch;
        size_t answered = 0;
        for (size_t j = 0; j < batch->targets.size(); ++j) {
            if (!checkControl())
                return mExit;
            const QString &line = lines.at(start + qsizetype(j));
            const std::optional<RestoreTarget> &target = batch->targets[j];
            const RestoreBatch::Inlined *inlined = nullptr;
            QvornFileAnswer answer;
            if (target && answered < batch->answers.size()) {
                answer = std::move(batch->answers[answered]);
                inlined = &batch->inlined[answered];
            }
            if (target)
                ++answered;
            Outcome outcome;
            if (inlined && inlined->offset >= 0) {
                // A view of the batch's reply: the content is not copied out of it.
                const QByteArray data =
                    QByteArray::fromRawData(batch->contents.constData() + inlined->offset, inlined->length);
                outcome = restoreFile(line, *target, answer, &data, inlined->md5);
            } else {
                outcome = downloadOne(line);
            }
            if (outcome == Outcome::Fatal)
                return mExit;
        }
        mOut->flush();
    }
    QStringList relatives;
    relatives.reserve(lines.size());
    for (const QString &line : lines)
        if (const std::optional<RestoreTarget> target = restoreTarget(line))
            relatives.append(target->relative);
    if (restoreHoldingFolders(relatives) == Outcome::Fatal)
        return mExit;
    return finish();
}

QvornEngine::RestoreBatch QvornEngine::aheadOfRestore(const QStringList &lines, qsizetype start,
                                                      QvornClient &client, const std::atomic_bool &stopped) const
{
    RestoreBatch batch;
    const qsizetype end = qMin(lines.size(), start + kSyncBatch);
    for (qsizetype i = start; i < end; ++i) {
        std::optional<RestoreTarget> target = restoreTarget(lines.at(i));
        batch.targets.push_back(target && !target->folder ? target : std::nullopt);
    }
    if (waitAhead(stopped))
        batch.answers = askBatch(client, batch.targets, &batch.contents);
    // The contents follow one another in the reply, in the answers' order; they are hashed here,
    // all together and ahead of their turn.
    batch.inlined.resize(batch.answers.size());
    std::vector<QByteArrayView> views;
    std::vector<size_t> of;
    qsizetype offset = 0;
    for (size_t i = 0; i < batch.answers.size(); ++i) {
        const QvornFileAnswer &answer = batch.answers[i];
        const qint64 length = answer.hasLength ? answer.length.toLongLong() : -1;
        if (length >= 0 && offset + length <= batch.contents.size()) {
            batch.inlined[i].offset = offset;
            batch.inlined[i].length = qsizetype(length);
            views.emplace_back(batch.contents.constData() + offset, qsizetype(length));
            of.push_back(i);
            offset += length;
        }
    }
    const std::vector<StandinMd5::Digest> digests = StandinMd5::many(views);
    for (size_t k = 0; k < digests.size(); ++k)
        batch.inlined[of[k]].md5 = StandinMd5::hex(digests[k]);
    return batch;
}

std::vector<QvornFileAnswer> QvornEngine::askBatch(QvornClient &client,
                                                   const std::vector<std::optional<RestoreTarget>> &targets,
                                                   QByteArray *contents) const
{    QJsonArray files;
    for (const std::optional<RestoreTarget> &target : targets) {
        if (target)
            files.append(QJsonObject{{QStringLiteral("path"), target->remotePath},
                                     {QStringLiteral("version"), target->version.toInt()}});
    }
    if (files.isEmpty())
        return {};
    const QJsonObject body{{QStringLiteral("trash"), mArgs.trash},
                           {QStringLiteral("inline"), kChunk},
                           {QStringLiteral("files"), files}};
    QvornClient::Reply reply = client.post(QStringLiteral("/qvorn/download/batch"), {},
                                             QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
    // A batch that went wrong settles nothing: each file's own requests meet what went wrong.
    const qsizetype split = reply.body.indexOf('\n');
    if (!reply.ok() || split < 0)
        return {};
    std::optional<std::vector<QvornFileAnswer>> answers =
        QvornFileAnswer::readFiles(QByteArrayView(reply.body.constData(), split), nullptr);
    if (!answers || qsizetype(answers->size()) != files.size())
        return {};
    *contents = std::move(reply.body);
    contents->remove(0, split + 1);
    return std::move(*answers);
}

QvornEngine::Outcome QvornEngine::downloadOne(const QString &line)
{
    const std::optional<RestoreTarget> target = restoreTarget(line);
    if (!target) {
        fileError(line, QStringLiteral("Path not Found"));
        return Outcome::FileError;
    }
    if (target->folder)
        return restoreFolder(line, target->relative, target->local);
    // A file of one chunk comes with its answer: one request instead of two.
    const QvornClient::Reply stat = mClient->get(QStringLiteral("/qvorn/download/stat"),
                                                 {{QStringLiteral("path"), target->remotePath},
                                                  {QStringLiteral("version"), target->version},
                                                  {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0")},
                                                  {QStringLiteral("inline"), QString::number(kChunk)}});
    if (!stat.ok())
        return handleFailure(stat, line);
    if (!stat.json().contains(QStringLiteral("data")))
        return restoreFile(line, *target, QvornFileAnswer::of(stat.json()), nullptr, {});
    const QByteArray data = QByteArray::fromBase64(text(stat.json(), "data").toLatin1());
    return restoreFile(line, *target, QvornFileAnswer::of(stat.json()), &data, md5Hex(data));
}

QvornEngine::Outcome QvornEngine::restoreFile(const QString &line, const RestoreTarget &target,
                                              const QvornFileAnswer &stat, const QByteArray *inlineData,
                                              const QString &inlineMd5)
{
    const QString &local = target.local;
    const QString &remotePath = target.remotePath;
    const QvornClient::Query where{
        {QStringLiteral("path"), remotePath},
        {QStringLiteral("version"), target.version},
        {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0")}};
    const qint64 size = stat.size.toLongLong();
    const qint64 mtimeMs = stat.mtime.toLongLong();
    const int mode = stat.mode.toInt();
    mCumulativeSize += size;
    // Files of one folder follow one another in a list: the folder is opened once for them, made
    // when it is not there, and again should it have gone meanwhile.
    const qsizetype slash = local.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : local.left(slash);
    const QByteArray name = QFile::encodeName(local.mid(slash + 1));
    if (folder != mMadeFolder || mFolderFd < 0)
        openFolder(folder);
    // What stands at the name: a regular file of the same size and date is in sync; anything
    // there (a link only when it leads somewhere) makes the restore incremental.
    const QByteArray localName = QFile::encodeName(local);
    struct stat existing;
    const bool standing = mFolderFd >= 0
                              ? ::fstatat(mFolderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
                              : ::lstat(localName.constData(), &existing) == 0;
    struct stat followed;
    const bool exists =
        standing && (!S_ISLNK(existing.st_mode) || ::stat(localName.constData(), &followed) == 0);
    if (standing && S_ISREG(existing.st_mode) && existing.st_size == size &&
        modifiedMs(existing) == mtimeMs) {
        report(line, size, size, QStringLiteral("FILE IN SYNC"), mtimeMs, stat, nullptr, 0);
        return Outcome::Done;
    }
    // A file whose content is at hand is made under its name when nothing stands there.
    const bool inPlace = inlineData && !standing;
    QvornAsideFile out;
    if (mFolderFd < 0 || !out.open(mFolderFd, name, inPlace)) {
        if (!QDir().mkpath(folder) || !openFolder(folder)) {
            fileError(line, QStringLiteral("error in file write: cannot create folder %1").arg(folder));
            return Outcome::FileError;
        }
        if (!out.open(mFolderFd, name, inPlace)) {
            fileError(line, QStringLiteral("error in file write: %1").arg(out.errorString()));
            return Outcome::FileError;
        }
    }
    // A file of several chunks is hashed on a thread of its own while this one receives and writes
    // the next: one thread doing both is what bounds a large file's restore.
    // Content at hand came hashed; chunks are hashed as they come.
    std::optional<StandinDigest> md5;
    std::optional<ChunkHasher> hasher;
    if (size > kChunk)
        hasher.emplace();
    else if (!inlineData)
        md5.emplace(StandinDigest::Kind::Md5);
    const auto hash = [&](const QByteArray &bytes) {
        if (hasher)
            hasher->add(bytes);
        else if (md5)
            md5->addData(bytes);
    };
    QElapsedTimer timer;
    timer.start();
    qint64 offset = 0;
    if (inlineData) {
        const QByteArray &data = *inlineData;
        if (data.size() != size) {
            out.cancelWriting();
            fatal({QStringLiteral("qvorn: the server sent no data for %1").arg(remotePath),
                   QStringLiteral("qvorn error: error in qvorn protocol data stream (code 12)")},
                  StreamIo);
            return Outcome::Fatal;
        }
        if (out.write(data) != data.size()) {
            out.cancelWriting();
            fileError(line, QStringLiteral("error in file write: %1").arg(out.errorString()));
            return Outcome::FileError;
        }
        hash(data);
        offset = size;
        mRunBytes += size;
    }
    // Several chunks are asked for at once on the connection; each is written as it comes, in order.
    qint64 asked = offset;
    std::deque<qint64> inFlight;
    bool cancelled = false;
    bool empty = false;
    bool unwritten = false;
    const auto nextChunk = [&]() -> std::optional<QvornClient::Request> {
        if (asked >= size || cancelled)
            return std::nullopt;
        if (!checkControl() || !mControl.pace(asked, timer)) {
            cancelled = true;
            return std::nullopt;
        }
        const qint64 want = qMin(kChunk, size - asked);
        QvornClient::Request request{"GET", QStringLiteral("/qvorn/download/chunk"), where, {}};
        request.query.append({QStringLiteral("offset"), QString::number(asked)});
        request.query.append({QStringLiteral("length"), QString::number(want)});
        asked += want;
        inFlight.push_back(want);
        return request;
    };
    const auto taken = [&](const QvornClient::Reply &chunk) {
        inFlight.pop_front();
        if (chunk.body.isEmpty()) {
            empty = true;
            return false;
        }
        if (out.write(chunk.body) != chunk.body.size()) {
            unwritten = true;
            return false;
        }
        hash(chunk.body);
        offset += chunk.body.size();
        mRunBytes += chunk.body.size();
        if (offset < size && mArgs.xmlOutput)
            report(line, size, offset, QStringLiteral("FULL"), mtimeMs, {}, nullptr,
                   timer.elapsed() > 0 ? offset * 1000.0 / timer.elapsed() : 0);
        return true;
    };
    // A chunk shorter than asked for leaves the rest to a further round.
    while (offset < size) {
        asked = offset;
        inFlight.clear();
        const QvornClient::Reply last =
            mClient->pipeline([this]() { return chunksInFlight(); }, nextChunk, [&](const QvornClient::Reply &chunk) {
                const qint64 wanted = inFlight.front();
                return taken(chunk) && chunk.body.size() == wanted;
            });
        if (cancelled) {
            out.cancelWriting();
            mExit = Cancelled;
            return Outcome::Fatal;
        }
        if (!last.ok()) {
            out.cancelWriting();
            return handleFailure(last, line);
        }
        if (empty) {
            out.cancelWriting();
            fatal({QStringLiteral("qvorn: the server sent no data for %1").arg(remotePath),
                   QStringLiteral("qvorn error: error in qvorn protocol data stream (code 12)")},
                  StreamIo);
            return Outcome::Fatal;
        }
        if (unwritten) {
            out.cancelWriting();
            fileError(line, QStringLiteral("error in file write: %1").arg(out.errorString()));
            return Outcome::FileError;
        }
    }
    const QString received = hasher ? hasher->result()
                             : md5  ? QString::fromLatin1(md5->result().toHex())
                                    : inlineMd5;
    if (received != stat.md5) {
        out.cancelWriting();
        fileError(line, QStringLiteral("error in file IO: the received data does not match its checksum"));
        return Outcome::FileError;
    }
    // Restored files keep their mode, except that nothing is made writable by everyone.
    if (!out.commit(mode_t(mode & 07777 & ~S_IWOTH), mtimeMs)) {
        fileError(line, QStringLiteral("error in file write: %1").arg(out.errorString()));
        return Outcome::FileError;
    }
    report(line, size, size, exists ? QStringLiteral("INCREMENTAL") : QStringLiteral("FULL"), mtimeMs, stat,
           nullptr, timer.elapsed() > 0 ? offset * 1000.0 / timer.elapsed() : 0);
    // A file that stands whole is told at once: a stopped restore (a Stop, a disk that filled) ends
    // its engines with a kill, and counts restored only the files it was told of.
    mOut->flush();
    return Outcome::Done;
}

QvornClient::Reply QvornEngine::postLink(const QvornListLine &line, const QString &path)
{
    // A dedup line names no target: the service takes any content of the account with the checksum.
    return mClient->post(
        QStringLiteral("/qvorn/link"),
        {{QStringLiteral("path"), QvornTarget::join(mRemote.path, path)},
         {QStringLiteral("md5"), line.checksum},
         {QStringLiteral("size"), QString::number(line.size)},
         {QStringLiteral("mtime"), QString::number(line.mtimeSeconds * 1000)},
         {QStringLiteral("target"), line.linkTarget == QLatin1String("NA") ? QString() : line.linkTarget},
         {QStringLiteral("targetVersion"), QString::number(line.linkTargetVersion)},
         {QStringLiteral("fileSeekId"), line.fileSeekId},
         {QStringLiteral("folderSeekId"), line.folderSeekId},
         {QStringLiteral("fullPathSeekId"), line.fullPathSeekId}},
        {});
}

int QvornEngine::link(const QStringList &lines)
{
    for (const QString &text : lines) {
        if (!checkControl())
            return mExit;
        const QvornListLine line = QvornListLine::parse(text);
        const QString path = QvornTarget::normalizePath(line.path);
        if (line.kind == QvornListLine::Kind::Plain || path.isNull()) {
            fileError(text, QStringLiteral("invalid entry found in --files-from file"));
            continue;
        }
        const QvornClient::Reply reply = postLink(line, path);
        if (!reply.ok()) {
            if (handleFailure(reply, line.errorName()) == Outcome::Fatal)
                return mExit;
            continue;
        }
        const QString status = reply.json().value(QStringLiteral("status")).toString();
        QvornTransferLine out;
        out.set(QStringLiteral("status"), status);
        if (status == QLatin1String("FAILED")) {
            // Failed links go to the error file, where the client collects them for an upload.
            out.set(QStringLiteral("fname"), line.dedupPart);
            errorLine(out.toElement());
            continue;
        }
        out.set(QStringLiteral("fname"), path);
        out.set(QStringLiteral("fileSize"), QString::number(line.size));
        out.set(QStringLiteral("checksum"), line.checksum);
        out.set(QStringLiteral("fileSeekID"), reply.json().value(QStringLiteral("fileSeekId")).toString());
        out.set(QStringLiteral("folderSeekID"), reply.json().value(QStringLiteral("folderSeekId")).toString());
        out.set(QStringLiteral("fullPathSeekID"),
                reply.json().value(QStringLiteral("fullPathSeekId")).toString());
        out.set(QStringLiteral("mdt"), QString::number(line.mtimeSeconds));
        out.set(QStringLiteral("file_ver"), reply.json().value(QStringLiteral("version")).toString());
        mOut->writeLine(out.toElement());
    }
    return finish();
}
