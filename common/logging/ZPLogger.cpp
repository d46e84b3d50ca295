#include "logging/ZPLogger.h"

#include "logging/ZPLoggerCore.h"

namespace {
// The flavour follows the running application, asked on every call like the file paths.
ZPLoggerCore core()
{
    return ZPLoggerCore(ZPLoggerSupport::flavourOfApplication());
}
} // namespace

const QStringList &ZPLogger::messageStrings()
{
    static const QStringList words = {QStringLiteral("Information"), QStringLiteral("Success"),
                                      QStringLiteral("Error"), QStringLiteral("Warning")};
    return words;
}

QString ZPLogger::mappedUserName()
{
    return QStringLiteral("");
}

QString ZPLogger::actualUserName()
{
    return QStringLiteral("");
}

void ZPLogger::logMsg(const QString &message, int type, const QString &filePath)
{
    core().logMsg(message, type, filePath);
}

void ZPLogger::logInteractiveTrace(const QString &message)
{
    core().logInteractiveTrace(message);
}

void ZPLogger::logDaemonTrace(const QString &message)
{
    core().logDaemonTrace(message);
}

void ZPLogger::logAppInterfaceTrace(const QString &message)
{
    core().logAppInterfaceTrace(message);
}

void ZPLogger::logMonitorTrace(const QString &message)
{
    core().logMonitorTrace(message);
}

void ZPLogger::logDaemonSession(const QString &message)
{
    core().logDaemonSession(message);
}

void ZPLogger::logZephaneSession(const QString &message)
{
    core().logZephaneSession(message);
}

void ZPLogger::writeSessionLog(const QString &text, const QString &filePath)
{
    core().writeSessionLog(text, filePath);
}

void ZPLogger::clearLogs(const QString &filePath)
{
    core().clearLogs(filePath);
}

void ZPLogger::insertCDPSessionLogFile(const QString &sessionFile, const QString &dayFile)
{
    core().insertCDPSessionLogFile(sessionFile, dayFile);
}

QString ZPLogger::constructSessionFileNameforOperarion(int code)
{
    return ZPLoggerCore::constructSessionFileNameforOperarion(code);
}

void ZPLogger::clearErrorLogForScheduledBackup()
{
    core().clearErrorLogForScheduledBackup();
}

void ZPLogger::writeErrorMessageForScheduledBackup(const QString &message)
{
    core().writeErrorMessageForScheduledBackup(message);
}

QString ZPLogger::getErrorLogContentForScheduledBackup()
{
    return core().getErrorLogContentForScheduledBackup();
}

QString ZPLogger::getUTT8StringFromFile(const QString &filePath)
{
    return core().getUTT8StringFromFile(filePath);
}
