#include "logging/ClientZPLogger.h"

#include "logging/ZPLogger.h"
#include "logging/ZPLoggerCore.h"

namespace {
const ZPLoggerCore &core()
{
    static const ZPLoggerCore twin(ZPLoggerSupport::Flavour::Twin);
    return twin;
}
} // namespace

const QStringList &ClientZPLogger::messageStrings()
{
    return ZPLogger::messageStrings();
}

QString ClientZPLogger::mappedUserName()
{
    return QStringLiteral("");
}

QString ClientZPLogger::actualUserName()
{
    return QStringLiteral("");
}

void ClientZPLogger::logMsg(const QString &message, int type, const QString &filePath)
{
    core().logMsg(message, type, filePath);
}

void ClientZPLogger::logInteractiveTrace(const QString &message)
{
    core().logInteractiveTrace(message);
}

void ClientZPLogger::logDaemonTrace(const QString &message)
{
    core().logDaemonTrace(message);
}

void ClientZPLogger::logAppInterfaceTrace(const QString &message)
{
    core().logAppInterfaceTrace(message);
}

void ClientZPLogger::logMonitorTrace(const QString &message)
{
    core().logMonitorTrace(message);
}

void ClientZPLogger::logDaemonSession(const QString &message)
{
    core().logDaemonSession(message);
}

void ClientZPLogger::logZephaneSession(const QString &message)
{
    core().logZephaneSession(message);
}

void ClientZPLogger::writeSessionLog(const QString &text, const QString &filePath)
{
    core().writeSessionLog(text, filePath);
}

void ClientZPLogger::insertCDPSessionLogFile(const QString &sessionFile, const QString &dayFile)
{
    core().insertCDPSessionLogFile(sessionFile, dayFile);
}

QString ClientZPLogger::constructSessionFileNameforOperarion(int code)
{
    return ZPLoggerCore::constructSessionFileNameforOperarion(code);
}

void ClientZPLogger::clearErrorLogForScheduledBackup()
{
    core().clearErrorLogForScheduledBackup();
}

void ClientZPLogger::writeErrorMessageForScheduledBackup(const QString &message)
{
    core().writeErrorMessageForScheduledBackup(message);
}

QString ClientZPLogger::getErrorLogContentForScheduledBackup()
{
    return core().getErrorLogContentForScheduledBackup();
}

QString ClientZPLogger::getUTT8StringFromFile(const QString &filePath)
{
    return core().getUTT8StringFromFile(filePath);
}
