#pragma once

#include <QDialog>
#include <QVariantMap>

#include <functional>

class MonitorAlerts;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class VurivevAzoveriController;

// What the backup-failure window takes from the monitor.
struct BackupFailureWindowHost {
    MonitorAlerts *alerts = nullptr;
    // The failure-count file of an account (its "ViewScheduleDetails" asks for the schedules).
    std::function<QString(const QString &account)> recordPath;
    // Whether the profile's schedule list holds an item of the account.
    std::function<bool(const QString &account)> hasSchedule;
    // Shows the schedules the record asks for, as the monitor's periodic check does.
    std::function<void()> openMonitor;
    // Hands the user's error report to the engine, which adds its own logs and sends it.
    std::function<void(const QVariantMap &request)> sendErrorReport;
};

// The engine's reminder that an account has no backup scheduled, shown by the profile's monitor
// (the root engine has no display): the message, a link to the schedules, a link to the error
// report, and the error-report window that link opens.
class BackupFailureWindow : public QDialog {
    Q_OBJECT
public:
    explicit BackupFailureWindow(BackupFailureWindowHost host, QWidget *parent = nullptr);

    // Shows the window for the engine's reminders the controller passes on.
    void follow(VurivevAzoveriController *controller);
    // Fills the window from the reminder's details and brings it to the front.
    void displayNoScheduledJobsAlert(const QVariantMap &details);
    QString backupFailedUserName() const { return mBackupFailedUserName; }

    // The window's controls.
    void closeErrorMsgWindow();
    void resetBackupFailureCount() {}
    void viewLogFromFailurMessage() {}
    void viewScheduleDetails();
    void sendErorReportFromFailurMessage();
    // The error-report window's send button.
    void sendErrorReport();

    QLabel *backupMsgTextField = nullptr;
    QLabel *backupFailureReasonTextField = nullptr;
    QPushButton *viewLogButton = nullptr;
    QPushButton *clickHereButton = nullptr;
    QPushButton *sendErrorReportButton = nullptr;
    QPushButton *closeButton = nullptr;

    QDialog *sendErrReportWindow = nullptr;
    QLineEdit *zephaneUserNameField = nullptr;
    QLineEdit *userEmailIdField = nullptr;
    QLineEdit *userContactNumberField = nullptr;
    QLineEdit *troubleTicketNumberField = nullptr;
    QLineEdit *subjectField = nullptr;
    QLabel *sendErrorUserName = nullptr;
    QPlainTextEdit *messageTextArea = nullptr;
    QProgressBar *sendErrorProgressIndicator = nullptr;
    QPushButton *sendButton = nullptr;

private:
    void buildErrorReportWindow();
    void alert(const QString &text) const;

    BackupFailureWindowHost mHost;
    QString mBackupFailedUserName;
};
