#pragma once

#include <QDialog>

#include <memory>

class MonitorAlerts;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThreadPool;

// The error-report form: contact address, phone, ticket and message; the send looks up the public
// address and posts the report on a worker thread, and tells the outcome when it comes back.
class ErrorReportForm : public QDialog {
    Q_OBJECT

public:
    explicit ErrorReportForm(MonitorAlerts *alerts, QWidget *parent = nullptr);
    ~ErrorReportForm() override;

    // Fills the form from the last sign-in; false (with the alert) when there is none.
    bool prepare();
    void sendErrorReport();

    QLineEdit *accountField = nullptr;
    QLineEdit *emailField = nullptr;
    QLineEdit *phoneField = nullptr;
    QLineEdit *ticketField = nullptr;
    QLineEdit *subjectField = nullptr;
    QPlainTextEdit *messageArea = nullptr;
    QProgressBar *spinner = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *helpButton = nullptr;

signals:
    void finished(bool sent);
    // The form's Help button: the web site's page on error reports.
    void helpRequested();

private:
    void outcome(bool sent);

    MonitorAlerts *mAlerts;
    std::unique_ptr<QThreadPool> mPool;
};
