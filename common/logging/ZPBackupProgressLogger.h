#pragma once

#include "common/logging/LogFileWriter.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QString>

#include <memory>

class ZPBufferedLoggerCore;

// The buffered logger: the process-wide one, and through ClientZPBackupProgressLogger the one an
// operation controller owns; the flavour given to the core says which rules apply. A null message
// is "missing", an empty one is "empty"; the two are treated differently by several kinds.
class ZPBackupProgressLogger {
public:
    static ZPBackupProgressLogger *progressLogger();

    void logDaemonTrace(const QString &message, bool flush);
    void logInteractiveTrace(const QString &message, bool flush);
    void logAppInterfaceTrace(const QString &message, bool flush);
    void logOperationTrace(const QString &message, bool flush);
    void logDedupTrace(const QString &message, bool flush);
    void logScheduleTrace(const QString &message, bool flush);
    void logRemoteTrace(const QString &message, bool flush);
    void postRequestTrace(const QString &message, bool flush);
    void logDaemonSession(const QString &message, bool flush);
    void logZephaneSession(const QString &message, bool flush);
    void logSyncInteractiveSession(const QString &message, bool flush);
    void writeSessionLog(const QString &text, const QString &filePath, bool flush);
    void logDaemonSessionforZPCleanup(const QString &message, bool flush, const QString &user);
    void logZephaneSessionforZPCleanup(const QString &message, bool flush, const QString &user);
    void writeSessionLogforZPCleanup(const QString &text, const QString &filePath, bool flush,
                                     const QString &user);
    void refreshSessionLogBuffer();
    void writeUsingMainThread();
    void clearLogs(const QString &filePath);
    // Trace files are kept (up to a far larger size) while the returned hold lives: an operation
    // holds one from its start to its end, so its trace survives for whoever reads why it ended.
    [[nodiscard]] std::shared_ptr<void> holdTraceFiles();

    QString mDedupTraceMsgs() const;
    void setMDedupTraceMsgs(const QString &text);
    QString mDaemonTraceMsgs() const;
    void setMDaemonTraceMsgs(const QString &text);
    QString mScheduleTraceMsgs() const;
    void setMScheduleTraceMsgs(const QString &text);

protected:
    explicit ZPBackupProgressLogger(ZPLoggerSupport::Flavour flavour);
    ~ZPBackupProgressLogger();

private:
    friend class ZPBackupProgressLoggerTestAccess;

    std::unique_ptr<ZPBufferedLoggerCore> d;
};
