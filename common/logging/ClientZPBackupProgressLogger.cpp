#include "logging/ClientZPBackupProgressLogger.h"

#include "logging/ZPBackupProgressLogger.h"
#include "logging/ZPBufferedLoggerCore.h"

bool CwriteToFile(const QString &path, const QString &text)
{
    return writeToFile(path, text);
}

int CflushFileData(const char *path)
{
    return flushFileData(path);
}

int CreadFile(const char *path)
{
    return readFile(path);
}

ClientZPBackupProgressLogger::ClientZPBackupProgressLogger()
    : d(std::make_unique<ZPBufferedLoggerCore>(ZPLoggerSupport::Flavour::Twin))
{
}

ClientZPBackupProgressLogger::~ClientZPBackupProgressLogger() = default;

void ClientZPBackupProgressLogger::logDaemonSession(const QString &message, bool flush)
{
    d->logDaemonSession(message, flush);
}

void ClientZPBackupProgressLogger::logSyncInteractiveSession(const QString &message, bool flush)
{
    d->logSyncInteractiveSession(message, flush);
}

void ClientZPBackupProgressLogger::logZephaneSession(const QString &message, bool flush)
{
    d->logZephaneSession(message, flush);
}

void ClientZPBackupProgressLogger::writeSessionLog(const QString &text, const QString &filePath, bool flush)
{
    d->writeSessionLog(text, filePath, flush);
}

void ClientZPBackupProgressLogger::logInteractiveTrace(const QString &message, bool flush)
{
    d->logInteractiveTrace(message, flush);
}

void ClientZPBackupProgressLogger::logAppInterfaceTrace(const QString &message, bool flush)
{
    d->logAppInterfaceTrace(message, flush);
}

void ClientZPBackupProgressLogger::logDaemonTrace(const QString &message, bool flush)
{
    d->logDaemonTrace(message, flush);
}

void ClientZPBackupProgressLogger::writeUsingMainThread()
{
    d->writeUsingMainThread();
}

void ClientZPBackupProgressLogger::refreshSessionLogBuffer()
{
    d->refreshSessionLogBuffer();
}

void ClientZPBackupProgressLogger::logDaemonSessionforZPCleanup(const QString &message, bool flush,
                                                                const QString &user)
{
    d->logDaemonSessionforZPCleanup(message, flush, user);
}

void ClientZPBackupProgressLogger::writeSessionLogforZPCleanup(const QString &text, const QString &filePath,
                                                               bool flush, const QString &user)
{
    d->writeSessionLogforZPCleanup(text, filePath, flush, user);
}

void ClientZPBackupProgressLogger::logZephaneSessionforZPCleanup(const QString &message, bool flush,
                                                                 const QString &user)
{
    d->logZephaneSessionforZPCleanup(message, flush, user);
}
