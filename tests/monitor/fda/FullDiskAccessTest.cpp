#include "tests/support/FullDiskAccessPromptTestAccess.h"
#include "tests/support/TestBundle.h"

#include "monitor/fda/FullDiskAccessPrompt.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorTargetOpener.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_fda_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct Notifications : DistributedNotificationCenter {
    Notifications() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    QStringList posted;
    void post(const QString &name, const QVariantMap &) override { posted << name; }
};

struct Alerts : MonitorAlerts {
    QStringList questions;
    QList<int> answers;
    void displayWindowWithAlertMsg(const QString &) override {}
    int ask(const QString &, const QString &message, const QString &yes, const QString &no, Harmless) override
    {
        questions << message + QStringLiteral(" [") + yes + QStringLiteral("/") + no + QStringLiteral("]");
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    // The words of the warning a user can click, clicked before answering when asked to.
    QStringList links;
    bool clickLink = false;
    int askWithLink(const QString &title, const QString &message, const QString &yes, const QString &no,
                    Harmless harmless, const QString &link, std::function<void()> linkActivated) override
    {
        links << link;
        if (clickLink && linkActivated)
            linkActivated();
        return ask(title, message, yes, no, harmless);
    }
};

struct Opener : MonitorTargetOpener {
    QStringList urls;
    bool openUrl(const QUrl &url) override
    {
        urls << url.toString();
        return true;
    }
    bool openFile(const QString &) override { return false; }
};

class FullDiskAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor);
        host.sendData = [this](const QVariantMap &message, int tag) { sent << QVariantList{message, tag}; };
        host.notifications = &notifications;
        host.opener = &opener;
        host.alerts = &alerts;
        host.account = [] { return QStringLiteral("alice"); };
        host.consoleUser = [] { return QStringLiteral("tester"); };
        host.isQuarvelRunning = [this] { return quarvelRunning; };
        host.systemHasAccessPermission = true; // the gate this system keeps off
    }

    void TearDown() override
    {
        prompt.reset();
        bundle.reset();
        reloadZPLocalizedStringTable();
    }

    FullDiskAccessPrompt &make()
    {
        prompt = std::make_unique<FullDiskAccessPrompt>(host);
        return *prompt;
    }

    bool shown() const
    {
        return FullDiskAccessPromptTestAccess::window(*prompt) &&
               FullDiskAccessPromptTestAccess::window(*prompt)->isVisible();
    }

    std::unique_ptr<TestBundle> bundle;
    FullDiskAccessHost host;
    Notifications notifications;
    Alerts alerts;
    Opener opener;
    QList<QVariantList> sent;
    bool quarvelRunning = false;
    std::unique_ptr<FullDiskAccessPrompt> prompt;
};

TEST_F(FullDiskAccessTest, ThisSystemNeverOpensThePrompt)
{
    host.systemHasAccessPermission = false;
    FullDiskAccessPrompt &p = make();
    p.presentFullDiskAccessWindow();
    p.checkDaemonFullDiskAccess(
        {QStringLiteral("FDAMessage"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), false}}});
    p.shouldCheckFullDiskAccess();
    EXPECT_FALSE(FullDiskAccessPromptTestAccess::window(p));
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(FullDiskAccessTest, PromptOpensOnceAndTheEnginesAnswerClosesIt)
{
    FullDiskAccessPrompt &p = make();
    p.presentFullDiskAccessWindow();
    ASSERT_TRUE(shown());
    EXPECT_EQ(
        FullDiskAccessPromptTestAccess::description(p),
        QStringLiteral("Quarvel Online Backup needs full disk access to backup your files and folders."));
    QWidget *first = FullDiskAccessPromptTestAccess::window(p);
    p.presentFullDiskAccessWindow();
    EXPECT_EQ(FullDiskAccessPromptTestAccess::window(p), first);

    emit first->findChild<QPushButton *>(QStringLiteral("dragBtn"))->released();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().at(1).toInt(), 48);
    EXPECT_EQ(sent.first().at(0).toMap(),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("FDAMessage")},
                           {QStringLiteral("data"),
                            QVariantMap{{QStringLiteral("profileName"), QStringLiteral("tester")},
                                        {QStringLiteral("quarvelUserName"), QStringLiteral("alice")}}}}));

    p.checkDaemonFullDiskAccess(
        {QStringLiteral("FDAMessage"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), true}}});
    EXPECT_FALSE(shown());
    p.checkDaemonFullDiskAccess(
        {QStringLiteral("FDAMessage"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), false}}});
    EXPECT_TRUE(shown());

    emit first->findChild<QPushButton *>(QStringLiteral("openSecurityAndPrivacyBtn"))->clicked();
    EXPECT_EQ(opener.urls,
              QStringList{QStringLiteral("https://127.0.0.1:8443/online-backup-mac-faq#pre-authorize")});
}

TEST_F(FullDiskAccessTest, PromptComesUpOverAnOpenLogsWindow)
{
    QWidget logs;
    logs.setGeometry(300, 200, 700, 500);
    host.logsWindow = [&logs] { return &logs; };
    FullDiskAccessPrompt &p = make();
    logs.show();
    p.presentFullDiskAccessWindow();
    ASSERT_TRUE(shown());
    const QPoint offset =
        FullDiskAccessPromptTestAccess::window(p)->frameGeometry().center() - logs.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << "centred over the logs window";
}

TEST_F(FullDiskAccessTest, WithTheWindowedApplicationRunningOnlyShowFDAIsPosted)
{
    quarvelRunning = true;
    FullDiskAccessPrompt &p = make();
    p.presentFullDiskAccessWindow();
    p.checkDaemonFullDiskAccess(
        {QStringLiteral("FDAMessage"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), false}}});
    EXPECT_EQ(notifications.posted, (QStringList{QStringLiteral("ShowFDA"), QStringLiteral("ShowFDA")}));
    EXPECT_FALSE(FullDiskAccessPromptTestAccess::window(p));
}

TEST_F(FullDiskAccessTest, SkipWarnsThenGrantReopensAndOkLeavesTheMarker)
{
    FullDiskAccessPrompt &p = make();
    p.presentFullDiskAccessWindow();
    alerts.answers = {1};
    FullDiskAccessPromptTestAccess::clickSkip(p);
    EXPECT_EQ(alerts.questions,
              QStringList{QStringLiteral(
                  "Warning! Backup operations will not work without these permissions. Learn more "
                  "[Grant Full Disk Access/OK]")});
    EXPECT_TRUE(shown()) << "granting shows the window again";
    EXPECT_FALSE(QFile::exists(p.permissionDeniedPath()));

    alerts.answers = {0};
    alerts.clickLink = true;
    FullDiskAccessPromptTestAccess::clickSkip(p);
    EXPECT_FALSE(shown());
    EXPECT_EQ(alerts.links, (QStringList{QStringLiteral("Learn more"), QStringLiteral("Learn more")}));
    EXPECT_EQ(opener.urls,
              QStringList{QStringLiteral("https://127.0.0.1:8443/online-backup-mac-faq#pre-authorize")});
    QFile marker(p.permissionDeniedPath());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.size(), 0);
}

} // namespace

// Without a window icon the header and the drag button show the product's mark (its blue tile with
// the white cloud), not a stock drive icon.
TEST_F(FullDiskAccessTest, TheHeaderShowsTheProductsMark)
{
    ASSERT_TRUE(QApplication::windowIcon().isNull()) << "the test needs a program without a window icon";
    FullDiskAccessPrompt &p = make();
    p.presentFullDiskAccessWindow();
    ASSERT_TRUE(shown());
    const auto *header = FullDiskAccessPromptTestAccess::window(p)->findChild<QLabel *>(
        QStringLiteral("headerAppLogoImageView"));
    ASSERT_NE(header, nullptr);
    const QImage mark = header->pixmap().toImage();
    ASSERT_FALSE(mark.isNull());
    // A corner of the tile is blue; the middle of the cloud is white.
    EXPECT_EQ(mark.pixelColor(mark.width() / 8, mark.height() / 2).name(), QStringLiteral("#1e6fd9"));
    EXPECT_EQ(mark.pixelColor(mark.width() * 3 / 8, mark.height() / 2).name(), QStringLiteral("#ffffff"));
    const auto *drag =
        FullDiskAccessPromptTestAccess::window(p)->findChild<QPushButton *>(QStringLiteral("dragBtn"));
    ASSERT_NE(drag, nullptr);
    EXPECT_FALSE(drag->icon().isNull());
}
