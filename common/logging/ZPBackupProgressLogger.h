#pragma once

#include <QString>

#include <memory>

class ZPBufferedLoggerCore;

// How writeToFile treats the file: Append adds the text at its end (creating a missing file in
// one atomic step); Replace puts a file holding just the text in its place atomically, even for
// an empty text (how a log is emptied).
enum class WriteMode { Append, Replace };

// Every log write of the process goes through here, so log files are always created owner-only
// (0600) and never written through a symbolic link: a link in a log's place is reported once
// and left alone. Nothing happens for a null path or, when appending, a null or empty text;
// failures are silent to the documented callers. True when the text landed.
bool writeToFile(const QString &path, const QString &text, WriteMode mode = WriteMode::Append);
// Opens the file for appending and reading and closes it again (creates it empty); 0 on success.
int flushFileData(const char *path);
// The file's first byte, EOF for an empty file, 0 when it cannot be opened.
int readFile(const char *path);

// The process-wide buffered logger. A null message is "missing", an empty one is "empty";
// the two are treated differently by several kinds.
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

    QString mDedupTraceMsgs() const;
    void setMDedupTraceMsgs(const QString &text);
    QString mDaemonTraceMsgs() const;
    void setMDaemonTraceMsgs(const QString &text);
    QString mScheduleTraceMsgs() const;
    void setMScheduleTraceMsgs(const QString &text);

private:
    ZPBackupProgressLogger();
    ~ZPBackupProgressLogger();
    std::unique_ptr<ZPBufferedLoggerCore> d;
};
