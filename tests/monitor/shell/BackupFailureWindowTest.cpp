// The engine's reminder that an account has no backup scheduled, as the monitor shows it: the
// backup-failure window, its schedules link and its error report, which goes back to the engine.
#include "tests/monitor/shell/MonitorTestSupport.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "monitor/notices/BackupFailureWindow.h"
#include "common/platform/StringFormat.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace monitortest;

namespace {

class FailureWindowTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        startBound();
        if (HasFatalFailure())
            return;
        BackupFailureWindowHost host;
        host.alerts = &alerts;
        host.recordPath = [this](const QString &account) { return recordPath(account); };
        host.hasSchedule = [this](const QString &account) { return account == kAccount && scheduled; };
        host.openMonitor = [this] { controller->displayScheduleDetails(); };
        host.sendErrorReport = [this](const QVariantMap &request) {
            controller->sendData({{"type", "SendFailureErrorReport"}, {"data", request}}, 1);
        };
        window = std::make_unique<BackupFailureWindow>(host);
        window->follow(controller.get());
    }
    void TearDown() override
    {
        window.reset();
        MonitorFixture::TearDown();
    }
    QString recordPath(const QString &account) const
    {
        return StandardPath::standardize(StringFormat::format(
            controller->pathForApplicationFile(MonitorFile::BackupFailCountFilePath), {account}));
    }
    // The engine's reminder over the link.
    void remind()
    {
        peer.sendMessage({{"type", "ShowDesktopNotification"},
                          {"data", QVariantMap{{"ErrorMessage", "\nUser: 'alice'\n\nYou have not scheduled any backup jobs."},
                                               {"Title", "Quarvel Username : alice"},
                                               {"BackupFailedUserName", kAccount}}}});
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return window->isVisible(); }));
    }

    bool scheduled = true;
    std::unique_ptr<BackupFailureWindow> window;
};

} // namespace

TEST_F(FailureWindowTest, TheRemindersWindowOpensTheSchedulesAndCloses)
{
    remind();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window->backupFailedUserName(), kAccount);
    EXPECT_EQ(window->windowTitle(), "Quarvel Username : alice");
    EXPECT_TRUE(window->backupMsgTextField->text().contains("You have not scheduled any backup jobs."));

    QDir().mkpath(QFileInfo(recordPath(kAccount)).path());
    scheduled = false;
    QTest::mouseClick(window->clickHereButton, Qt::LeftButton);
    EXPECT_EQ(scheduler.shows, 0) << "no schedule of the account: nothing to show";
    EXPECT_FALSE(QFileInfo::exists(recordPath(kAccount)));

    scheduled = true;
    QTest::mouseClick(window->clickHereButton, Qt::LeftButton);
    EXPECT_EQ(scheduler.shows, 1);
    EXPECT_FALSE(PropertyList::readDictionary(recordPath(kAccount)).value("ViewScheduleDetails").toBool())
        << "the schedules were shown, so the ask is cleared";

    QTest::mouseClick(window->closeButton, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FailureWindowTest, TheErrorReportChecksItsFieldsAndGoesToTheEngine)
{
    remind();
    ASSERT_FALSE(HasFatalFailure());
    QTest::mouseClick(window->sendErrorReportButton, Qt::LeftButton);
    ASSERT_TRUE(window->sendErrReportWindow->isVisible());
    EXPECT_EQ(window->zephaneUserNameField->text(), kAccount);
    EXPECT_EQ(window->subjectField->text(), "Quarvel user feedback");
    EXPECT_EQ(window->sendErrorUserName->text(), "Quarvel Username:");

    struct Case {
        const char *email;
        const char *message;
        const char *alert;
    };
    for (const Case &c : {Case{"", "help", "Enter an email address "}, Case{"not an address", "help", "Provide a valid email address"},
                          Case{"alice@example.com", "  \n ", "Enter your feedback/query."}}) {
        SCOPED_TRACE(c.alert);
        window->userEmailIdField->setText(QString::fromUtf8(c.email));
        window->messageTextArea->setPlainText(QString::fromUtf8(c.message));
        QTest::mouseClick(window->sendButton, Qt::LeftButton);
        ASSERT_FALSE(alerts.questions.isEmpty());
        EXPECT_EQ(alerts.questions.last(), QString::fromUtf8(c.alert));
    }
    settle();
    EXPECT_TRUE(peer.framesOfType("SendFailureErrorReport").isEmpty());

    window->userEmailIdField->setText("alice@example.com");
    window->userContactNumberField->setText("555-0100");
    window->messageTextArea->setPlainText("Backups stopped.");
    QTest::mouseClick(window->sendButton, Qt::LeftButton);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !peer.framesOfType("SendFailureErrorReport").isEmpty(); }));
    const QVariantMap sent = peer.framesOfType("SendFailureErrorReport").first().value("data").toMap();
    EXPECT_EQ(sent.value("UserName").toString(), kAccount);
    EXPECT_EQ(sent.value("Email").toString(), "alice@example.com");
    EXPECT_EQ(sent.value("Phone").toString(), "555-0100");
    EXPECT_EQ(sent.value("Subject").toString(), "Quarvel user feedback");
    EXPECT_EQ(sent.value("Message").toString(), "Backups stopped.");
    EXPECT_FALSE(window->sendErrReportWindow->isVisible());
}
