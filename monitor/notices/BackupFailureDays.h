#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// What the failure-days notice takes from the monitor.
struct FailureDaysHost {
    std::function<QDateTime()> now; // empty: the current time
    std::function<QString()> account;
    QString profile; // the console user the monitor signed in on
    // Empty: whether the profile's schedule file holds an online item of the account.
    std::function<bool(const QString &account)> hasSchedule;
    // Whether a scheduled backup of "<account>: <profile>" runs now.
    std::function<bool(const QString &owner)> isScheduleRunning;
    // The desktop-notification details of the account (its "ErrorMessage" is replaced).
    std::function<QVariantMap(const QString &account)> details;
    std::function<void(const QVariantMap &details)> show;
    int delayMs = 15000; // from the start to the check
};

// Once per start, 15 s after it: tells the user that backups have been failing for days. With an
// online schedule for the account the notice comes from 7 days on (the threshold plays no part);
// without one from the account's own threshold of days, and never under a whole day.
class BackupFailureDays : public QObject {
    Q_OBJECT
public:
    explicit BackupFailureDays(FailureDaysHost host, QObject *parent = nullptr);

    // Schedules the one check of this start.
    void start();
    // The check; true when a notice was shown.
    bool checkForBackupFailedDays();

    // The notice's text, or nothing (the rules, apart from the files).
    static std::optional<QString> noticeText(qint64 days, qint64 threshold, bool scheduled, bool cancelled,
                                             const QString &account);
    static bool isScheduledAt(qint64 days) { return days >= 7; }

private:
    bool hasSchedule(const QString &account) const;

    FailureDaysHost mHost;
    bool mStarted = false;
};
