#include "monitor/scheduler/ErrorReportForm.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/MonitorErrorReport.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

ErrorReportForm::ErrorReportForm(MonitorAlerts *alerts, QWidget *parent)
    : QDialog(parent), mAlerts(alerts), mPool(std::make_unique<QThreadPool>())
{
    setObjectName(QStringLiteral("sendErrorReportWindow"));
    setWindowTitle(SchedulerFilePaths::applicationName());
    const QString name = SchedulerFilePaths::applicationName();
    auto *form = new QFormLayout;
    auto field = [&](const char *object, const QString &label) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(object));
        form->addRow(label, edit);
        return edit;
    };
    accountField = field("zephaneUserNameField", tr("%1 username").arg(name));
    accountField->setReadOnly(true);
    emailField = field("userEmailIdField", tr("Email address"));
    phoneField = field("userContactNumberField", tr("Contact number"));
    ticketField = field("troubleTicketNumberField", tr("Trouble ticket number"));
    subjectField = field("subjectField", tr("Subject"));
    subjectField->setReadOnly(true);
    messageArea = new QPlainTextEdit(this);
    messageArea->setObjectName(QStringLiteral("messageTextArea"));
    form->addRow(tr("Message"), messageArea);
    spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("sendErrorProgressIndicator"));
    spinner->setRange(0, 0);
    sendButton = new QPushButton(tr("Send"), this);
    sendButton->setObjectName(QStringLiteral("mSendErrorReportBtn"));
    connect(sendButton, &QPushButton::clicked, this, &ErrorReportForm::sendErrorReport);
    helpButton = new QPushButton(tr("Help"), this);
    helpButton->setObjectName(QStringLiteral("onlineHelpButton"));
    helpButton->setToolTip(tr("Online Help"));
    connect(helpButton, &QPushButton::clicked, this, &ErrorReportForm::helpRequested);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(spinner);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(helpButton);
    buttons->addStretch();
    buttons->addWidget(sendButton);
    layout->addLayout(buttons);
    resize(480, 420);
}

ErrorReportForm::~ErrorReportForm()
{
    mPool->waitForDone();
}

bool ErrorReportForm::prepare()
{
    sendButton->setEnabled(true);
    if (isVisible())
        return true;
    ZPLogger::logMonitorTrace(QStringLiteral("Start of showErrorReport: In SchedulerController"));
    const QString signIn =
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath);
    if (!QFile::exists(signIn)) {
        if (mAlerts)
            mAlerts->displayWindowWithAlertMsg(
                tr("Please login to %1 to send the error report").arg(SchedulerFilePaths::applicationName()));
        return false;
    }
    const QVariantMap details = PropertyList::readDictionary(signIn);
    ZPLogger::logMonitorTrace(MonitorErrorReport::architectureLine(details));
    accountField->setText(details.value(QStringLiteral("QuarvelUsername")).toString());
    emailField->clear();
    phoneField->clear();
    ticketField->clear();
    subjectField->setText(tr("%1 user feedback").arg(SchedulerFilePaths::applicationName()));
    messageArea->clear();
    spinner->hide();
    ZPLogger::logMonitorTrace(QStringLiteral("Exit of showErrorReport: In SchedulerController"));
    return true;
}

void ErrorReportForm::sendErrorReport()
{
    ZPLogger::logMonitorTrace(QStringLiteral("Start of sendErrorReport: In SchedulerController"));
    const QString email = emailField->text();
    if (!ZPUtility::isEmailID(email)) {
        if (mAlerts)
            mAlerts->displayWindowWithAlertMsg(email.isEmpty() ? tr("Enter an email address ")
                                                               : tr("Provide a valid email address"));
        return;
    }
    // An empty message is refused before the address look-up, which may take a minute.
    if (messageArea->toPlainText().trimmed().isEmpty()) {
        if (mAlerts)
            mAlerts->displayWindowWithAlertMsg(tr("Enter your feedback/query."));
        return;
    }
    sendButton->setEnabled(false);
    spinner->show();
    MonitorErrorReport::Request request;
    request.account = accountField->text();
    request.email = email;
    request.phone = phoneField->text();
    request.ticket = ticketField->text();
    request.message = messageArea->toPlainText();
    mPool->start([this, request]() mutable {
        request.gatewayIp = MonitorErrorReport::lookUpPublicAddress();
        QString why;
        const bool sent =
            MonitorErrorReport::post(MonitorErrorReport::formBody(request, MonitorErrorReport::compose(request)), false,
                                     &why);
        if (!sent)
            ZPLogger::logMonitorTrace(QStringLiteral("The error report was not sent: %1").arg(why));
        QMetaObject::invokeMethod(this, [this, sent] { outcome(sent); }, Qt::QueuedConnection);
    });
    ZPLogger::logMonitorTrace(QStringLiteral("Exit of sendErrorReport: In SchedulerController"));
}

void ErrorReportForm::outcome(bool sent)
{
    spinner->hide();
    if (mAlerts)
        mAlerts->displayWindowWithAlertMsg(sent ? ZPLocalizedString(QStringLiteral("Report sent successfully"))
                                                : ZPLocalizedString(QStringLiteral(
                                                      "Report couldn't be sent successfully.Try again")));
    if (sent)
        hide();
    else
        sendButton->setEnabled(true);
    emit finished(sent);
}
