#include "tests/app/settings/RecordingHost.h"

#include "common/foundation/BandwidthSettingsStore.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "common/platform/PropertyList.h"
#include "app/settings/ArchiveCleanupSection.h"
#include "app/settings/SettingsViewController.h"
#include "app/settings/AdvanceViewController.h"
#include "common/ui/NetworkViewController.h"

#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

class SettingsSections : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        paths = GeneralSettingsStore::pathsForAccount(host.account);
        QDir().mkpath(QFileInfo(paths.settings).path());
        SettingsViewController::Options options;
        options.dedupAccount = [] { return false; };
        options.dedupServer = [] { return false; };
        options.optimizeCpuOffered = [] { return false; };
        options.deviceId = [] { return QString(); };
        options.startCleanupNow = [this](qint64 cutOff) {
            cleanups << cutOff;
            return cleanupStarts;
        };
        view = std::make_unique<SettingsViewController>(host, options);
    }
    QVariantMap entry() const { return PropertyList::readDictionary(paths.settings).value(host.account).toMap(); }
    QString lockFile() const
    {
        return QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::lockDetailsPath);
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingHost host;
    GeneralSettingsStore::Paths paths;
    QList<qint64> cleanups;
    bool cleanupStarts = true;
    std::unique_ptr<SettingsViewController> view;
};

TEST_F(SettingsSections, CleanupLoadsDefaultsForZeroesAndSavesWithTheCutOffAlwaysAHundred)
{
    PropertyList::write(paths.settings, QVariantMap{{host.account, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                                              {QStringLiteral("mNumberOfDays"), 0},
                                                                              {QStringLiteral("mPercentageOfFiles"), 0}}}});
    view->loadPrefrences();
    ArchiveCleanupSection *cleanup = view->archiveCleanup();
    EXPECT_EQ(cleanup->daysStepper()->value(), 30);
    EXPECT_EQ(cleanup->percentageStepper()->text(), QStringLiteral("5%"));
    EXPECT_EQ(cleanup->totalPercentageStepper()->text(), QStringLiteral("100%"));
    EXPECT_EQ(cleanup->onOffLabel()->text(), QStringLiteral("ON"));
    EXPECT_TRUE(cleanup->daysStepper()->isEnabled());

    cleanup->automaticSync()->click();
    EXPECT_EQ(cleanup->onOffLabel()->text(), QStringLiteral("OFF"));
    EXPECT_FALSE(cleanup->daysStepper()->isEnabled());
    EXPECT_FALSE(cleanup->percentageStepper()->isEnabled());
    EXPECT_TRUE(view->isDirtyWindow());
    cleanup->automaticSync()->click();
    cleanup->percentageStepper()->setValue(20);
    cleanup->totalPercentageStepper()->setValue(40);
    view->saveSettings();
    const QVariantMap saved = entry();
    EXPECT_EQ(saved.value(QStringLiteral("AutomaticSync")).toBool(), true);
    EXPECT_EQ(saved.value(QStringLiteral("mPercentageOfFiles")).toInt(), 20);
    EXPECT_EQ(saved.value(QStringLiteral("mNumberOfDays")).toInt(), 30);
    EXPECT_EQ(saved.value(QStringLiteral("mTotalPercentageOfFiles")).toInt(), 100);
    EXPECT_EQ(cleanup->totalPercentageStepper()->value(), 100) << "the save reverts the cut-off";
}

TEST_F(SettingsSections, CleanupNowUsesTheChosenCutOffOnceAndTheSectionShowsAHundredAgain)
{
    view->loadPrefrences();
    view->showSection(2);
    ArchiveCleanupSection *cleanup = view->archiveCleanup();
    cleanup->totalPercentageStepper()->setValue(20);
    cleanup->cleanupNowButton()->click();
    EXPECT_EQ(cleanups, QList<qint64>{20});
    EXPECT_FALSE(cleanup->progress()->isHidden()) << "the indicator runs until the online view stops it";
    cleanup->stopCleanupProgressInd();
    EXPECT_TRUE(cleanup->progress()->isHidden());
    view->showSection(2);
    EXPECT_EQ(cleanup->totalPercentageStepper()->value(), 20) << "staying in the section keeps the value";
    view->showSection(0);
    view->showSection(2);
    EXPECT_EQ(cleanup->totalPercentageStepper()->value(), 100);

    cleanupStarts = false;
    cleanup->cleanupNowButton()->click();
    EXPECT_TRUE(cleanup->progress()->isHidden()) << "a view that cannot start it stops the indicator";
    EXPECT_TRUE(host.alerts.isEmpty()) << "the refusing view gives its own reason";
}

TEST_F(SettingsSections, TheCleanupLockHoldsWhateverTheSwitchSays)
{
    PropertyList::write(paths.settings, QVariantMap{{host.account, QVariantMap{{QStringLiteral("AutomaticSync"), true}}}});
    QDir().mkpath(QFileInfo(lockFile()).path());
    PropertyList::write(lockFile(), QVariantMap{{QStringLiteral("arch_cleanup"), true}});
    view->loadPrefrences();
    ArchiveCleanupSection *cleanup = view->archiveCleanup();
    EXPECT_FALSE(cleanup->automaticSync()->isEnabled());
    EXPECT_FALSE(cleanup->daysStepper()->isEnabled());
    EXPECT_FALSE(cleanup->lockIcon()->isHidden());
    PropertyList::write(lockFile(), QVariantMap{{QStringLiteral("arch_cleanup"), false}});
    view->updatePeriodicCleanupLock();
    EXPECT_TRUE(cleanup->daysStepper()->isEnabled());
    EXPECT_TRUE(cleanup->lockIcon()->isHidden());
}

TEST_F(SettingsSections, TheTabSaveStoresTheBandwidthAndTellsTheEngineAfterTheOtherFrames)
{
    view->loadPrefrences();
    view->showSection(3);
    view->bandwidthView()->bandwidthThrottleValueChange(10);
    EXPECT_TRUE(view->isDirtyWindow());
    view->saveSettings();
    const QVariantMap stored =
        PropertyList::readDictionary(BandwidthSettingsStore::profilePath()).value(host.account).toMap();
    EXPECT_EQ(stored.value(BandwidthSettingsStore::kThrottle).toInt(), 10);
    EXPECT_EQ(host.types(), (QStringList{QStringLiteral("RemoteManage archivecleanup"),
                                         QStringLiteral("bandwidthThrottleChanged "),
                                         QStringLiteral("RemoteManage Settings")}));
    host.frames.clear();
    view->saveSettings();
    EXPECT_EQ(host.types(), (QStringList{QStringLiteral("RemoteManage archivecleanup"),
                                         QStringLiteral("RemoteManage Settings")}))
        << "an unchanged bandwidth sends nothing";
}

} // namespace

namespace {

TEST(TimeMachineDrives, RowsFollowTheFoldersAndTheSaveKeepsTheTickedOnes)
{
    RecordingHost::ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    QStringList folders;
    QString plan;
    int changes = 0;
    AdvanceViewController::Hooks hooks;
    hooks.account = [] { return QStringLiteral("alice"); };
    hooks.planType = [&] { return plan; };
    hooks.folders = [&] { return folders; };
    hooks.markChanged = [&] { ++changes; };
    AdvanceViewController view(hooks);

    view.loadTimeMachineBackupSet();
    EXPECT_FALSE(view.defaultLabel()->isHidden());
    EXPECT_EQ(view.defaultLabel()->text(), QStringLiteral("There are no Time Machine drives"));
    // With no Time Machine drive the part is not shown, and saving leaves no file behind.
    EXPECT_TRUE(view.isHidden());
    ASSERT_TRUE(view.saveTimeMachineBackupSet());
    EXPECT_FALSE(QFileInfo::exists(view.setFilePath()));
    plan = QStringLiteral("Unlimited");
    view.loadTimeMachineBackupSet();
    EXPECT_EQ(view.defaultLabel()->text(), QStringLiteral("Time Machine Backup is not allowed"));

    folders = {QStringLiteral("/media/u/First/Backups.backupdb"), QStringLiteral("/media/u/Second/Backups.backupdb")};
    QDir().mkpath(QFileInfo(view.setFilePath()).path());
    ASSERT_TRUE(PropertyList::write(view.setFilePath(), QStringList{folders.at(1), QStringLiteral("/gone/Backups.backupdb")}));
    view.loadTimeMachineBackupSet();
    EXPECT_TRUE(view.defaultLabel()->isHidden());
    EXPECT_FALSE(view.isHidden()) << "a drive with Time Machine backups shows them";
    EXPECT_EQ(view.table()->item(0, 0)->text(), QStringLiteral("Time Machine backup"));
    EXPECT_EQ(view.table()->item(1, 0)->text(), QStringLiteral("Time Machine backup - Second"));
    EXPECT_EQ(view.table()->item(1, 1)->checkState(), Qt::Checked);
    EXPECT_EQ(view.timeMachineBackupSet(), QStringList{folders.at(1)}) << "a folder not mounted drops out";
    view.toggleCheckBoxState(0);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(view.saveTimeMachineBackupSet());
    EXPECT_EQ(PropertyList::read(view.setFilePath()).toStringList(), folders);
}

} // namespace
