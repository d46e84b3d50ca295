#pragma once

#include "logging/ZPLoggerSupport.h"

#include <QString>
#include <QStringList>

// Unbuffered log writers, used through class methods: every call writes its line at once.
// The engine and the monitor write bare messages; the windowed application writes the type
// word, the date and the message.
class ZPLogger {
public:
    ZPLogger() = delete;

    // The message type words by type number: "Information", "Success", "Error", "Warning".
    static const QStringList &messageStrings();
    static QString mappedUserName();
    static QString actualUserName();

    static void logMsg(const QString &message, int type, const QString &filePath);
    // "%@" takes any value; the usual numeric conversions follow printf.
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
    static void clearLogs(const QString &filePath);
    // Puts the session file's lines in front of the day file's and the result in the day file's
    // place. A day file that exists but cannot be read is kept, and so is the session file.
    static void insertCDPSessionLogFile(const QString &sessionFile, const QString &dayFile);
    static QString constructSessionFileNameforOperarion(int code);

    static void clearErrorLogForScheduledBackup();
    static void writeErrorMessageForScheduledBackup(const QString &message);
    static QString getErrorLogContentForScheduledBackup();
    static QString getUTT8StringFromFile(const QString &filePath);
};
