#include "common/logging/ZPLoggerCore.h"

#include "common/logging/LogFileWriter.h"
#include "common/logging/LogLine.h"
#include "common/platform/StandardPath.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <stdio.h>

using Flavour = ZPLoggerSupport::Flavour;

namespace {
QString configured(const QString &key, bool standardised = false)
{
    return ZPLoggerSupport::configuredPath(key, standardised);
}

const QString kErrorLogKey = QStringLiteral("ErrorLogOfSchedulerFilePath");
// Qt's spelling of the session-log file names' date ("LL-d-yyyy-H-m-s").
const QString kSessionFilePattern = QStringLiteral("MM-d-yyyy-H-m-s");
} // namespace

ZPLoggerCore::ZPLoggerCore(Flavour flavour, ZPLoggerSupport::NameMapping names)
    : mFlavour(flavour), mNames(std::move(names))
{
}

const QStringList &ZPLoggerCore::messageStrings()
{
    static const QStringList words = {QStringLiteral("Information"), QStringLiteral("Success"),
                                      QStringLiteral("Error"), QStringLiteral("Warning")};
    return words;
}

QString ZPLoggerCore::rewrite(QString line) const
{
    line = ZPLoggerSupport::nameStep(std::move(line), mNames.mapped, mNames.actual);
    return ZPLoggerSupport::productStep(std::move(line));
}

bool ZPLoggerCore::write(const QString &filePath, const QString &text) const
{
    return writeToFile(filePath, text);
}

bool ZPLoggerCore::logMsg(const QString &message, int type, const QString &filePath) const
{
    switch (mFlavour) {
    case Flavour::Main:
        if (message.isNull())
            return false;
        return write(filePath, rewrite(message + QStringLiteral("\n")));
    case Flavour::Windowed: {
        if (message.isNull())
            return false;
        const QStringList &words = messageStrings();
        const QString word = type >= 0 && type < words.size() ? words.at(type) : QString::number(type);
        return write(filePath, word + QStringLiteral(" : ") +
                                   ZPLoggerSupport::currentDate(ZPLoggerSupport::DatePattern::Unbuffered) +
                                   QStringLiteral(" : ") + message + QStringLiteral(" \n"));
    }
    case Flavour::Twin: {
        const QString line =
            rewrite((message.isNull() ? QStringLiteral("(null)") : message) + QStringLiteral("\n"));
        // Its one caller passes the looked-up "ArchiveHelperLogFilePath"; only the configured
        // archive log is written. Without an entry the bare key would name a file in whatever
        // folder the engine runs in, so that line is dropped.
        const QString archiveLog = configured(QStringLiteral("ArchiveHelperLogFilePath"));
        if (archiveLog.isEmpty() || filePath != archiveLog)
            return false;
        return write(filePath, line);
    }
    }
    return false;
}

void ZPLoggerCore::trace(Trace kind, const QString &message) const
{
    const bool windowed = mFlavour == Flavour::Windowed;
    QString file;
    switch (kind) {
    case Trace::Interactive:
        file = configured(QStringLiteral("InteractiveTraceFilePath"), windowed);
        break;
    case Trace::Daemon:
        file = configured(QStringLiteral("DaemonTraceFilePath"));
        break;
    case Trace::AppInterface:
        file = configured(QStringLiteral("AppInterfaceTraceFilePath"), mFlavour != Flavour::Twin);
        break;
    case Trace::Monitor:
        file = configured(QStringLiteral("MonitorTraceFilePath"));
        break;
    }
    const bool monitorLine = kind == Trace::Monitor && mFlavour == Flavour::Main;
    if (!message.isNull()) {
        QString line = ZPLoggerSupport::currentDate(ZPLoggerSupport::DatePattern::Unbuffered) +
                       QStringLiteral(" : ") + LogLine::bounded(message) +
                       (monitorLine ? QStringLiteral(" \n") : QStringLiteral(" "));
        if (!windowed)
            line = rewrite(std::move(line));
        else if (kind == Trace::Monitor)
            line.replace(QStringLiteral("::zephane"), QStringLiteral("::quarvel"), Qt::CaseInsensitive);
        write(file, line);
    }
    if (monitorLine)
        clearLogs(file);
}

void ZPLoggerCore::logInteractiveTrace(const QString &message) const
{
    trace(Trace::Interactive, message);
}

void ZPLoggerCore::logDaemonTrace(const QString &message) const
{
    trace(Trace::Daemon, message);
}

void ZPLoggerCore::logAppInterfaceTrace(const QString &message) const
{
    trace(Trace::AppInterface, message);
}

void ZPLoggerCore::logMonitorTrace(const QString &message) const
{
    trace(Trace::Monitor, message);
}

void ZPLoggerCore::logDaemonSession(const QString &message) const
{
    if (message.isNull())
        return;
    logMsg(message, 0, configured(QStringLiteral("ScheduledBackupLog")));
}

void ZPLoggerCore::logZephaneSession(const QString &message) const
{
    const QString file = configured(QStringLiteral("InteractiveSessionLog"));
    if (!message.isNull())
        logMsg(message, 0, file);
    if (mFlavour == Flavour::Main)
        clearLogs(file);
}

bool ZPLoggerCore::writeSessionLog(const QString &text, const QString &filePath) const
{
    return logMsg(text, 0, filePath);
}

void ZPLoggerCore::clearLogs(const QString &path) const
{
    if (mFlavour != Flavour::Main || path.isEmpty())
        return;
    const QString filePath = StandardPath::expandTilde(path);
    if (ZPLoggerSupport::isSymbolicLink(filePath)) {
        ZPLoggerSupport::warnSymbolicLink(filePath);
        return;
    }
    if (ZPLoggerSupport::fileSize(filePath) >= kClearThreshold)
        writeToFile(filePath, QStringLiteral(""), WriteMode::Replace);
}

void ZPLoggerCore::insertCDPSessionLogFile(const QString &sessionFile, const QString &dayFile) const
{
    if (mFlavour == Flavour::Windowed)
        return;
    const QString session = StandardPath::expandTilde(sessionFile);
    const QString day = StandardPath::expandTilde(dayFile);
    if (ZPLoggerSupport::isSymbolicLink(session)) {
        ZPLoggerSupport::warnSymbolicLink(session);
        return;
    }
    QByteArray bytes;
    const ZPLoggerSupport::ReadResult read = ZPLoggerSupport::readWholeFile(day, &bytes);
    if (read != ZPLoggerSupport::ReadResult::Missing) {
        const QString text =
            read == ZPLoggerSupport::ReadResult::Read ? ZPLoggerSupport::decodeUtf8(bytes) : QString();
        // The day file is replaced only once its text is safely behind the session's lines.
        if (text.isNull()) {
            qWarning("Day log %s cannot be read as UTF-8 text; kept, and %s left beside it", qPrintable(day),
                     qPrintable(session));
            return;
        }
        if (!writeSessionLog(text, session)) {
            qWarning("Could not add day log %s to %s; both kept", qPrintable(day), qPrintable(session));
            return;
        }
    }
    // rename() puts the session file in the day file's place in one step (delete, then move).
    ::rename(QFile::encodeName(session).constData(), QFile::encodeName(day).constData());
}

QString ZPLoggerCore::constructSessionFileNameforOperarion(int code)
{
    static const char *const kWords[] = {
        "Backup",   "Restore",     "Schedule", "Delete",         "Automatic_Sync",   "Sync",
        "Put_Back", "Empty_Trash", "Rename",   "Delete_Forever", "Continuous_Backup"};
    if (code < 1 || code > static_cast<int>(std::size(kWords)))
        return QStringLiteral("");
    return QString::fromLatin1(kWords[code - 1]) +
           QLocale::c().toString(QDateTime::currentDateTime(), kSessionFilePattern);
}

void ZPLoggerCore::clearErrorLogForScheduledBackup() const
{
    QFile::remove(configured(kErrorLogKey));
}

void ZPLoggerCore::writeErrorMessageForScheduledBackup(const QString &message) const
{
    logMsg(message, 2, configured(kErrorLogKey));
}

QString ZPLoggerCore::getErrorLogContentForScheduledBackup() const
{
    return getUTT8StringFromFile(configured(kErrorLogKey));
}

QString ZPLoggerCore::getUTT8StringFromFile(const QString &filePath) const
{
    QByteArray bytes;
    if (ZPLoggerSupport::readWholeFile(StandardPath::expandTilde(filePath), &bytes) !=
        ZPLoggerSupport::ReadResult::Read)
        return QStringLiteral("");
    const QString text = ZPLoggerSupport::decodeUtf8(bytes);
    if (text.isNull())
        return QStringLiteral("");
    const qsizetype tail = mFlavour == Flavour::Windowed ? kWindowedTailLength : kTailLength;
    return text.size() > tail ? text.right(tail) : text;
}
