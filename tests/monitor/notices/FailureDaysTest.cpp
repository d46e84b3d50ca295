#include "tests/support/TestBundle.h"

#include "monitor/notices/BackupFailureDays.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("alice");

TEST(FailureDaysRules, WhenANoticeIsDue)
{
    const struct {
        qint64 days, threshold;
        bool scheduled, cancelled;
        const char *text; // null: no notice
    } cases[] = {
        {6, 0, true, false, nullptr},
        {6, 2, true, false, nullptr},
        {7, 0, true, false, "The scheduled backup has been unsuccessful for the past 7 day(s) for the account 'alice'."},
        {7, 30, true, false, "The scheduled backup has been unsuccessful for the past 7 day(s) for the account 'alice'."},
        {2, 3, false, false, nullptr},
        {3, 3, false, false, "The backup has been unsuccessful for the past 3 day(s) for the account 'alice'."},
        {0, 0, false, false, nullptr},
        {1, 0, false, false, "The backup has been unsuccessful for the past 1 day(s) for the account 'alice'."},
        {3, 3, false, true, "Your account has been cancelled"},
        {2, 3, false, true, nullptr},
        {7, 0, true, true, "Your account has been cancelled"},
    };
    for (const auto &c : cases) {
        const auto text = BackupFailureDays::noticeText(c.days, c.threshold, c.scheduled, c.cancelled, kAccount);
        SCOPED_TRACE(testing::Message() << c.days << " days, threshold " << c.threshold << (c.scheduled ? ", scheduled" : "")
                                        << (c.cancelled ? ", cancelled" : ""));
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text));
        else
            EXPECT_EQ(text, std::nullopt);
    }
}

class FailureDaysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor);
        host.now = [this] { return now; };
        host.account = [] { return kAccount; };
        host.profile = QStringLiteral("tester");
        host.hasSchedule = [this](const QString &account) {
            EXPECT_EQ(account, kAccount);
            return scheduled;
        };
        host.isScheduleRunning = [this](const QString &owner) {
            owners << owner;
            return running;
        };
        host.details = [](const QString &account) { return QVariantMap{{QStringLiteral("User"), account}}; };
        host.show = [this](const QVariantMap &details) { shown << details; };
    }

    void TearDown() override
    {
        bundle.reset();
        reloadZPLocalizedStringTable();
    }

    QString file(const char *keyName) const
    {
        const QString path = StandardPath::standardize(
            StringFormat::format(ZPLocalizedString(QLatin1String(keyName)), {kAccount}));
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    }

    void lastSuccess(const QDateTime &when)
    {
        ASSERT_TRUE(PropertyList::write(file("BackupFailCountFilePath"),
                                        QVariantMap{{QStringLiteral("BackupSuccessTime"), when}}));
    }

    void threshold(int days)
    {
        ASSERT_TRUE(PropertyList::write(
            bundle->pathForKey(QStringLiteral("AppDefaultSettings")),
            QVariantMap{{kAccount, QVariantMap{{QStringLiteral("BackupFailTextFieldValue"), days}}}}));
    }

    bool check() { return BackupFailureDays(host).checkForBackupFailedDays(); }

    std::unique_ptr<TestBundle> bundle;
    FailureDaysHost host;
    QDateTime now{QDate(2026, 12, 15), QTime(12, 0)};
    bool scheduled = false, running = false;
    QStringList owners;
    QList<QVariantMap> shown;
};

TEST_F(FailureDaysTest, ReadsTheAccountsFilesOnASettableClock)
{
    EXPECT_FALSE(check()) << "no failure-count file";
    threshold(3);
    lastSuccess(now.addDays(-3).addSecs(60));
    EXPECT_FALSE(check()) << "two whole days and some hours";
    lastSuccess(now.addDays(-3));
    ASSERT_TRUE(check());
    EXPECT_EQ(shown.last().value(QStringLiteral("ErrorMessage")),
              QStringLiteral("The backup has been unsuccessful for the past 3 day(s) for the account 'alice'."));
    EXPECT_EQ(shown.last().value(QStringLiteral("User")), kAccount);
    EXPECT_TRUE(owners.isEmpty()) << "no running question without a schedule";

    QFile marker(file("CancelledAccountInfoPath"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(check());
    EXPECT_EQ(shown.last().value(QStringLiteral("ErrorMessage")), QStringLiteral("Your account has been cancelled"));

    const QString details = bundle->pathForKey(QStringLiteral("ApplicationRootFolderPath")) + QStringLiteral("/alice/NotificationDetails.plist");
    QDir().mkpath(QFileInfo(details).absolutePath());
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("adminNotificationEnableState"), true}}));
    const int before = int(shown.size());
    EXPECT_FALSE(check()) << "switched off by the administrator";
    EXPECT_EQ(shown.size(), before);
}

TEST_F(FailureDaysTest, ARunningScheduledBackupSuppressesOnlyTheScheduledNotice)
{
    scheduled = true;
    running = true;
    lastSuccess(now.addDays(-7));
    EXPECT_FALSE(check());
    EXPECT_EQ(owners, QStringList{QStringLiteral("alice: tester")});
    running = false;
    ASSERT_TRUE(check());
    EXPECT_EQ(shown.last().value(QStringLiteral("ErrorMessage")),
              QStringLiteral("The scheduled backup has been unsuccessful for the past 7 day(s) for the account 'alice'."));
}

TEST_F(FailureDaysTest, RunsOncePerStart)
{
    static int argc = 1;
    static char name[] = "monitor_notices_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    lastSuccess(now.addDays(-2));
    host.delayMs = 0;
    BackupFailureDays notice(host);
    notice.start();
    notice.start();
    QElapsedTimer waited;
    waited.start();
    while (shown.isEmpty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);
}

} // namespace
