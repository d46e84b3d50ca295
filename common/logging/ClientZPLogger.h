#pragma once

#include "logging/ZPLoggerSupport.h"

#include <QString>
#include <QStringList>

// The zip-archive helper's own unbuffered writers: ZPLogger's class methods, writing through
// CwriteToFile, without size checks, and with every trace line left open (no line feed).
class ClientZPLogger {
public:
    ClientZPLogger() = delete;

    // The same words as ZPLogger's.
    static const QStringList &messageStrings();
    static QString mappedUserName();
    static QString actualUserName();

    // Writes only when the file argument is "ArchiveHelperLogFilePath" itself.
    static void logMsg(const QString &message, int type, const QString &filePath);
    template <typename... Args>
    static void logInfoToFile(const QString &filePath, const QString &format, const Args &...args)
    {
        logMsg(ZPLoggerSupport::stringWithFormat(format, {ZPLoggerSupport::formatArgument(args)...}), 0,
               filePath);
    }
    template <typename... Args>
    static void logSuccessToFile(const QString &filePath, const QString &format, const Args &...args)
    {
        logMsg(ZPLoggerSupport::stringWithFormat(format, {ZPLoggerSupport::formatArgument(args)...}), 1,
               filePath);
    }
    template <typename... Args>
    static void logErrorToFile(const QString &filePath, const QString &format, const Args &...args)
    {
        logMsg(ZPLoggerSupport::stringWithFormat(format, {ZPLoggerSupport::formatArgument(args)...}), 2,
               filePath);
    }
    template <typename... Args>
    static void logWarningToFile(const QString &filePath, const QString &format, const Args &...args)
    {
        logMsg(ZPLoggerSupport::stringWithFormat(format, {ZPLoggerSupport::formatArgument(args)...}), 3,
               filePath);
    }

    static void logInteractiveTrace(const QString &message);
    static void logDaemonTrace(const QString &message);
    static void logAppInterfaceTrace(const QString &message);
    static void logMonitorTrace(const QString &message);
    static void logDaemonSession(const QString &message);
    static void logZephaneSession(const QString &message);
    static void writeSessionLog(const QString &text, const QString &filePath);
    // Keeps the day file unless the session file really received its text.
    static void insertCDPSessionLogFile(const QString &sessionFile, const QString &dayFile);
    static QString constructSessionFileNameforOperarion(int code);

    static void clearErrorLogForScheduledBackup();
    static void writeErrorMessageForScheduledBackup(const QString &message);
    static QString getErrorLogContentForScheduledBackup();
    static QString getUTT8StringFromFile(const QString &filePath);
};
