// Changes of a profile's backup set and exclusions, sent as the windowed application sends them,
// reaching the continuous-protection watch, the size calculators, the cache-database decision and
// the verify-selection settings.
#include "tests/engine/shell/ShellFixture.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/QVSizeCalculator.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/BackupSetSizeTrigger.h"
#include "engine/shell/ConsoleSettingsShellFollowUp.h"
#include "engine/shell/EnumerationMessageHandler.h"
#include "engine/shell/EnumerationShellServices.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/PerAccountRequestHandler.h"
#include "engine/shell/ServerDatabaseOrchestration.h"

#include <QFileInfo>

#include <mutex>

using namespace shelltest;

namespace {

// The continuous-protection watch of one account, recording what it is told.
class WatchSpy : public QuarvelVornCDPBackupController {
public:
    WatchSpy(QString user, QString profile, QStringList set, bool running)
        : mUser(std::move(user)), mProfile(std::move(profile)), mSet(std::move(set)), mRunning(running)
    {
    }
    void receivedCDPUpdateMessageWithDetails(const QVariantMap &) override { record("update"); }
    void changeBackupSetArray() override { record("changeBackupSetArray"); }
    void excludeChanged() override { record("excludeChanged"); }
    void stopCDPController() override { record("stopCDPController"); }
    bool isCDPRunning() const override { return mRunning; }
    QString watchedUserName() const override { return mUser; }
    QString watchedProfileName() const override { return mProfile; }
    QStringList backupSetArray() const override { return mSet; }
    int count(const QString &call) const
    {
        std::lock_guard lock(mLock);
        return int(mCalls.count(call));
    }

private:
    void record(const QString &call)
    {
        std::lock_guard lock(mLock);
        mCalls.append(call);
    }
    QString mUser, mProfile;
    QStringList mSet;
    bool mRunning;
    mutable std::mutex mLock;
    QStringList mCalls;
};

class LegacyFlags : public LegacyJobMessages {
public:
    void checkForBackup(const QVariantMap &) override {}
    void setIsExcludeSettingsModified(bool value) override { excludeModified = value; }
    void setIsVerifyNowButtonPressed(bool value) override { verifyNow = value; }
    std::atomic<bool> excludeModified{false};
    std::atomic<bool> verifyNow{false};
};

class EnumerationSetChangeTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        loadAppFilePath(controller);
        services = std::make_shared<EnumerationShellServices>(controller);
        enumeration = std::make_shared<EnumerationMessageHandler>(controller, services);
        enumeration->setTimings({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        controller.messageHandlers().enumeration = enumeration;
        controller.messageHandlers().legacyJobs = legacy;
        UserDS::userDsObject()->setDatabaseControllerFactory(
            [this](const QString &user, const QString &profile, bool isDedupUser) {
                DataBaseController::AccountServices accountServices;
                accountServices.homeFolder = homes.path() + "/" + profile;
                auto database = std::make_shared<DataBaseController>(user, profile, accountServices);
                database->initializeMainDataBase(isDedupUser);
                return database;
            });
        trigger = std::make_shared<BackupSetSizeTrigger>(BackupSetSizeTrigger::Services{});
        BackupSetSizeTrigger::setInstalled(trigger);
        startServer();
    }
    void TearDown() override
    {
        enumeration->waitForRestarts();
        BackupSetSizeTrigger::setInstalled(nullptr);
        // The factory holds this fixture: a later test in the same process must not reach it.
        UserDS::userDsObject()->setDatabaseControllerFactory(nullptr);
    }
    std::shared_ptr<WatchSpy> watch(const QString &user, const QStringList &set, bool running = true)
    {
        auto spy = std::make_shared<WatchSpy>(user, ownProfile(), set, running);
        controller.setVornCDPBackupController(spy);
        return spy;
    }
    void writeOnlineSet(const QStringList &paths)
    {
        const QString file = homes.path() + "/" + ownProfile() + "/.local/share/Quarvel/" + kUser + "/Backupset.plist";
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(PropertyList::write(file, QVariant(paths).toList()));
    }
    // The application heard that the walk starts again: its database is being emptied.
    static bool walkRestarted(Client &app)
    {
        QList<QVariantMap> frames;
        return pumpUntil([&] {
            for (const QVariantMap &status : framesOf(app, "scanningStatus", &frames))
                if (status.value("state") == "dbCleaning")
                    return true;
            return false;
        });
    }
    // Frames of a type the application has received so far.
    static QList<QVariantMap> framesOf(Client &client, const QString &type, QList<QVariantMap> *all)
    {
        all->append(client.frames());
        QList<QVariantMap> found;
        for (const QVariantMap &frame : *all)
            if (frame.value("type").toString() == type)
                found.append(frame.value("data").toMap());
        return found;
    }

    static inline const QString kUser = QStringLiteral("a@example.com");
    std::shared_ptr<EnumerationShellServices> services;
    std::shared_ptr<EnumerationMessageHandler> enumeration;
    std::shared_ptr<LegacyFlags> legacy = std::make_shared<LegacyFlags>();
    std::shared_ptr<BackupSetSizeTrigger> trigger;
};

TEST_F(EnumerationSetChangeTest, ExcludeChangedRebuildsOnlyTheRunningWatchOfTheAccount)
{
    // From the application, over the link.
    auto app = bound(ownProfile(), kUser);
    const auto running = watch(kUser, {"/home/alice/docs"});
    app->send("ExcludeChanged", QVariantMap{{"UserName", kUser}});
    ASSERT_TRUE(pumpUntil([&] { return running->count("excludeChanged") == 1; }));

    const struct {
        const char *name;
        QString watched;
        bool running;
    } untouched[] = {
        {"another account's watch", "b@example.com", true},
        {"a stopped watch", kUser, false},
    };
    for (const auto &c : untouched) {
        const auto spy = watch(c.watched, {"/home/alice/docs"}, c.running);
        enumeration->excludeSettingsChanged({{"UserName", kUser}});
        EXPECT_EQ(spy->count("excludeChanged"), 0) << c.name;
    }
}

TEST_F(EnumerationSetChangeTest, BackupSetChangedMarksItsSetsCalculatorAndReloadsTheWatch)
{
    auto app = bound(ownProfile(), kUser);
    const auto spy = watch(kUser, {"/home/alice/old"});
    writeOnlineSet({"/home/alice/new"});
    ASSERT_FALSE(trigger->calculator(false).shouldOnlineBackupsetChanged());
    ASSERT_FALSE(trigger->calculator(true).shouldLocalBackupsetChanged());
    app->send("BackupSetChanged", QVariantMap{{"ChangeType", "Local"}, {"UserName", kUser}, {"Profile", ownProfile()}});
    ASSERT_TRUE(pumpUntil([&] { return spy->count("changeBackupSetArray") == 1; }));
    EXPECT_TRUE(trigger->calculator(true).shouldLocalBackupsetChanged());
    EXPECT_FALSE(trigger->calculator(false).shouldOnlineBackupsetChanged());
    // No path of the new set was in the old one: the next walk may skip the cache database.
    EXPECT_TRUE(UserDS::userDsObject()->ShouldSkipCacheDBCheck());

    writeOnlineSet({"/home/alice/new", "/home/alice/old"});
    app->send("BackupSetChanged", QVariantMap{{"ChangeType", "Online"}, {"UserName", kUser}, {"Profile", ownProfile()}});
    ASSERT_TRUE(pumpUntil([&] { return spy->count("changeBackupSetArray") == 2; }));
    EXPECT_TRUE(trigger->calculator(false).shouldOnlineBackupsetChanged());
    EXPECT_FALSE(UserDS::userDsObject()->ShouldSkipCacheDBCheck());
}

TEST_F(EnumerationSetChangeTest, EnumerationNowWithExclusionsMarksTheCancelAndRestartsTheWalk)
{
    auto app = bound(ownProfile(), kUser);
    const auto spy = watch(kUser, {"/home/alice/old"});
    writeOnlineSet({"/home/alice/old"});
    UserDS::userDsObject()->setShouldSkipCacheDBCheck(true);
    app->send("Enumeration", QVariantMap{{"type", "EnumerationNow"},
                                         {"UserName", kUser},
                                         {"Profile", ownProfile()},
                                         {"ExcludeSettings", true}});
    // The walk starts again, its database emptied first.
    ASSERT_TRUE(walkRestarted(*app));
    EXPECT_TRUE(controller.isBackupSetModified());
    EXPECT_TRUE(legacy->excludeModified);
    EXPECT_FALSE(legacy->verifyNow);
    EXPECT_EQ(spy->count("changeBackupSetArray"), 1);
    EXPECT_FALSE(UserDS::userDsObject()->ShouldSkipCacheDBCheck()) << "the set kept its path";
}

// The console changed a dedup account's exclusions: as after the application's own change, the
// cache-database decision and the watch take the set before the walk starts again.
TEST_F(EnumerationSetChangeTest, AConsoleExclusionChangeOfADedupAccountReloadsTheWatchBeforeTheRestart)
{
    auto app = bound(ownProfile(), kUser);
    const auto spy = watch(kUser, {"/home/alice/old"});
    writeOnlineSet({"/home/alice/old"});
    UserDS::userDsObject()->setShouldSkipCacheDBCheck(true);
    ConsoleSettingsShellFollowUp followUp(controller, [](const QString &, const QString &) { return true; });
    followUp.exclusionsChanged({{"Profile", ownProfile()}, {"UserName", kUser}}, true);
    ASSERT_TRUE(walkRestarted(*app));
    EXPECT_EQ(spy->count("excludeChanged"), 1);
    EXPECT_EQ(spy->count("changeBackupSetArray"), 1);
    EXPECT_FALSE(UserDS::userDsObject()->ShouldSkipCacheDBCheck()) << "the set kept its path";
}

TEST_F(EnumerationSetChangeTest, EnumerationNowWithoutFlagsIsTheSettingsVerifyNow)
{
    // A profile whose user can be written as: the running user's.
    const QString profile = selfName();
    const QString signIn = homes.path() + "/" + profile + "/.local/share/Quarvel/LastUserLoginDetails.plist";
    QDir().mkpath(QFileInfo(signIn).path());
    ASSERT_TRUE(PropertyList::write(signIn, QVariantMap{{"Username", kUser}}));
    const QString settings = homes.path() + "/" + profile + "/.local/share/Quarvel/" + kUser + "/EnumerationVerifySelectionSettings.plist";
    QDir().mkpath(QFileInfo(settings).path());
    const QDateTime long_ago = QDateTime::currentDateTime().addDays(-30);
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{kUser, QVariantMap{{"EnumerationFrequency", "Days"},
                                                                              {"VerifySelection", "1"},
                                                                              {"EnumerationTime", long_ago},
                                                                              {"LastEnumeratedTime", long_ago}}}}));
    auto app = bound(profile, kUser);
    app->send("Enumeration", QVariantMap{{"type", "EnumerationNow"}, {"UserName", kUser}, {"Profile", profile}});
    ASSERT_TRUE(walkRestarted(*app));
    EXPECT_TRUE(legacy->verifyNow);
    EXPECT_FALSE(legacy->excludeModified);
    EXPECT_FALSE(controller.isBackupSetModified());
    const QDateTime last =
        PropertyList::readDictionary(settings).value(kUser).toMap().value("LastEnumeratedTime").toDateTime();
    EXPECT_GT(last, long_ago.addDays(29));
}

// Deduplication switched off in the application's settings: the walk restarts through the
// verify-selection path as a changed dedup state, and that restart records the account's new type
// (2, deduplicating by its sign-in details) in place of the database-driven type 1.
TEST_F(EnumerationSetChangeTest, DeduplicationSwitchedOffRecordsTheAccountsNewTypeWhenTheWalkRestarts)
{
    const QString profile = selfName();
    const QString base = homes.path() + "/" + profile + "/.local/share/Quarvel/";
    QDir().mkpath(base + kUser);
    ASSERT_TRUE(PropertyList::write(base + "LastUserLoginDetails.plist", QVariantMap{{"Username", kUser}}));
    const QDateTime long_ago = QDateTime::currentDateTime().addDays(-30);
    ASSERT_TRUE(PropertyList::write(base + kUser + "/EnumerationVerifySelectionSettings.plist",
                                    QVariantMap{{kUser, QVariantMap{{"EnumerationFrequency", "Days"},
                                                                    {"VerifySelection", "1"},
                                                                    {"EnumerationTime", long_ago},
                                                                    {"LastEnumeratedTime", long_ago}}}}));
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(AccountType::DedupDBFetch, kUser);
    registry->setShouldUpdateDedupType(false);
    installServerDatabaseOrchestration(controller);
    auto app = bound(profile, kUser);
    app->send("DeduplicationState",
              QVariantMap{{"UserName", kUser}, {"Profile", profile}, {"Deduplication", false}});
    ASSERT_TRUE(pumpUntil([&] { return registry->typeOfUser(kUser) == AccountType::Dedup; }))
        << int(registry->typeOfUser(kUser));
    EXPECT_FALSE(controller.isDedupStateChanged()) << "the restart took the changed state";
    EXPECT_FALSE(controller.shouldUpdateUserType());
    enumeration->waitForRestarts();
    controller.messageHandlers().deduplication = nullptr;
    controller.messageHandlers().dedupStartup = nullptr;
}

TEST_F(EnumerationSetChangeTest, StartingAWalkWritesThePartitionList)
{
    const QString partitions = QDir::homePath() + "/.local/share/Quarvel/systemDiskPartitionDetails.plist";
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(partitions).path())) << "a fresh data folder";
    // Written before anything else, even for a request that walks nothing (no account).
    enumeration->startEnumeration({{"Profile", ownProfile()}, {"BackupsetType", "Online"}});
    EXPECT_TRUE(QFileInfo::exists(partitions)) << partitions.toStdString();
}

} // namespace

namespace {

// The per-account requests that reach the same watch and calculators.
class AccountRequestsReachTest : public EnumerationSetChangeTest {
protected:
    void SetUp() override
    {
        EnumerationSetChangeTest::SetUp();
        perAccount = std::make_shared<PerAccountRequestHandler>(controller);
        controller.messageHandlers().perAccount = perAccount;
    }
    std::shared_ptr<PerAccountRequestHandler> perAccount;
};

TEST_F(AccountRequestsReachTest, StoppingAnAccountsOperationsStopsItsWatchOnThatProfileOnly)
{
    const auto other = watch("b@example.com", {"/home/alice/docs"});
    perAccount->stopAllOperationsForUser(kUser, ownProfile());
    EXPECT_EQ(other->count("stopCDPController"), 0);
    const auto own = watch(kUser, {"/home/alice/docs"});
    perAccount->stopAllOperationsForUser(kUser, "bob");
    EXPECT_EQ(own->count("stopCDPController"), 0) << "another profile";
    perAccount->stopAllOperationsForUser(kUser, ownProfile());
    EXPECT_EQ(own->count("stopCDPController"), 1);
}

TEST_F(AccountRequestsReachTest, StopSizeCalculationEndsOnlyWhatTheApplicationIsShown)
{
    auto app = bound(ownProfile(), kUser);
    app->send("StopSizeCalculation", QVariantMap());
    ASSERT_TRUE(pumpUntil([&] { return daemonTrace(*bundle).contains("StopSizeCalculationOfUIDisplay"); }));
    EXPECT_FALSE(daemonTrace(*bundle).contains("backup stop calculation"));

    trigger->setShouldCalculateSizeForUIDisplay(true, true);
    app->send("StopSizeCalculation", QVariantMap());
    ASSERT_TRUE(pumpUntil(
        [&] { return daemonTrace(*bundle).contains("StopSizeCalculationOfUIDisplay local backup stop calculation"); }));
    EXPECT_FALSE(daemonTrace(*bundle).contains("online backup stop calculation"));
    EXPECT_FALSE(trigger->shouldCalculateSizeForUIDisplay(true));
}

} // namespace
