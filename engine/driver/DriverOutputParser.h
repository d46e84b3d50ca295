#pragma once

#include "common/account/AccountType.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>

class DriverState;
class FileTransferData;

// Turns the new output lines of the driver's engines into per-file results, byte and file counts,
// listing records, session-log lines and thinned "Progress" messages: one message per three
// lines (every line at 100 %), at most one send per 0.25 s, and a web-console item at most every
// 5 s. Lines shorter than 76 characters are no records.
class DriverOutputParser {
public:
    struct Hooks {
        // The file was handed to an engine to back up, or is already known to be in sync.
        std::function<bool(const QString &path)> inBackupList;
        std::function<bool(const QString &path)> inSyncList;
        // A line of the daemon session log and the run's session log.
        std::function<void(const QString &line)> sessionLog;
        // A line of the operation's own session log (the session-log controller's), for online jobs.
        std::function<void(const QString &line)> operationMessage;
        // An image backed up by a storage-service online backup gets its thumbnail.
        std::function<void(const QString &path)> thumbnail;
        // A completed file of a backup for the listing (online: the path; local: the record).
        std::function<void(const QVariantMap &record, int engine)> listingRecord;
        // The engine run's byte counts of a line not handed over as a backup file.
        std::function<void(int engine, double transferred, double skipped)> sessionSizes;
        // "Progress" to every monitor, and to the account's own applications when asked.
        std::function<void(const QVariantMap &message, bool toAccountApplications)> sendProgress;
        // The web-console progress item.
        std::function<void(const QVariantMap &item)> remoteProgress;
        // The job stops for a low battery.
        std::function<void(const QString &reason)> cancelBackup;
        // The user's entry of "BatteryStatus.plist" in the application root.
        std::function<QVariantMap()> batteryStatus;
        // A line of the Wi-Fi small-file pass.
        std::function<void(const QString &line)> smallFileLine;
        // The status window's sync strip is refreshed after each output read.
        std::function<void()> displaySyncStatus;
        std::function<QDateTime()> now;
        std::function<quint32(quint32 min, quint32 max)> random;
    };

    DriverOutputParser(DriverState &state, Hooks hooks);

    // `runStarted` is when the run's elapsed-time timer began.
    void parseOutput(const QString &text, int engine, const QDateTime &runStarted, AccountType accountType);

    // The progress of a file of the Wi-Fi small-file path that reached the device: every line is
    // engine one's, a file counts as done once, the bytes done are the synced and backed-up sizes,
    // and the device's own listing records are queued.
    void updateWifdUredodProgress(const QString &text, const QDateTime &runStarted);

    static QString modeText(const QString &trfType, bool restore);
    static constexpr qsizetype kShortestRecord = 76;

private:
    void parseLine(const QString &line, int engine, const QDateTime &runStarted, bool dedupAccount, bool wifi = false);
    void completedFile(const FileTransferData &record, const QString &path, const QString &mode, double size,
                       int engine, bool dedupAccount, bool wifi);
    void completedWifiFile(const FileTransferData &record, const QString &path, const QString &mode, double size);
    // A completed line of the Wi-Fi path counts once, whether or not its file passed.
    void countWifiFile(const QString &mode);
    static QVariantMap localListingEntry(const FileTransferData &record, const QString &path, const QString &mode);
    bool batteryStops();

    DriverState &mState;
    Hooks mHooks;
};
