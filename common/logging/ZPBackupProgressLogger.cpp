#include "common/logging/ZPBackupProgressLogger.h"

#include "common/logging/ClientZPLogger.h"
#include "common/logging/ZPBufferedLoggerCore.h"

namespace {

// A buffered logger rewrites its lines with the names of its unbuffered counterpart: the twin's
// with the client logger's, the others with the process-wide logger's.
ZPLoggerSupport::NameMapping namesOf(ZPLoggerSupport::Flavour flavour)
{
    if (flavour == ZPLoggerSupport::Flavour::Twin)
        return {ClientZPLogger::mappedUserName(), ClientZPLogger::actualUserName()};
    return {ZPLogger::mappedUserName(), ZPLogger::actualUserName()};
}

} // namespace

ZPBackupProgressLogger::ZPBackupProgressLogger(ZPLoggerSupport::Flavour flavour)
    : d(std::make_unique<ZPBufferedLoggerCore>(flavour, namesOf(flavour)))
{
}

ZPBackupProgressLogger::~ZPBackupProgressLogger() = default;

ZPBackupProgressLogger *ZPBackupProgressLogger::progressLogger()
{
    // Made once whichever thread asks first; lives until the process ends.
    static ZPBackupProgressLogger *const instance =
        new ZPBackupProgressLogger(ZPLoggerSupport::flavourOfApplication());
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

std::shared_ptr<void> ZPBackupProgressLogger::holdTraceFiles()
{
    d->holdClearing();
    ZPBufferedLoggerCore *core = d.get();
    return std::shared_ptr<void>(nullptr, [core](void *) { core->releaseClearing(); });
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
