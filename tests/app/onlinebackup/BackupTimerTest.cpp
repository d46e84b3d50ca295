#include "tests/app/onlinebackup/RecordingBackupHost.h"
#include "tests/support/TestFiles.h"

#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace onlinebackuptest;

class BackupTimerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        prepareVolumes();
        container = std::make_unique<DedupBackupContainerViewController>(host);
        backup = new BackupViewController(host, nullptr, container.get());
        container->setBackupViewController(backup);
    }
    QLabel *area() const { return container->mBackupTimerDisplayButton(); }
    void show(const QVariantMap &details) { backup->updateTimerDetails(details); }

    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingBackupHost host;
    std::unique_ptr<DedupBackupContainerViewController> container;
    BackupViewController *backup = nullptr;
};

TEST_F(BackupTimerTest, TheEngineCountShowsItsText)
{
    struct Case {
        QVariantMap details;
        const char *text;
    };
    const Case cases[] = {
        {{{"timerCount", 5}}, "Your Backup will start within 5 minutes"},
        {{{"timerCount", 5}, {"inSeconds", 1}}, "Your Backup will start within 5 seconds"},
        {{{"timerCount", 2}, {"inSeconds", QString()}}, "Your Backup will start within 2 seconds"},
        {{{"timerCount", 0}}, "Your Backup will start within a second"},
        {{{"timerCount", 1}, {"inSeconds", 1}}, "Your Backup will start within a second"},
        {{{"timerCount", -3}, {"inSeconds", 1}}, "Your Backup will start within a second"},
    };
    for (const Case &c : cases) {
        show(c.details);
        EXPECT_EQ(area()->text(), c.text);
    }
    EXPECT_FALSE(backup->secondsTimer()->isActive());
    show({});
    EXPECT_TRUE(area()->text().isEmpty());
}

TEST_F(BackupTimerTest, TheLastMinuteCountsDownOnItsOwnAndEnds)
{
    show({{"timerCount", 1}});
    EXPECT_EQ(area()->text(), "Your Backup will start within a minute");
    ASSERT_TRUE(backup->secondsTimer()->isActive());
    EXPECT_EQ(backup->backupTimerCount(), 59);
    // A second one-minute message does not start the count again.
    backup->updateTimerDetailsInSeconds();
    show({{"timerCount", 1}});
    EXPECT_EQ(backup->backupTimerCount(), 58);
    EXPECT_EQ(area()->text(), "Your Backup will start within a minute");

    QStringList texts;
    while (backup->secondsTimer()->isActive() && texts.size() < 100) {
        backup->updateTimerDetailsInSeconds();
        texts << area()->text();
    }
    EXPECT_EQ(texts.first(), "Your Backup will start within 57 seconds");
    EXPECT_EQ(texts.at(texts.size() - 3), "Your Backup will start within 2 seconds");
    EXPECT_EQ(texts.at(texts.size() - 2), "Your Backup will start within a second");
    EXPECT_EQ(texts.last(), " ") << "cleared after the last tick";
    EXPECT_FALSE(backup->secondsTimer()->isActive());
}

TEST_F(BackupTimerTest, ALocalBackupStopsTheCountdown)
{
    host.localRunning = true;
    show({{"timerCount", 1}});
    EXPECT_FALSE(backup->secondsTimer()->isActive());
    EXPECT_TRUE(area()->text().isEmpty());

    host.localRunning = false;
    show({{"timerCount", 1}});
    host.localRunning = true;
    backup->updateTimerDetailsInSeconds();
    EXPECT_FALSE(backup->secondsTimer()->isActive());
}

TEST_F(BackupTimerTest, ResetLeavesBackupNowOffOnlyForADisconnectOfExactlyOne)
{
    const QString disconnect = StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("DisconnectFilePath")))
                                   .replace(QStringLiteral("%@"), kAccount);
    QDir().mkpath(QFileInfo(disconnect).absolutePath());
    struct Case {
        QByteArray content; // empty: no file
        bool enabled;
    };
    const Case cases[] = {{"1", false}, {"1\n", true}, {"0", true}, {"", true}};
    for (const Case &c : cases) {
        QFile::remove(disconnect);
        if (!c.content.isEmpty())
            TestFiles::write(disconnect, c.content);
        backup->setMBackupRunning(true);
        show({{"timerCount", 1}});
        backup->resetView();
        EXPECT_EQ(backup->startBackupImmdtly()->isEnabled(), c.enabled) << c.content.toStdString();
        EXPECT_FALSE(backup->mBackupRunning());
        EXPECT_FALSE(backup->secondsTimer()->isActive());
    }
    QFile::remove(disconnect);
}

TEST_F(BackupTimerTest, OlderProgressEndsRemoveTheJobAndReadTheSetChange)
{
    backup->setProgressValueWithJobType(QStringLiteral("IntBackup"));
    struct Case {
        QVariant data;
        const char *state;
        bool setChange;
    };
    const Case cases[] = {
        {QVariantMap{{"IsBackupSetChange", 1}}, "Success", true},
        {QVariantMap{{"IsBackupSetChange", 1}}, "Cancel", true},
        {QVariantList{"IsBackupSetChange"}, "Cancel", false},
        {QStringLiteral("IsBackupSetChange"), "Success", false},
        {QVariantMap{}, "Success", false},
    };
    for (const Case &c : cases) {
        backup->didreceiveProgressMessage({c.data, QString::fromLatin1(c.state)});
        EXPECT_EQ(backup->isBackupSetChange(), c.setChange) << c.state;
    }
    EXPECT_EQ(host.removedJobs, QStringList(5, "IntBackup"));
}

// The bandwidth window borrows the settings tab's bandwidth view: it opens modal with the view and
// its save button, never on the dedup server; closed without saving it stores nothing, gives the
// view back to its place in the tab and has the set pane read its set again.
TEST_F(BackupTimerTest, TheBandwidthWindowBorrowsTheSettingsViewAndGivesItBack)
{
    QTemporaryDir folder;
    NetworkViewController::Hooks hooks;
    hooks.path = folder.filePath(QStringLiteral("engine.plist"));
    hooks.account = [] { return kAccount; };
    QWidget section;
    auto *sectionLayout = new QVBoxLayout(&section);
    sectionLayout->addWidget(new QLabel(QStringLiteral("above"), &section));
    auto *view = new NetworkViewController(NetworkViewController::Form::Application, hooks, &section);
    sectionLayout->addWidget(view, 1);
    sectionLayout->addWidget(new QLabel(QStringLiteral("below"), &section));
    struct Pane : BackupsetViewControllerInterface {
        int reads = 0;
        void readBackupSetFromFile(const QString &) override { ++reads; }
    } pane;
    host.bandwidth = view;
    host.pane = &pane;

    ZPUtilityBase::setUserTypeWithDedupState(true);
    backup->openBandwidthTrottle();
    EXPECT_EQ(backup->bandwidthWindow(), nullptr) << "never on the dedup server";
    ZPUtilityBase::setUserTypeWithDedupState(false);

    const QByteArray before = TestFiles::readOrMissing(hooks.path);
    backup->openBandwidthTrottle();
    ASSERT_NE(backup->bandwidthWindow(), nullptr);
    QDialog *window = backup->bandwidthWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(window->isAncestorOf(view));
    EXPECT_TRUE(view->saveButton()->isVisibleTo(window));
    view->throttleSlider()->setValue(30);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(TestFiles::readOrMissing(hooks.path), before) << "closing is no save";
    EXPECT_EQ(view->parentWidget(), &section);
    EXPECT_EQ(sectionLayout->indexOf(view), 1);
    EXPECT_EQ(sectionLayout->stretch(1), 1);
    EXPECT_FALSE(view->saveButton()->isVisibleTo(&section)) << "the tab saves with its own button";
    EXPECT_EQ(pane.reads, 1);
}

} // namespace
