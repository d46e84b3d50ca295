#pragma once

#include "common/logging/ZPLoggerSupport.h"

#include <QString>
#include <QStringList>

// The unbuffered writers behind ZPLogger and its twin ClientZPLogger; the flavour they give it
// says which rules apply:
// - Main (engine and monitor): bare messages, rewritten; the monitor trace and the interactive
//   session log are emptied past 512,000 bytes.
// - Windowed: typed, dated messages, no rewriting, no size check, longer error-report tails.
// - Twin: every trace line without a line feed, no size check, and the typed writer writes
//   only to the configured archive log ("ArchiveHelperLogFilePath").
class ZPLoggerCore {
public:
    static constexpr qint64 kClearThreshold = 512001;
    static constexpr qsizetype kTailLength = 13312;
    static constexpr qsizetype kWindowedTailLength = 20480;

    explicit ZPLoggerCore(ZPLoggerSupport::Flavour flavour, ZPLoggerSupport::NameMapping names = {});

    // The message type words by type number: "Information", "Success", "Error", "Warning".
    static const QStringList &messageStrings();

    // True when the line was handed to the file.
    bool logMsg(const QString &message, int type, const QString &filePath) const;
    void logInteractiveTrace(const QString &message) const;
    void logDaemonTrace(const QString &message) const;
    void logAppInterfaceTrace(const QString &message) const;
    void logMonitorTrace(const QString &message) const;
    void logDaemonSession(const QString &message) const;
    void logZephaneSession(const QString &message) const;
    bool writeSessionLog(const QString &text, const QString &filePath) const;
    void clearLogs(const QString &filePath) const;
    void insertCDPSessionLogFile(const QString &sessionFile, const QString &dayFile) const;
    static QString constructSessionFileNameforOperarion(int code);
    void clearErrorLogForScheduledBackup() const;
    void writeErrorMessageForScheduledBackup(const QString &message) const;
    QString getErrorLogContentForScheduledBackup() const;
    QString getUTT8StringFromFile(const QString &filePath) const;

private:
    enum class Trace { Interactive, Daemon, AppInterface, Monitor };
    void trace(Trace kind, const QString &message) const;
    QString rewrite(QString line) const;
    bool write(const QString &filePath, const QString &text) const;

    const ZPLoggerSupport::Flavour mFlavour;
    const ZPLoggerSupport::NameMapping mNames;
};
