#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>

// The "Progress" messages a job of the older path sends its windowed applications and the
// "InProgressLog" data its monitors get, with their data by State.
class LegacyJobProgressMessages {
public:
    LegacyJobProgressMessages() = delete;

    // {"type": "Progress", "operation", "State", "UserName", "data"}; data "" unless given.
    static QVariantMap message(const QString &operation, const QString &state, const QString &user,
                               const QVariant &data = QString());

    struct BackupCounts {
        quint64 totalBackedUpSize = 0;
        qint32 considered = 0;
        qint32 alreadyPresent = 0; // incremental successes plus the dedup sync count
        qint32 backedUp = 0;
        qint32 failed = 0;
        QString startTime;
        QString profile;
        bool remoteStart = false;
        bool backupSetChanged = false;
    };
    // "Success", "FailWithError" (with the error text) and "Cancel" data of a backup.
    static QVariantMap backupEndData(const BackupCounts &counts, const QString &errorText = QString());
    // "FailWithOverQuota" data of a backup.
    static QVariantMap backupOverQuotaData(const QString &errorText, const QString &profile, bool remoteStart,
                                           bool backupSetChanged, bool timerBackup);

    struct RestoreCounts {
        quint64 restoreSize = 0;
        qint32 alreadyPresent = 0;
        qint32 restored = 0;
        qint32 failed = 0;
        qint32 considered = 0;
        QString startTime;
        QString profile;
        bool remoteStart = false;
        bool dedupTrashRestore = false;
    };
    // "Success", "Cancel" and (with an error text, which adds the considered count) "FailWithError".
    static QVariantMap restoreEndData(const RestoreCounts &counts, const QString &errorText = QString());

    // "InProgressLog" data: the session log's date part, the duration when a start time is known.
    struct LogNotice {
        QString opType;
        QString status;
        qint32 totalFileCount = 0;
        QString sessionLogPath;
        QString startTime;
        QString endTime;
        QString user;
        bool restore = false;
    };
    static QVariantMap inProgressLogData(const LogNotice &notice);
    // "MM-dd-yyyy" of a session log named "MM-dd-yyyy-HH-mm-ss".
    static QString logfileDate(const QString &sessionLogPath);

    // At most one "InProgress" per 0.25 s: a record inside the window is not sent and does not
    // move the window.
    class InProgressPacing {
    public:
        explicit InProgressPacing(std::function<QDateTime()> now = {}) : mNow(std::move(now)) {}
        bool shouldSend();

    private:
        std::function<QDateTime()> mNow;
        QDateTime mLastSent;
    };
};
