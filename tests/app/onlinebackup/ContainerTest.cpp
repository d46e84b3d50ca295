#include "tests/app/onlinebackup/OnlineBackupTestSupport.h"

#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"
#include "app/foundation/ServiceWebPage.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/LocalBackupViewControllerInterface.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/QVTabViewController.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace onlinebackuptest;

struct NoAlerts : QVAlertPresenter {
    int present(const QVAlertRequest &) override { return 0; }
};

struct QuietHost : OnlineBackupHost {
    NoAlerts alerts;
    QVTabViewController tab;
    bool sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest) override { return false; }
    bool sendData(const QVariantMap &, int) override { return false; }
    void updateDetailsServer(const QString &) override {}
    QString LoggedInprofileName() const override { return {}; }
    QString accountName() const override { return kAccount; }
    QVAlertPresenter &alertPresenter() override { return alerts; }
    QVTabViewController *tabView() override { return &tab; }
    QWidget *mainWindow() override { return nullptr; }
    bool isLocalBackupRunning() const override { return false; }
    bool isScheduleBackupInProgressForUser(const QString &) const override { return false; }
    void displaySchedulerView() override {}
    void removeJob(const QString &) override {}
    void refreshRestoreOnlineView() override {}
    void ShowAlertForEncryptionVerification() override {}
    void updateUserInfoWthAccountStatus(const QString &) override {}
    void checkForDevicesAndShowAdoptWindow(bool) override {}
    void upgrade() override {}
    void setBackupOrDeleteInProgress(bool) override {}
    QVariantMap getQuotaDetails() const override { return {}; }
    QString planType() const override { return {}; }
    bool vorn = true;
    bool isVornUser() const override { return vorn; }
    void postSessionSignal(const QString &, const QVariantMap &) override {}
    QStringList calls;
    void openURL(const QString &url) override { calls << url; }
    void setNetworkDriveJobHidden(bool hidden) override
    {
        calls << (hidden ? QStringLiteral("network-drive job hidden") : QStringLiteral("network-drive job offered"));
    }
};

struct LocalView : LocalBackupViewControllerInterface {
    bool running = false;
    bool progressShown = false;
    bool mBackupRunning() const override { return running; }
    bool isProgressBoxHidden() const override { return !progressShown; }
};

class ContainerTest : public ::testing::Test {
protected:
    // Before any member: the host and the local pane are widgets.
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        prepareVolumes();
        container = std::make_unique<DedupBackupContainerViewController>(host);
        view = new BackupViewController(host, nullptr, container.get());
        container->setBackupViewController(view);
        localWidget = new QWidget(container.get()); // the pane moves into the container's boxes
        container->setLocalViewController(&local, localWidget);
        container->setNetworkDriveView(new QWidget);
        container->show();
    }
    void TearDown() override { ZPUtilityBase::setUserTypeWithDedupState(false); }

    static QString flagsFile()
    {
        return QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::ExpendCollapse);
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    QuietHost host;
    LocalView local;
    QWidget *localWidget = nullptr;
    std::unique_ptr<DedupBackupContainerViewController> container;
    BackupViewController *view = nullptr;
};

TEST_F(ContainerTest, TheFlagsFileChoosesBetweenTheSinglePaneAndTheSplit)
{
    struct Case {
        const char *name;
        QVariantMap flags; // empty: no file
        bool split, mappedOpen, bar;
    };
    const Case cases[] = {
        {"no file", {}, false, false, false},
        {"no network drive", {{"IsMappedDriveSelectedForBackup", "NO"}, {"IsExpanded", "YES"}}, false, false, false},
        {"open network drive", {{"IsMappedDriveSelectedForBackup", "YES"}, {"IsExpanded", "NO"}}, true, true, false},
        {"collapsed network drive", {{"IsMappedDriveSelectedForBackup", "YES"}, {"IsExpanded", "YES"}}, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(flagsFile());
        if (!c.flags.isEmpty()) {
            ASSERT_TRUE(PropertyList::write(flagsFile(), c.flags));
        }
        container->setMainUI();
        EXPECT_EQ(container->onlineExpendBackupContainerBox()->isVisible(), c.split);
        EXPECT_EQ(container->onlineBackupContainerBox()->isVisible(), !c.split);
        EXPECT_EQ(container->mappedBackupContainerBox()->isVisible(), c.mappedOpen);
        EXPECT_EQ(container->mappedCollapseBackupContainerBox()->isVisible(), c.bar);
        EXPECT_TRUE(view->isVisible());
    }
    // A missing file is made with the online pane taking the room.
    QFile::remove(flagsFile());
    container->setMainUI();
    EXPECT_EQ(PropertyList::readDictionary(flagsFile()), (QVariantMap{{"IsExpanded", "YES"}}));
}

TEST_F(ContainerTest, TheExpandButtonOpensTheNetworkDrivesAndRemembersIt)
{
    ASSERT_TRUE(PropertyList::write(flagsFile(), QVariantMap{{"IsMappedDriveSelectedForBackup", "YES"},
                                                             {"IsExpanded", "YES"}}));
    container->setMainUI();
    ASSERT_TRUE(container->mappedCollapseBackupContainerBox()->isVisible());
    container->expendCollapseBtn()->click();
    EXPECT_TRUE(container->mappedBackupContainerBox()->isVisible());
    EXPECT_FALSE(container->mappedCollapseBackupContainerBox()->isVisible());
    EXPECT_EQ(PropertyList::readDictionary(flagsFile()),
              (QVariantMap{{"IsMappedDriveSelectedForBackup", "YES"}, {"IsExpanded", "NO"}}));
}

TEST_F(ContainerTest, TheChoiceSwitchesPanesAndTheMiniProgressFollowsRunningBackups)
{
    container->changeBackupType(1);
    EXPECT_FALSE(container->isOnlineSelected());
    EXPECT_TRUE(container->localBackupRadioButton()->isChecked());
    EXPECT_TRUE(localWidget->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(host.tab.mBackupMiniProgressBox->isHidden());

    local.running = true;
    container->changeBackupType(0);
    EXPECT_TRUE(container->isOnlineSelected());
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(localWidget->isVisible());
    EXPECT_FALSE(host.tab.mBackupMiniProgressBox->isHidden()) << "a local backup runs";

    // With the local choice, setMainUI leaves the layout alone.
    container->changeBackupType(1);
    ASSERT_TRUE(PropertyList::write(flagsFile(), QVariantMap{{"IsMappedDriveSelectedForBackup", "YES"}}));
    container->setMainUI();
    EXPECT_FALSE(container->onlineExpendBackupContainerBox()->isVisible());
}

// The tab bar's mini progress stands in for a running backup whose progress is not on screen.
TEST_F(ContainerTest, TheMiniProgressShowsOnlyARunWhoseProgressIsOutOfSight)
{
    struct Case {
        const char *name;
        int choice;
        bool online, onlineProgressShown, local, localProgressShown;
        bool mini;
    };
    const Case cases[] = {
        {"local choice, local run with its progress shown", 1, false, false, true, true, false},
        {"local choice, local run with its progress folded", 1, false, false, true, false, true},
        {"local choice, online run", 1, true, true, false, false, true},
        {"online choice, online run with its progress shown", 0, true, true, false, false, false},
        {"online choice, online run with its progress folded", 0, true, false, false, false, true},
        {"online choice, local run", 0, false, false, true, true, true},
        {"online choice, nothing runs", 0, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->setMBackupRunning(c.online);
        view->progressArea()->setHidden(!c.onlineProgressShown);
        local.running = c.local;
        local.progressShown = c.localProgressShown;
        container->changeBackupType(c.choice);
        EXPECT_EQ(!host.tab.mBackupMiniProgressBox->isHidden(), c.mini);
    }
}

// Only a dedup server offers the scheduler's network-drive job; the help button opens the page of
// this view.
TEST_F(ContainerTest, TheLayoutSetsTheSchedulersNetworkDriveJobAndHelpOpensTheBackupPage)
{
    container->changeBackupType(1);
    container->setMainUI();
    ZPUtilityBase::setUserTypeWithDedupState(true);
    container->setMainUI();
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("network-drive job hidden"),
                                       QStringLiteral("network-drive job offered")}));

    host.calls.clear();
    container->findChild<QPushButton *>(QStringLiteral("onlineHelp"))->click();
    EXPECT_EQ(host.calls, QStringList{ServiceWebPage::backupHelp().toString()});
}

TEST_F(ContainerTest, AccountsWithoutALocalChoiceSeeOnlyTheOnlinePane)
{
    container->loadBackupType();
    EXPECT_TRUE(container->onlineBackupRadioButton()->isVisible()) << "a storage-service account keeps the choice";
    container->changeBackupType(1);
    host.vorn = false;
    container->loadBackupType();
    EXPECT_FALSE(container->onlineBackupRadioButton()->isVisible());
    EXPECT_FALSE(container->localBackupRadioButton()->isVisible());
    EXPECT_TRUE(container->isOnlineSelected());
    container->resetBackupViewFrame();
    EXPECT_TRUE(container->localBackupRadioButton()->isVisible());

    // The next account is a storage-service one again: the choice an earlier account hid returns.
    container->loadBackupType();
    host.vorn = true;
    container->loadBackupType();
    EXPECT_TRUE(container->onlineBackupRadioButton()->isVisible());
    EXPECT_TRUE(container->localBackupRadioButton()->isVisible());
}

// The sidebar's search follows the choice (the local disk or the account), and the choice ends a
// pending "saved" note of the set window.
TEST_F(ContainerTest, TheChoiceSetsWhatTheSidebarSearches)
{
    host.tab.setSaveChangesBoxHidden(false);
    QTest::mouseClick(container->localBackupRadioButton(), Qt::LeftButton);
    EXPECT_EQ(host.tab.mSearchField->placeholderText(), QStringLiteral("Search your local disk"));
    EXPECT_TRUE(host.tab.saveChangesBox()->isHidden());
    QTest::mouseClick(container->onlineBackupRadioButton(), Qt::LeftButton);
    EXPECT_EQ(host.tab.mSearchField->placeholderText(), QStringLiteral("Search your account"));
}

} // namespace
