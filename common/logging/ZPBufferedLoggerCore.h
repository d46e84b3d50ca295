#pragma once

#include "common/logging/ZPLoggerSupport.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The buffers, queues and write rules behind ZPBackupProgressLogger and its twin
// ClientZPBackupProgressLogger; the flavour they give it says which rules apply:
// - Main (engine and monitor): seven serial lanes, size checks past 204,800 bytes.
// - Windowed: recursive locks and three lanes of its own, no rewriting, only the
//   application-interface trace checked, past 512,000 bytes.
// - Twin: one instance per owner, nothing queued, no size checks.
// Every buffer has a lock of its own, so a kind that runs on the caller's thread is safe too.
class ZPBufferedLoggerCore {
public:
    static constexpr qsizetype kWriteThreshold = 51200;
    static constexpr qint64 kClearThreshold = 204801;
    static constexpr qint64 kWindowedClearThreshold = 512001;
    static constexpr qint64 kHeldClearThreshold = 64LL * 1024 * 1024;

    explicit ZPBufferedLoggerCore(ZPLoggerSupport::Flavour flavour, ZPLoggerSupport::NameMapping names = {});
    ~ZPBufferedLoggerCore();
    ZPBufferedLoggerCore(const ZPBufferedLoggerCore &) = delete;
    ZPBufferedLoggerCore &operator=(const ZPBufferedLoggerCore &) = delete;

    ZPLoggerSupport::Flavour flavour() const { return mFlavour; }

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
    // While a hold lasts (an operation runs), a trace file is emptied only past kHeldClearThreshold,
    // so the lines that tell how a run went are still there when it ends.
    void holdClearing();
    void releaseClearing();

    QString dedupTraceText() const;
    void setDedupTraceText(const QString &text);
    QString daemonTraceText() const;
    void setDaemonTraceText(const QString &text);
    QString scheduleTraceText() const;
    void setScheduleTraceText(const QString &text);

private:
    struct Buffer {
        mutable std::recursive_mutex lock;
        QString text = QStringLiteral("");
        QString read() const
        {
            std::lock_guard guard(lock);
            return text;
        }
        void write(const QString &value)
        {
            std::lock_guard guard(lock);
            text = value;
        }
    };
    enum class Line { Trace, Session, Plain };
    enum class Rewrite { Standard, None, Sync, Account };
    struct Kind {
        Kind(Buffer &b, QString f, QString sizeChecked = {}, Rewrite r = Rewrite::Standard, QString u = {})
            : buffer(b), file(std::move(f)), checkedFile(std::move(sizeChecked)), rewrite(r),
              user(std::move(u))
        {
        }
        Buffer &buffer;
        QString file;        // where the buffer is written
        QString checkedFile; // null: no size check
        Rewrite rewrite;
        QString user;
    };

    // Lines of one lane are built and written one at a time, in the caller's thread.
    struct Lane {
        explicit Lane(const char *name) : label(QString::fromLatin1(name)) {}
        std::recursive_mutex lock;
        const QString label;
    };
    static void run(Lane *lane, const std::function<void()> &block);
    QString line(Line form, const QString &message) const;
    QString rewrite(QString text, const Kind &kind) const;
    void writeOut(Buffer &buffer, const QString &file) const;
    QString checked(const QString &file) const;

    // Missing or empty adds nothing; the write condition needs a message object.
    void traceKind(const Kind &kind, const QString &message, bool flush);
    // The twin's interactive form: missing does nothing at all, empty adds a line.
    void twinTraceKind(const Kind &kind, const QString &message, bool flush);
    // Adds a line (a missing message reads "(null)"), then the common write condition.
    void lineKind(const Kind &kind, Line form, const QString &message, bool flush);
    // Session-log writers: a missing text writes out what is pending.
    void sessionLogKind(const Kind &kind, const QString &text, bool flush);

    const ZPLoggerSupport::Flavour mFlavour;
    const ZPLoggerSupport::NameMapping mNames;

    Buffer mProgressedBackupFilesNames;
    Buffer mProgressedSessionFilesNames;
    Buffer mInteractiveTraceMsgs;
    Buffer mOperationTraceMsgs;
    Buffer mAppInterfaceTraceMsgs;
    Buffer mDaemonTraceMsgs;
    Buffer mDedupTraceMsgs;
    Buffer mRemoteTraceMsgs;
    Buffer mScheduleTraceMsgs;
    Buffer mProgressedSessionFilesNamesforZPCleanup;
    Buffer mProgressedBackupFilesNamesforZPCleanup;

    std::unique_ptr<Lane> remoteTraceQueue;
    std::unique_ptr<Lane> daemonTraceQueue;
    std::unique_ptr<Lane> interactiveTraceQueue;
    std::unique_ptr<Lane> operationsTraceQueue;
    std::unique_ptr<Lane> dedupTraceQueue;
    std::unique_ptr<Lane> daemonSessionQueue;
    std::unique_ptr<Lane> scheduleTraceQueue;
    std::unique_ptr<Lane> appInterfaceTraceQueue;
    std::unique_ptr<Lane> syncInteractiveSessionQueue;
    std::unique_ptr<Lane> zephaneSessionQueue;
    std::atomic<int> mClearingHolds{0};
};
