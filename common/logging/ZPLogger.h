#pragma once

#include "common/logging/ZPLoggerCore.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QString>
#include <QStringList>

// Unbuffered log writers, used through class methods: every call writes its line at once. One
// implementation serves ZPLogger and its twin ClientZPLogger; `Flavoured::flavour()` names the
// rules the core applies.
template <typename Flavoured> class ZPUnbufferedLogger {
public:
    ZPUnbufferedLogger() = delete;

    // The message type words by type number: "Information", "Success", "Error", "Warning".
    static const QStringList &messageStrings() { return ZPLoggerCore::messageStrings(); }
    static QString mappedUserName() { return QStringLiteral(""); }
    static QString actualUserName() { return QStringLiteral(""); }

    static void logMsg(const QString &message, int type, const QString &filePath)
    {
        core().logMsg(message, type, filePath);
    }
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

    static void logInteractiveTrace(const QString &message) { core().logInteractiveTrace(message); }
    static void logDaemonTrace(const QString &message) { core().logDaemonTrace(message); }
    static void logAppInterfaceTrace(const QString &message) { core().logAppInterfaceTrace(message); }
    static void logMonitorTrace(const QString &message) { core().logMonitorTrace(message); }
    static void logDaemonSession(const QString &message) { core().logDaemonSession(message); }
    static void logZephaneSession(const QString &message) { core().logZephaneSession(message); }
    static void writeSessionLog(const QString &text, const QString &filePath)
    {
        core().writeSessionLog(text, filePath);
    }
    static void clearLogs(const QString &filePath) { core().clearLogs(filePath); }
    // Puts the session file's lines in front of the day file's and the result in the day file's
    // place. A day file that exists but cannot be read is kept, and so is the session file.
    static void insertCDPSessionLogFile(const QString &sessionFile, const QString &dayFile)
    {
        core().insertCDPSessionLogFile(sessionFile, dayFile);
    }
    static QString constructSessionFileNameforOperarion(int code)
    {
        return ZPLoggerCore::constructSessionFileNameforOperarion(code);
    }

    static void clearErrorLogForScheduledBackup() { core().clearErrorLogForScheduledBackup(); }
    static void writeErrorMessageForScheduledBackup(const QString &message)
    {
        core().writeErrorMessageForScheduledBackup(message);
    }
    static QString getErrorLogContentForScheduledBackup()
    {
        return core().getErrorLogContentForScheduledBackup();
    }
    static QString getUTT8StringFromFile(const QString &filePath)
    {
        return core().getUTT8StringFromFile(filePath);
    }

private:
    // Made on every call, since the flavour may follow the running application like the paths.
    static ZPLoggerCore core()
    {
        return ZPLoggerCore(Flavoured::flavour(), {mappedUserName(), actualUserName()});
    }
};

// The engine and the monitor write bare messages; the windowed application writes the type
// word, the date and the message.
class ZPLogger : public ZPUnbufferedLogger<ZPLogger> {
public:
    static ZPLoggerSupport::Flavour flavour() { return ZPLoggerSupport::flavourOfApplication(); }
};
