#include "common/logging/ZPBufferedLoggerCore.h"

#include "common/logging/LogFileWriter.h"
#include "common/logging/LogLine.h"
#include "common/platform/StandardPath.h"

#include <exception>

using Flavour = ZPLoggerSupport::Flavour;

namespace {
const QString kNull = QStringLiteral("(null)");

QString configured(const QString &key, bool standardised = false)
{
    return ZPLoggerSupport::configuredPath(key, standardised);
}

// The traces that drop whatever goes wrong while a line is built, buffered or written.
template <typename Block> void dropExceptions(Block &&block)
{
    try {
        block();
    } catch (const std::exception &e) {
        qWarning("Trace line dropped: %s", e.what());
    } catch (...) {
        qWarning("Trace line dropped");
    }
}
} // namespace

ZPBufferedLoggerCore::ZPBufferedLoggerCore(Flavour flavour, ZPLoggerSupport::NameMapping names)
    : mFlavour(flavour), mNames(std::move(names))
{
    const auto queue = [](const char *label) { return std::make_unique<Lane>(label); };
    if (flavour == Flavour::Main) {
        remoteTraceQueue = queue("remote_trace_queue");
        daemonTraceQueue = queue("daemon_trace_queue");
        interactiveTraceQueue = queue("interactive_trace_queue");
        operationsTraceQueue = queue("interactive_trace_queue");
        dedupTraceQueue = queue("dedupTrace");
        daemonSessionQueue = queue("daemon_session");
        scheduleTraceQueue = queue("scheduleTrace");
    } else if (flavour == Flavour::Windowed) {
        appInterfaceTraceQueue = queue("appInterfaceTraceQueue");
        syncInteractiveSessionQueue = queue("syncInteractiveSessionQueue");
        zephaneSessionQueue = queue("zephaneSessionQueue");
    }
}

ZPBufferedLoggerCore::~ZPBufferedLoggerCore() = default;

void ZPBufferedLoggerCore::run(Lane *lane, const std::function<void()> &block)
{
    if (!lane) {
        block();
        return;
    }
    std::lock_guard lock(lane->lock);
    // An exception never leaves a lane: it is logged where it arose.
    try {
        block();
    } catch (const std::exception &e) {
        qWarning("Exception raised on lane %s: %s", qPrintable(lane->label), e.what());
    } catch (...) {
        qWarning("Exception raised on lane %s", qPrintable(lane->label));
    }
}

QString ZPBufferedLoggerCore::line(Line form, const QString &unbounded) const
{
    const QString message = LogLine::bounded(unbounded);
    switch (form) {
    case Line::Trace:
        return ZPLoggerSupport::currentDate(ZPLoggerSupport::DatePattern::Buffered) + QStringLiteral(" : ") +
               message + QStringLiteral(" \n");
    case Line::Session:
        return QStringLiteral("Information : ") +
               ZPLoggerSupport::currentDate(ZPLoggerSupport::DatePattern::Buffered) + QStringLiteral(" : ") +
               message + QStringLiteral(" \n");
    case Line::Plain:
        return message + (mFlavour == Flavour::Windowed ? QStringLiteral(" \n") : QStringLiteral("\n"));
    }
    return {};
}

QString ZPBufferedLoggerCore::rewrite(QString text, const Kind &kind) const
{
    if (mFlavour == Flavour::Windowed)
        return text;
    const QString &mapped = mNames.mapped;
    const QString &actual = mNames.actual;
    switch (kind.rewrite) {
    case Rewrite::None:
        return text;
    case Rewrite::Standard:
        return ZPLoggerSupport::productStep(ZPLoggerSupport::nameStep(std::move(text), mapped, actual));
    case Rewrite::Sync:
        return ZPLoggerSupport::syncSteps(std::move(text), mapped, actual);
    case Rewrite::Account:
        return ZPLoggerSupport::productStep(ZPLoggerSupport::accountStep(std::move(text), kind.user));
    }
    return text;
}

void ZPBufferedLoggerCore::writeOut(Buffer &buffer, const QString &file) const
{
    writeToFile(file, buffer.text);
    // Emptied whether or not the write landed: a failed batch is lost, never retried.
    buffer.text = QStringLiteral("");
}

QString ZPBufferedLoggerCore::checked(const QString &file) const
{
    return mFlavour == Flavour::Main ? file : QString();
}

void ZPBufferedLoggerCore::traceKind(const Kind &kind, const QString &message, bool flush)
{
    {
        std::lock_guard lock(kind.buffer.lock);
        if (!message.isEmpty())
            kind.buffer.text += rewrite(line(Line::Trace, message), kind);
        if (!message.isNull() && (flush || kind.buffer.text.size() >= kWriteThreshold))
            writeOut(kind.buffer, kind.file);
    }
    if (!kind.checkedFile.isNull())
        clearLogs(kind.checkedFile);
}

void ZPBufferedLoggerCore::twinTraceKind(const Kind &kind, const QString &message, bool flush)
{
    if (message.isNull())
        return;
    lineKind(kind, Line::Trace, message, flush);
}

void ZPBufferedLoggerCore::lineKind(const Kind &kind, Line form, const QString &message, bool flush)
{
    {
        std::lock_guard lock(kind.buffer.lock);
        kind.buffer.text += rewrite(line(form, message.isNull() ? kNull : message), kind);
        if (flush || kind.buffer.text.size() >= kWriteThreshold)
            writeOut(kind.buffer, kind.file);
    }
    if (!kind.checkedFile.isNull())
        clearLogs(kind.checkedFile);
}

void ZPBufferedLoggerCore::sessionLogKind(const Kind &kind, const QString &text, bool flush)
{
    if (text.isNull()) {
        std::lock_guard lock(kind.buffer.lock);
        writeOut(kind.buffer, kind.file);
        return;
    }
    lineKind(kind, Line::Plain, text, flush);
}

// Trace kinds

void ZPBufferedLoggerCore::logDaemonTrace(const QString &message, bool flush)
{
    const auto block = [&] {
        const QString file = configured(QStringLiteral("DaemonTraceFilePath"));
        traceKind({mDaemonTraceMsgs, file, checked(file)}, message, flush);
    };
    if (mFlavour == Flavour::Windowed) {
        if (!message.isNull())
            block();
        return;
    }
    run(daemonTraceQueue.get(), [&] { dropExceptions(block); });
}

void ZPBufferedLoggerCore::logInteractiveTrace(const QString &message, bool flush)
{
    switch (mFlavour) {
    case Flavour::Main:
        run(interactiveTraceQueue.get(), [&] {
            const QString file = configured(QStringLiteral("InteractiveTraceFilePath"));
            traceKind({mInteractiveTraceMsgs, file, file}, message, flush);
        });
        return;
    case Flavour::Windowed:
        if (!message.isNull())
            traceKind({mInteractiveTraceMsgs, configured(QStringLiteral("InteractiveTraceFilePath"), true)},
                      message, flush);
        return;
    case Flavour::Twin:
        twinTraceKind({mInteractiveTraceMsgs, configured(QStringLiteral("InteractiveTraceFilePath"))},
                      message, flush);
        return;
    }
}

void ZPBufferedLoggerCore::logAppInterfaceTrace(const QString &message, bool flush)
{
    switch (mFlavour) {
    case Flavour::Main:
        run(interactiveTraceQueue.get(), [&] {
            const QString file = configured(QStringLiteral("AppInterfaceTraceFilePath"));
            traceKind({mAppInterfaceTraceMsgs, file, file}, message, flush);
        });
        return;
    case Flavour::Windowed:
        if (message.isNull())
            return;
        run(appInterfaceTraceQueue.get(), [&] {
            const QString file = configured(QStringLiteral("AppInterfaceTraceFilePath"), true);
            traceKind({mAppInterfaceTraceMsgs, file, file}, message, flush);
        });
        return;
    case Flavour::Twin:
        twinTraceKind({mAppInterfaceTraceMsgs, configured(QStringLiteral("AppInterfaceTraceFilePath"))},
                      message, flush);
        return;
    }
}

void ZPBufferedLoggerCore::logOperationTrace(const QString &message, bool flush)
{
    run(operationsTraceQueue.get(), [&] {
        const QString file = configured(QStringLiteral("OperationTraceFilePath"));
        traceKind({mOperationTraceMsgs, file, checked(file)}, message, flush);
    });
}

void ZPBufferedLoggerCore::logDedupTrace(const QString &message, bool flush)
{
    run(dedupTraceQueue.get(), [&] {
        dropExceptions([&] {
            const QString file = configured(QStringLiteral("DeduplicationTraceFilePath"));
            traceKind({mDedupTraceMsgs, file, checked(file)}, message, flush);
        });
    });
}

void ZPBufferedLoggerCore::logScheduleTrace(const QString &message, bool flush)
{
    run(scheduleTraceQueue.get(), [&] {
        dropExceptions([&] {
            const QString file = configured(QStringLiteral("ScheduleTraceFilePath"));
            traceKind({mScheduleTraceMsgs, file, checked(file)}, message, flush);
        });
    });
}

void ZPBufferedLoggerCore::logRemoteTrace(const QString &message, bool flush)
{
    run(remoteTraceQueue.get(), [&] {
        dropExceptions([&] {
            Buffer &buffer = mRemoteTraceMsgs;
            std::lock_guard lock(buffer.lock);
            if (!message.isEmpty())
                buffer.text += line(Line::Trace, message);
            if ((!message.isNull() && buffer.text.size() >= kWriteThreshold) ||
                (flush && !buffer.text.isEmpty()))
                writeOut(buffer, configured(QStringLiteral("RemoteTraceFile")));
        });
    });
}

void ZPBufferedLoggerCore::postRequestTrace(const QString &message, bool flush)
{
    // Shares the engine trace buffer; its lock keeps the two kinds apart without a run loop.
    dropExceptions([&] {
        traceKind({mDaemonTraceMsgs, configured(QStringLiteral("PostRequestTraceFilePath"))}, message, flush);
    });
}

// Session kinds

void ZPBufferedLoggerCore::logDaemonSession(const QString &message, bool flush)
{
    if (message.isNull() && mFlavour != Flavour::Twin)
        return;
    run(daemonSessionQueue.get(), [&] {
        const QString file = configured(QStringLiteral("ScheduledBackupLog"));
        lineKind({mProgressedBackupFilesNames, file, checked(file)}, Line::Session, message, flush);
    });
}

void ZPBufferedLoggerCore::logZephaneSession(const QString &message, bool flush)
{
    if (message.isNull() && mFlavour != Flavour::Twin)
        return;
    run(zephaneSessionQueue.get(), [&] {
        const QString file = configured(QStringLiteral("InteractiveSessionLog"));
        lineKind({mProgressedBackupFilesNames, file, checked(file)}, Line::Session, message, flush);
    });
}

void ZPBufferedLoggerCore::logSyncInteractiveSession(const QString &message, bool flush)
{
    if (mFlavour == Flavour::Windowed) {
        run(syncInteractiveSessionQueue.get(), [&] {
            lineKind(
                {mProgressedBackupFilesNames, configured(QStringLiteral("SyncInteractiveSessionLog"), true)},
                Line::Session, message, flush);
        });
        return;
    }
    const QString key = QStringLiteral("SyncInteractiveSessionLogFilePath");
    lineKind({mProgressedBackupFilesNames, configured(key, true), checked(configured(key)), Rewrite::Sync},
             Line::Session, message, flush);
}

void ZPBufferedLoggerCore::writeSessionLog(const QString &text, const QString &filePath, bool flush)
{
    sessionLogKind({mProgressedSessionFilesNames, filePath}, text, flush);
}

void ZPBufferedLoggerCore::logDaemonSessionforZPCleanup(const QString &message, bool flush,
                                                        const QString &user)
{
    const QString file = configured(QStringLiteral("ScheduledBackupLog"));
    lineKind({mProgressedBackupFilesNamesforZPCleanup, file, checked(file), Rewrite::Account, user},
             Line::Session, message, flush);
}

void ZPBufferedLoggerCore::logZephaneSessionforZPCleanup(const QString &message, bool flush,
                                                         const QString &user)
{
    const QString file = configured(QStringLiteral("InteractiveSessionLog"));
    lineKind({mProgressedBackupFilesNamesforZPCleanup, file, checked(file), Rewrite::Account, user},
             Line::Session, message, flush);
}

void ZPBufferedLoggerCore::writeSessionLogforZPCleanup(const QString &text, const QString &filePath,
                                                       bool flush, const QString &user)
{
    sessionLogKind({mProgressedSessionFilesNamesforZPCleanup, filePath, QString(), Rewrite::Account, user},
                   text, flush);
}

// Buffer maintenance

void ZPBufferedLoggerCore::refreshSessionLogBuffer()
{
    std::lock_guard lock(mProgressedSessionFilesNames.lock);
    mProgressedSessionFilesNames.text = QStringLiteral("");
}

void ZPBufferedLoggerCore::writeUsingMainThread()
{
    std::lock_guard lock(mDaemonTraceMsgs.lock);
    if (mDaemonTraceMsgs.text.isEmpty())
        return;
    const QString file = configured(QStringLiteral("DaemonTraceFilePath"));
    writeToFile(file, mDaemonTraceMsgs.text);
}

void ZPBufferedLoggerCore::clearLogs(const QString &path)
{
    if (mFlavour == Flavour::Twin || path.isEmpty())
        return;
    // Runs after every line: one lstat decides; the retain setting is read only for a file past
    // its limit (a link's own size is never that large, so a link is refused below).
    const QString filePath = StandardPath::expandTilde(path);
    const qint64 size = ZPLoggerSupport::fileSize(filePath);
    const qint64 limit = mClearingHolds.load() > 0           ? kHeldClearThreshold
                         : mFlavour == Flavour::Windowed ? kWindowedClearThreshold
                                                         : kClearThreshold;
    if (size < limit || ZPLoggerSupport::shouldRetainLogs())
        return;
    if (ZPLoggerSupport::isSymbolicLink(filePath)) {
        ZPLoggerSupport::warnSymbolicLink(filePath);
        return;
    }
    writeToFile(filePath, QStringLiteral(""), WriteMode::Replace);
}

void ZPBufferedLoggerCore::holdClearing()
{
    ++mClearingHolds;
}

void ZPBufferedLoggerCore::releaseClearing()
{
    if (mClearingHolds.load() > 0)
        --mClearingHolds;
}

QString ZPBufferedLoggerCore::dedupTraceText() const
{
    return mDedupTraceMsgs.read();
}

void ZPBufferedLoggerCore::setDedupTraceText(const QString &text)
{
    mDedupTraceMsgs.write(text);
}

QString ZPBufferedLoggerCore::daemonTraceText() const
{
    return mDaemonTraceMsgs.read();
}

void ZPBufferedLoggerCore::setDaemonTraceText(const QString &text)
{
    mDaemonTraceMsgs.write(text);
}

QString ZPBufferedLoggerCore::scheduleTraceText() const
{
    return mScheduleTraceMsgs.read();
}

void ZPBufferedLoggerCore::setScheduleTraceText(const QString &text)
{
    mScheduleTraceMsgs.write(text);
}
