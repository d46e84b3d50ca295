// When a dedup account's verify-selection entry is due, with a fixed clock.
#include "engine/shell/ScheduledEnumeration.h"

#include "tests/engine/shell/ShellFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WalkedProfileEnumeration.h"

#include "common/account/AccountType.h"
#include "common/account/DedupStatusFile.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/DriverShellServices.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using ScheduledEnumeration::Entry;
using ScheduledEnumeration::isDue;

TEST(ScheduledEnumeration, EntriesAreDueByTheirFrequency)
{
    const QDate today(2026, 12, 14);
    const auto at = [&](int day, int hour, int minute = 0) {
        return QDateTime(today.addDays(day), QTime(hour, minute));
    };
    const struct {
        const char *name;
        Entry entry;
        QDateTime now;
        bool due;
    } cases[] = {
        {"minutes, 0 counts as 1", {"Minutes", 0, at(0, 10), at(0, 8)}, at(0, 8, 1), true},
        {"minutes, not yet", {"Minutes", 5, at(0, 10), at(0, 8)}, at(0, 8, 4), false},
        {"hours", {"Hours", 2, at(0, 10), at(0, 8)}, at(0, 10), true},
        {"hours, not yet", {"Hours", 2, at(0, 10), at(0, 8)}, at(0, 9, 59), false},
        {"days, slot later today", {"Days", 1, at(-5, 10), at(0, 8)}, at(0, 10), true},
        {"days, before the slot", {"Days", 1, at(-5, 10), at(0, 8)}, at(0, 9, 59), false},
        {"days, slot passed: tomorrow", {"Days", 1, at(-5, 10), at(0, 11)}, at(0, 23), false},
        {"days, tomorrow's slot", {"Days", 1, at(-5, 10), at(0, 11)}, at(1, 10), true},
        {"days, 0 is every tick", {"Days", 0, at(-5, 10), at(0, 11)}, at(0, 11), true},
        {"unknown word", {"Weeks", 1, at(-5, 10), at(-1, 11)}, at(0, 11), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDue(c.entry, c.now), c.due) << c.name;
}

namespace {

class ScheduledEnumerationCheck : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        loadAppFilePath(controller);
        profile = shelltest::selfName();
        controller.setHomeDirProfile({{homes.path() + "/" + profile, profile}});
        UserDS *registry = UserDS::userDsObject();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(AccountType::Dedup, user);
        registry->setShouldUpdateDedupType(false);
        const auto set = std::make_shared<WalkedProfileEnumeration>();
        ProfileEnumeration::setHooks({.find = [set](const QString &, const QString &, const QString &) {
                                          return std::static_pointer_cast<ProfileEnumeration>(set);
                                      },
                                      .create = {}});
        const QString home = homes.path() + "/" + profile + "/.local/share/Quarvel/";
        QDir().mkpath(home + user);
        ASSERT_TRUE(PropertyList::write(home + "LastUserLoginDetails.plist", QVariantMap{{"Username", user}}));
        settings = home + user + "/EnumerationVerifySelectionSettings.plist";
    }
    void TearDown() override
    {
        ProfileEnumeration::setHooks({});
        ShellTest::TearDown();
    }
    void writeEntry(const QString &frequency, const QDateTime &last)
    {
        ASSERT_TRUE(PropertyList::write(
            settings, QVariantMap{{user, QVariantMap{{"EnumerationFrequency", frequency},
                                                     {"VerifySelection", 1},
                                                     {"EnumerationTime", last},
                                                     {"LastEnumeratedTime", last}}}}));
    }
    int walksStarted() const
    {
        int count = 0;
        for (const shelltest::Call &call : handlers->calls())
            count += call.method == "startEnumeration" ? 1 : 0;
        return count;
    }

    const QString user = "dedup@example.com";
    QString profile;
    QString settings;
};

TEST_F(ScheduledEnumerationCheck, ADueEntryWaitsForTheSchedulersOnlineBackupOfTheAccount)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime last = now.addDays(-2);
    const QString scheduleTrace = bundle->pathForKey("ScheduleTraceFilePath");
    const struct {
        const char *name;
        const char *frequency;
        bool scheduleRuns;
        int walks;
        const char *trace;
    } cases[] = {
        {"hours, nothing runs", "Hours", false, 1,
         "Scheduled Enumeration isAnyBackupRunning:0 isAnyOnlineScheduleBackupRunning:0"},
        {"hours, the scheduler's backup runs", "Hours", true, 0,
         "Scheduled Enumeration isAnyBackupRunning:0 isAnyOnlineScheduleBackupRunning:1"},
        {"days, the scheduler's backup runs", "Days", true, 0,
         "Scheduled enumeration isAnyOnlineBackupRunning:0 isAnyOnlineScheduleBackupRunning:1"},
    };
    for (const auto &c : cases) {
        writeEntry(c.frequency, last);
        const int before = walksStarted();
        QStringList asked;
        ScheduledEnumeration::checkForEnumeration(controller, now, [&](const QString &u, const QString &p) {
            asked << u + "/" + p;
            return c.scheduleRuns;
        });
        EXPECT_EQ(asked, QStringList{user + "/" + profile}) << c.name;
        EXPECT_EQ(walksStarted() - before, c.walks) << c.name;
        EXPECT_TRUE(QString::fromUtf8(TestFiles::read(scheduleTrace)).contains(c.trace)) << c.name;
        // Due either way: the entry waits a whole interval again.
        const QDateTime stored =
            PropertyList::readDictionary(settings).value(user).toMap().value("LastEnumeratedTime").toDateTime();
        EXPECT_EQ(stored.toSecsSinceEpoch(), now.toSecsSinceEpoch()) << c.name;
    }
}

// The update tick walks the sets only while the driver finds the dedup flows on: the account's
// dedup status file saying "0" holds a due entry back, its time included; without it the walk starts.
TEST_F(ScheduledEnumerationCheck, TheTickWalksOnlyWhileTheDedupFlowsAreOn)
{
    qputenv("ZP_CONSOLE_USER", profile.toLocal8Bit());
    const auto driver = std::make_shared<DriverShellServices>(controller);
    controller.messageHandlers().driver = driver;
    controller.setGQuarvelUserName(user);
    ScheduledEnumeration::install(controller);
    const auto tick = controller.timerCallbacks().checkForUpdate;
    ASSERT_TRUE(tick);
    const QString status = driver->pathForKey("UserStatusForDedup");
    ASSERT_TRUE(status.startsWith(homes.path())) << status.toStdString();
    QDir().mkpath(QFileInfo(status).absolutePath());
    ASSERT_TRUE(PropertyList::write(status, DedupStatusFile::offContent()));
    const QDateTime last = QDateTime::currentDateTime().addDays(-2);
    writeEntry("Hours", last);
    const auto lastEnumerated = [&] {
        return PropertyList::readDictionary(settings)
            .value(user)
            .toMap()
            .value("LastEnumeratedTime")
            .toDateTime();
    };

    tick();
    EXPECT_EQ(walksStarted(), 0);
    EXPECT_EQ(lastEnumerated().toSecsSinceEpoch(), last.toSecsSinceEpoch());

    ASSERT_TRUE(QFile::remove(status));
    tick();
    EXPECT_EQ(walksStarted(), 1);
    EXPECT_GT(lastEnumerated(), last);
}

} // namespace
