#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QuarvelScheduleItem;

// The older job path's alerts about failing scheduled backups and its error report. The engine
// runs as root with no windows of its own: every alert goes to the profile's monitor as a
// desktop-notification message, and the error report is sent from the fields the caller
// gathered (in practice from the monitor's form).
class BackupFailureAlerts {
public:
    struct Settings {
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
        // The failure-count record of an account: read, and written whole (false when it was not).
        // The record of (profile, account): each profile keeps its own.
        std::function<QVariantMap(const QString &, const QString &)> readRecord;
        std::function<bool(const QString &, const QString &, const QVariantMap &)> writeRecord;
        std::function<qint64(const QString &)> threshold;             // alert every T days
        std::function<bool(const QString &)> adminNotifications;
        std::function<bool(const QString &)> accountCancelled;
        std::function<bool()> consoleUserPresent;
        std::function<QVariantMap(const QString &)> notificationDetails;
        // To the monitor of a profile: the message and its tag. Without it no alert can be shown.
        std::function<void(const QString &, const QVariantMap &, int)> sendToMonitor;
        QString scheduleFile;
        // Whose list it is: read with that user's rights.
        QString scheduleProfile;
    };

    explicit BackupFailureAlerts(Settings settings) : mSettings(std::move(settings)) {}

    void writeBackupFailureCountToFile(const QuarvelScheduleItem &item, const QString &text);
    void checkBackupFailurNotification(const QuarvelScheduleItem &item);
    void initializeBackupFailuerWindowDetails(const QuarvelScheduleItem &item, qint64 days, const QString &text);
    void displayNoScheduledJobsAlert(const QString &account, const QString &profile);
    bool isScheduleExistForBackupFailedUser(const QString &account) const;
    QString backupFailedUserName() const { return mBackupFailedUserName; }

private:
    QVariantMap readRecord(const QuarvelScheduleItem &item) const;
    bool writeRecord(const QuarvelScheduleItem &item, const QVariantMap &record) const;
    void send(const QString &profile, const QVariantMap &details, int tag) const;

    Settings mSettings;
    QString mBackupFailedUserName;
};

// The user's feedback with the engine's logs, posted to the maker's feedback script.
class ErrorReport {
public:
    struct Fields {
        QString userName;
        QString email;
        QString phone;
        QString ticket;
        QString subject = QStringLiteral("Quarvel user feedback");
        QString message;
    };
    // The alert text for fields that cannot be sent; empty when they can.
    static QString validationError(const Fields &fields);
    // The report text; `logs` are the nine log sections' texts in their order.
    static QString composeText(const Fields &fields, const QStringList &logs);
    // The nine sections' texts read from the configured logs, each cut to its last 204,800 characters.
    static QStringList engineLogs();
    static QByteArray multipartBody(const QString &text);
    // Posts the report; false (with the trace) when the proxy refuses or the send fails.
    static bool send(const Fields &fields, const QString &text);
};
