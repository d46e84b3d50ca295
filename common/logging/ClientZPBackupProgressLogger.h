#pragma once

#include <QString>

#include <memory>

class ZPBufferedLoggerCore;

// The twins of writeToFile, flushFileData and readFile, with the same behaviour (and the same
// rules on links and file modes): every write of the twin loggers goes through CwriteToFile.
bool CwriteToFile(const QString &path, const QString &text);
int CflushFileData(const char *path);
int CreadFile(const char *path);

// A buffered logger owned by one operation controller or run: the same lines and files as the
// process-wide logger, with buffers of its own, nothing queued and no size checks. Pending text
// is dropped with the instance.
class ClientZPBackupProgressLogger {
public:
    ClientZPBackupProgressLogger();
    ~ClientZPBackupProgressLogger();
    ClientZPBackupProgressLogger(const ClientZPBackupProgressLogger &) = delete;
    ClientZPBackupProgressLogger &operator=(const ClientZPBackupProgressLogger &) = delete;

    void logDaemonSession(const QString &message, bool flush);
    void logSyncInteractiveSession(const QString &message, bool flush);
    void logZephaneSession(const QString &message, bool flush);
    void writeSessionLog(const QString &text, const QString &filePath, bool flush);
    void logInteractiveTrace(const QString &message, bool flush);
    void logAppInterfaceTrace(const QString &message, bool flush);
    void logDaemonTrace(const QString &message, bool flush);
    void writeUsingMainThread();
    void refreshSessionLogBuffer();
    void logDaemonSessionforZPCleanup(const QString &message, bool flush, const QString &user);
    void writeSessionLogforZPCleanup(const QString &text, const QString &filePath, bool flush,
                                     const QString &user);
    void logZephaneSessionforZPCleanup(const QString &message, bool flush, const QString &user);

private:
    std::unique_ptr<ZPBufferedLoggerCore> d;
};
