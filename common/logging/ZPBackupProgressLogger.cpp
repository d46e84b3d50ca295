#include "logging/ZPBackupProgressLogger.h"

#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "logging/ZPBufferedLoggerCore.h"
#include "logging/ZPLoggerSupport.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
enum class Outcome { Written, Failed, Missing };

// Appends to the file in its place; a link there is refused by O_NOFOLLOW, never followed.
// O_NONBLOCK keeps a FIFO without a reader from hanging the caller.
Outcome appendToExisting(const QString &path, const QByteArray &bytes)
{
    const int fd =
        open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Outcome::Missing;
        if (errno == ELOOP)
            ZPLoggerSupport::warnSymbolicLink(path);
        return Outcome::Failed;
    }
    const bool ok = SafeFile::writeAll(fd, bytes);
    close(fd);
    return ok ? Outcome::Written : Outcome::Failed;
}

// A file that appeared meanwhile (another writer) is never overwritten.
Outcome createAtomically(const QString &path, const QByteArray &bytes)
{
    switch (SafeFile::create(path, bytes)) {
    case SafeFile::Result::Written:
        return Outcome::Written;
    case SafeFile::Result::Exists:
        return Outcome::Missing;
    case SafeFile::Result::Failed:
        break;
    }
    return Outcome::Failed;
}

bool replaceAtomically(const QString &path, const QByteArray &bytes)
{
    if (SafeFile::isSymbolicLink(path)) {
        ZPLoggerSupport::warnSymbolicLink(path);
        return false;
    }
    return SafeFile::replace(path, bytes);
}
} // namespace

bool writeToFile(const QString &path, const QString &text, WriteMode mode)
{
    if (path.isEmpty() || text.isNull())
        return false;
    if (mode == WriteMode::Append && text.isEmpty())
        return false;
    if (!ZPLoggerSupport::isEncodable(text))
        return false;
    const QString file = StandardPath::expandTilde(path);
    const QByteArray bytes = text.toUtf8();
    if (mode == WriteMode::Replace)
        return replaceAtomically(file, bytes);
    // A concurrent creator may win the race; then the text is appended to its file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Outcome outcome = appendToExisting(file, bytes);
        if (outcome == Outcome::Missing)
            outcome = createAtomically(file, bytes);
        if (outcome != Outcome::Missing)
            return outcome == Outcome::Written;
    }
    return false;
}

int flushFileData(const char *path)
{
    if (!path)
        return 0;
    const int fd =
        open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == ELOOP)
            ZPLoggerSupport::warnSymbolicLink(QFile::decodeName(path));
        return 0;
    }
    FILE *file = fdopen(fd, "a+");
    if (!file) {
        close(fd);
        return 0;
    }
    return fclose(file);
}

int readFile(const char *path)
{
    if (!path)
        return 0;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            ZPLoggerSupport::warnSymbolicLink(QFile::decodeName(path));
        return 0;
    }
    FILE *file = fdopen(fd, "r");
    if (!file) {
        close(fd);
        return 0;
    }
    const int first = fgetc(file);
    fclose(file);
    return first;
}

// ZPBackupProgressLogger

ZPBackupProgressLogger::ZPBackupProgressLogger()
    : d(std::make_unique<ZPBufferedLoggerCore>(ZPLoggerSupport::flavourOfApplication()))
{
}

ZPBackupProgressLogger::~ZPBackupProgressLogger() = default;

ZPBackupProgressLogger *ZPBackupProgressLogger::progressLogger()
{
    // Made once whichever thread asks first; lives until the process ends.
    static ZPBackupProgressLogger *const instance = new ZPBackupProgressLogger();
    return instance;
}

void ZPBackupProgressLogger::logDaemonTrace(const QString &message, bool flush)
{
    d->logDaemonTrace(message, flush);
}

void ZPBackupProgressLogger::logInteractiveTrace(const QString &message, bool flush)
{
    d->logInteractiveTrace(message, flush);
}

void ZPBackupProgressLogger::logAppInterfaceTrace(const QString &message, bool flush)
{
    d->logAppInterfaceTrace(message, flush);
}

void ZPBackupProgressLogger::logOperationTrace(const QString &message, bool flush)
{
    d->logOperationTrace(message, flush);
}

void ZPBackupProgressLogger::logDedupTrace(const QString &message, bool flush)
{
    d->logDedupTrace(message, flush);
}

void ZPBackupProgressLogger::logScheduleTrace(const QString &message, bool flush)
{
    d->logScheduleTrace(message, flush);
}

void ZPBackupProgressLogger::logRemoteTrace(const QString &message, bool flush)
{
    d->logRemoteTrace(message, flush);
}

void ZPBackupProgressLogger::postRequestTrace(const QString &message, bool flush)
{
    d->postRequestTrace(message, flush);
}

void ZPBackupProgressLogger::logDaemonSession(const QString &message, bool flush)
{
    d->logDaemonSession(message, flush);
}

void ZPBackupProgressLogger::logZephaneSession(const QString &message, bool flush)
{
    d->logZephaneSession(message, flush);
}

void ZPBackupProgressLogger::logSyncInteractiveSession(const QString &message, bool flush)
{
    d->logSyncInteractiveSession(message, flush);
}

void ZPBackupProgressLogger::writeSessionLog(const QString &text, const QString &filePath, bool flush)
{
    d->writeSessionLog(text, filePath, flush);
}

void ZPBackupProgressLogger::logDaemonSessionforZPCleanup(const QString &message, bool flush,
                                                          const QString &user)
{
    d->logDaemonSessionforZPCleanup(message, flush, user);
}

void ZPBackupProgressLogger::logZephaneSessionforZPCleanup(const QString &message, bool flush,
                                                           const QString &user)
{
    d->logZephaneSessionforZPCleanup(message, flush, user);
}

void ZPBackupProgressLogger::writeSessionLogforZPCleanup(const QString &text, const QString &filePath,
                                                         bool flush, const QString &user)
{
    d->writeSessionLogforZPCleanup(text, filePath, flush, user);
}

void ZPBackupProgressLogger::refreshSessionLogBuffer()
{
    d->refreshSessionLogBuffer();
}

void ZPBackupProgressLogger::writeUsingMainThread()
{
    d->writeUsingMainThread();
}

void ZPBackupProgressLogger::clearLogs(const QString &filePath)
{
    d->clearLogs(filePath);
}

QString ZPBackupProgressLogger::mDedupTraceMsgs() const
{
    return d->dedupTraceText();
}

void ZPBackupProgressLogger::setMDedupTraceMsgs(const QString &text)
{
    d->setDedupTraceText(text);
}

QString ZPBackupProgressLogger::mDaemonTraceMsgs() const
{
    return d->daemonTraceText();
}

void ZPBackupProgressLogger::setMDaemonTraceMsgs(const QString &text)
{
    d->setDaemonTraceText(text);
}

QString ZPBackupProgressLogger::mScheduleTraceMsgs() const
{
    return d->scheduleTraceText();
}

void ZPBackupProgressLogger::setMScheduleTraceMsgs(const QString &text)
{
    d->setScheduleTraceText(text);
}
