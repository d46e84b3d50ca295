#include "monitor/notices/BackupFailureWindow.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A flat button drawn as a link: blue and underlined.
QPushButton *linkButton(const QString &object, const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(object);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: blue; text-decoration: underline; border: none; }"));
    return button;
}

} // namespace

BackupFailureWindow::BackupFailureWindow(BackupFailureWindowHost host, QWidget *parent)
    : QDialog(parent), mHost(std::move(host))
{
    setObjectName(QStringLiteral("backupFailMsgWindow"));
    backupMsgTextField = new QLabel(this);
    backupMsgTextField->setObjectName(QStringLiteral("backupMsgTextField"));
    backupMsgTextField->setWordWrap(true);
    backupFailureReasonTextField = new QLabel(this);
    backupFailureReasonTextField->setObjectName(QStringLiteral("backupFailureReasonTextField"));
    backupFailureReasonTextField->setWordWrap(true);
    viewLogButton = linkButton(QStringLiteral("viewLogButton"), tr("view the logs?"), this);
    clickHereButton = linkButton(QStringLiteral("clickHereButton"), tr("click here"), this);
    sendErrorReportButton = linkButton(QStringLiteral("sendErrorReportButton"), tr("error report"), this);
    closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeErrorMsgWindowButton"));
    connect(viewLogButton, &QPushButton::clicked, this, &BackupFailureWindow::viewLogFromFailurMessage);
    connect(clickHereButton, &QPushButton::clicked, this, &BackupFailureWindow::viewScheduleDetails);
    connect(sendErrorReportButton, &QPushButton::clicked, this, &BackupFailureWindow::sendErorReportFromFailurMessage);
    connect(closeButton, &QPushButton::clicked, this, &BackupFailureWindow::closeErrorMsgWindow);

    auto *links = new QHBoxLayout;
    links->addWidget(viewLogButton);
    links->addWidget(clickHereButton);
    links->addWidget(sendErrorReportButton);
    links->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(backupMsgTextField);
    layout->addWidget(backupFailureReasonTextField);
    layout->addLayout(links);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
    resize(460, 240);
    buildErrorReportWindow();
}

void BackupFailureWindow::buildErrorReportWindow()
{
    sendErrReportWindow = new QDialog(this);
    sendErrReportWindow->setObjectName(QStringLiteral("sendErrReportWindow"));
    sendErrReportWindow->setWindowTitle(ZPUtilityBase::applicationName());
    QPalette palette = sendErrReportWindow->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.97f, 0.99f, 0.99f, 1.0f));
    sendErrReportWindow->setPalette(palette);
    sendErrReportWindow->setAutoFillBackground(true);
    auto *form = new QFormLayout;
    const auto field = [&](const char *object, const QString &label) {
        auto *edit = new QLineEdit(sendErrReportWindow);
        edit->setObjectName(QLatin1String(object));
        form->addRow(label, edit);
        return edit;
    };
    sendErrorUserName = new QLabel(sendErrReportWindow);
    sendErrorUserName->setObjectName(QStringLiteral("sendErrorUserName"));
    zephaneUserNameField = new QLineEdit(sendErrReportWindow);
    zephaneUserNameField->setObjectName(QStringLiteral("zephaneUserNameField"));
    zephaneUserNameField->setReadOnly(true);
    form->addRow(sendErrorUserName, zephaneUserNameField);
    userEmailIdField = field("userEmailIdField", tr("Email address"));
    userContactNumberField = field("userContactNumberField", tr("Contact number"));
    troubleTicketNumberField = field("troubleTicketNumberField", tr("Trouble ticket number"));
    subjectField = field("subjectField", tr("Subject"));
    messageTextArea = new QPlainTextEdit(sendErrReportWindow);
    messageTextArea->setObjectName(QStringLiteral("messageTextArea"));
    form->addRow(tr("Message"), messageTextArea);
    sendErrorProgressIndicator = new QProgressBar(sendErrReportWindow);
    sendErrorProgressIndicator->setObjectName(QStringLiteral("sendErrorProgressIndicator"));
    sendErrorProgressIndicator->setRange(0, 0);
    sendButton = new QPushButton(tr("Send"), sendErrReportWindow);
    sendButton->setObjectName(QStringLiteral("sendErrorReportSendButton"));
    connect(sendButton, &QPushButton::clicked, this, &BackupFailureWindow::sendErrorReport);
    auto *layout = new QVBoxLayout(sendErrReportWindow);
    layout->addLayout(form);
    layout->addWidget(sendErrorProgressIndicator);
    layout->addWidget(sendButton, 0, Qt::AlignRight);
    sendErrReportWindow->resize(480, 420);
}

void BackupFailureWindow::follow(VurivevAzoveriController *controller)
{
    connect(controller, &VurivevAzoveriController::neighbourRequested, this,
            [this](const QString &what, const QVariant &detail) {
                if (what == QLatin1String("displayNoScheduledJobsAlert"))
                    displayNoScheduledJobsAlert(detail.toMap());
            });
}

void BackupFailureWindow::displayNoScheduledJobsAlert(const QVariantMap &details)
{
    mBackupFailedUserName = details.value(QStringLiteral("BackupFailedUserName")).toString();
    const QString title = details.value(QStringLiteral("Title")).toString();
    setWindowTitle(title.isEmpty() ? tr("Quarvel Username : %1").arg(mBackupFailedUserName) : title);
    backupMsgTextField->setText(details.value(QStringLiteral("ErrorMessage")).toString());
    backupFailureReasonTextField->setText(
        tr("If you need help, write to our support team or send us an error report."));
    show();
    raise();
    activateWindow();
}

void BackupFailureWindow::closeErrorMsgWindow()
{
    done(QDialog::Accepted);
}

void BackupFailureWindow::viewScheduleDetails()
{
    const QString account = mBackupFailedUserName;
    const QString path = mHost.recordPath ? mHost.recordPath(account) : QString();
    QVariantMap record = path.isEmpty() ? QVariantMap() : PropertyList::readDictionary(path);
    if (account.isEmpty() || !mHost.hasSchedule || !mHost.hasSchedule(account))
        return;
    if (!record.value(QStringLiteral("ViewScheduleDetails")).toBool()) {
        record.insert(QStringLiteral("ViewScheduleDetails"), true);
        if (path.isEmpty() || !PropertyList::write(path, record))
            ZPLogger::logMonitorTrace(QStringLiteral("The failure record of %1 is not written").arg(account));
    }
    if (mHost.openMonitor)
        mHost.openMonitor();
}

void BackupFailureWindow::sendErorReportFromFailurMessage()
{
    sendErrorProgressIndicator->hide();
    zephaneUserNameField->setText(mBackupFailedUserName);
    userEmailIdField->clear();
    userContactNumberField->clear();
    troubleTicketNumberField->clear();
    messageTextArea->clear();
    subjectField->setText(tr("Quarvel user feedback"));
    sendErrorUserName->setText(tr("Quarvel Username:"));
    sendButton->setEnabled(true);
    sendErrReportWindow->show();
    sendErrReportWindow->raise();
    sendErrReportWindow->activateWindow();
}

void BackupFailureWindow::alert(const QString &text) const
{
    if (mHost.alerts)
        mHost.alerts->ask(ZPUtilityBase::applicationName(), text, tr("OK"), QString(),
                              MonitorAlerts::Harmless::Default);
}

void BackupFailureWindow::sendErrorReport()
{
    const QString email = userEmailIdField->text();
    if (!ZPUtility::isEmailID(email)) {
        alert(email.isEmpty() ? tr("Enter an email address ") : tr("Provide a valid email address"));
        return;
    }
    if (messageTextArea->toPlainText().trimmed().isEmpty()) {
        alert(tr("Enter your feedback/query."));
        return;
    }
    // The engine adds its logs, which only it may read, and sends the report on a thread of its
    // own; a report that does not go comes back as a notice.
    sendErrorProgressIndicator->show();
    sendButton->setEnabled(false);
    if (mHost.sendErrorReport)
        mHost.sendErrorReport({{QStringLiteral("UserName"), zephaneUserNameField->text()},
                               {QStringLiteral("Email"), email},
                               {QStringLiteral("Phone"), userContactNumberField->text()},
                               {QStringLiteral("Ticket"), troubleTicketNumberField->text()},
                               {QStringLiteral("Subject"), subjectField->text()},
                               {QStringLiteral("Message"), messageTextArea->toPlainText()}});
    sendErrorProgressIndicator->hide();
    sendButton->setEnabled(true);
    sendErrReportWindow->hide();
}
