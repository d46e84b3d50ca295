// The decisions of the engine controller's older folder watch and schedule runner.
#include "tests/support/LocalZone.h"
#include "engine/shell/OlderFolderWatchRules.h"
#include "engine/shell/OlderScheduleRunnerRules.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(OlderFolderWatch, IntervalsVolumesExclusionsAndEvents)
{
    EXPECT_EQ(OlderFolderWatchRules::interval(1), 30);
    EXPECT_EQ(OlderFolderWatchRules::interval(5), 300);

    OlderFolderWatchRules rules;
    rules.createFileAndFolderlist({"/", "/Volumes/Data/keep", "/Volumes/Other/one.txt"},
                                  [](const QString &path) { return !path.endsWith(".txt"); });
    ASSERT_TRUE(rules.rootVolumeInBackupSet());
    EXPECT_TRUE(rules.checkForVolume("/Volumes/Else/a.txt"));
    EXPECT_FALSE(rules.checkForVolume("/Volumes/Data/keep/a.txt"));
    EXPECT_FALSE(rules.checkForVolume("/Volumes/Other/one.txt"));
    EXPECT_FALSE(rules.checkForVolume("/Users/ann/a.txt"));

    struct Case {
        const char *path;
        bool hidden;
        bool excluded;
    };
    for (const Case &c : {Case{"/Users/ann/.profile", true, true}, Case{"/Users/ann/.profile", false, false},
                          Case{"/Users/ann/.~lock", false, true}, Case{"/Users/ann/.DS_Store", false, true},
                          Case{"/Users/ann/doc.sb-1234", false, true}, Case{"/Users/ann/Spotlight", false, true},
                          Case{"/Volumes/Data", false, false}, Case{"/Users/ann/doc.txt", true, false}})
        EXPECT_EQ(rules.shouldExcludeFile(c.path, c.hidden), c.excluded) << c.path;

    EXPECT_EQ(rules.pathToQueue(4, "/Users/ann/a.txt", {}, false), "/Users/ann/a.txt");
    EXPECT_FALSE(rules.pathToQueue(0, "/Users/ann/Backups.backupdb/x", {}, false));
    EXPECT_FALSE(rules.pathToQueue(3, "/Users/ann/.doc.txt.X4f2", "/Users/ann/doc.txt", false))
        << "a hidden temporary copy renamed onto the saved file";
    EXPECT_EQ(rules.pathToQueue(3, "/Users/ann/old.txt", "/Users/ann/new.txt", false), "/Users/ann/new.txt");
    EXPECT_FALSE(rules.pathToQueue(2, "/Users/ann/a.txt", {}, false));

    const QDateTime now(QDate(2026, 12, 15), QTime(10, 0));
    EXPECT_TRUE(OlderFolderWatchRules::checkAnyScheduleJobNow({{now.addSecs(3 * 60), 0}}, now));
    EXPECT_FALSE(OlderFolderWatchRules::checkAnyScheduleJobNow({{now.addSecs(10 * 60), 0}}, now));
    EXPECT_TRUE(OlderFolderWatchRules::checkAnyScheduleJobNow({{now.addDays(-1), 1}}, now));
}

TEST(OlderScheduleRunner, DueItemsAndHowMissedOnesMoveOn)
{
    using namespace OlderScheduleRunnerRules;
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 0));
    EXPECT_TRUE(isDue(0, now.addSecs(-10 * 60), now, false)) << "10 minutes late";
    EXPECT_FALSE(isDue(0, now.addSecs(-20 * 60), now, false)) << "20 minutes late, missed jobs not allowed";
    EXPECT_TRUE(isDue(0, now.addSecs(-20 * 60), now, true));
    EXPECT_TRUE(isDue(0, now.addSecs(30), now, false)) << "less than a minute ahead";
    EXPECT_FALSE(isDue(0, now.addSecs(30 * 60), now, true)) << "ahead is never before now";

    // A daily item two days past moves to today at its time, or tomorrow when that has passed.
    EXPECT_EQ(moveOn(2, QDateTime(now.date().addDays(-2), QTime(11, 0)), now), QDateTime(now.date(), QTime(11, 0)));
    EXPECT_EQ(moveOn(2, QDateTime(now.date().addDays(-2), QTime(9, 0)), now),
              QDateTime(now.date().addDays(1), QTime(9, 0)));
    EXPECT_EQ(moveOn(3, QDateTime(now.date().addDays(-2), QTime(9, 0)), now),
              QDateTime(now.date().addDays(7), QTime(9, 0)));
    EXPECT_EQ(moveOn(1, QDateTime(now.date().addDays(-1), QTime(7, 25, 5)), now), QDateTime(now.date(), QTime(10, 25, 5)));
    EXPECT_FALSE(moveOn(0, now.addDays(-1), now));

    EXPECT_TRUE(isSystemDateEqualToScheduledDate(now.addSecs(30), now));
    EXPECT_FALSE(isSystemDateEqualToScheduledDate(now.addSecs(60), now));
    EXPECT_TRUE(noScheduledJobsAlertDue(now.addDays(-2), now, 0));
    EXPECT_FALSE(noScheduledJobsAlertDue(now.addDays(-2), now, 3));
    EXPECT_EQ(removeScheduleItemsForUser({"ann", "ann", "bob", "ann"}, "ann"), QStringList({"ann", "bob"}));
}

// The clock given in UTC (as a peer or a file may give a time) beside an item read from the
// schedule list: today, the hour and the minute are the user's, far east and west of UTC.
TEST(OlderScheduleRunner, MissedItemsMoveOnOnTheUsersCalendar)
{
    using namespace OlderScheduleRunnerRules;
    for (const char *zoneName : LocalZone::kZones) {
        SCOPED_TRACE(zoneName);
        const LocalZone zone(zoneName);
        const QDate today(2026, 12, 15);
        const QDateTime now(today, QTime(10, 0));
        const struct {
            int frequency;
            QDateTime item;
            QDateTime expected;
        } cases[] = {
            {1, QDateTime(today.addDays(-1), QTime(7, 25, 5)), QDateTime(today, QTime(10, 25, 5))},
            {2, QDateTime(today.addDays(-2), QTime(11, 0)), QDateTime(today, QTime(11, 0))},
            {2, QDateTime(today.addDays(-2), QTime(9, 0)), QDateTime(today.addDays(1), QTime(9, 0))},
            {3, QDateTime(today.addDays(-2), QTime(9, 0)), QDateTime(today.addDays(7), QTime(9, 0))},
            {4, QDateTime(today.addDays(-20), QTime(9, 0)), QDateTime(QDate(2027, 1, 15), QTime(9, 0))},
        };
        for (const auto &c : cases)
            EXPECT_EQ(moveOn(c.frequency, c.item, now.toUTC()), c.expected) << "frequency " << c.frequency;
        EXPECT_TRUE(isSystemDateEqualToScheduledDate(now.addSecs(30), now.toUTC()));
        EXPECT_FALSE(isSystemDateEqualToScheduledDate(now.addDays(1), now.toUTC()));
    }
}

// Over Los Angeles' spring-forward night (02:00-02:59 skipped on 2026-03-08) a missed item moves
// to the first moment after its skipped time that day, or to its own time on the next step.
TEST(OlderScheduleRunner, MissedItemsMoveOnOverASpringForwardNight)
{
    using namespace OlderScheduleRunnerRules;
    const LocalZone zone("America/Los_Angeles");
    const auto moment = [](int d, int h, int min, int offsetHours) {
        return QDateTime(QDate(2026, 3, d), QTime(h, min), QTimeZone(offsetHours * 3600));
    };
    const struct {
        const char *name;
        int frequency;
        QDateTime now, expected;
    } cases[] = {
        {"daily, before the jump: past it today", 2, moment(8, 1, 0, -8), moment(8, 3, 30, -7)},
        {"daily, after the jump: tomorrow at its time", 2, moment(8, 5, 0, -7), moment(9, 2, 30, -7)},
        {"weekly, after the jump: a week on at its time", 3, moment(8, 5, 0, -7), moment(15, 2, 30, -7)},
    };
    for (const auto &c : cases) {
        const QDateTime next = moveOn(c.frequency, moment(6, 2, 30, -8), c.now).value_or(QDateTime());
        EXPECT_EQ(next, c.expected) << c.name << ": " << qPrintable(next.toUTC().toString(Qt::ISODate));
    }
}

TEST(OlderScheduleRunner, LowBatterySkipsOnlyDailyAndSelectedDaysBackupsBelowTheLimit)
{
    const QVariantMap on{{"batteryButtonStatus", 1}, {"batteryPercent", 50}};
    const QVariantMap low{{"Current Capacity", 20}, {"Power Source State", "Battery Power"}, {"Is Charging", false}};
    struct Case {
        const char *name;
        QVariantMap settings;
        int frequency;
        int backupType;
        QVariantMap battery;
        bool skipped;
    };
    QVariantMap atLimit = low;
    atLimit.insert("Current Capacity", 50);
    QVariantMap charged = low;
    charged.insert("Is Charged", true);
    QVariantMap fullOnMains = low;
    fullOnMains.insert("Power Source State", "AC Power");
    QVariantMap chargingOnMains = fullOnMains;
    chargingOnMains.insert("Is Charging", true);
    const Case cases[] = {
        {"daily, low", on, 2, 0, low, true},
        {"selected days, type 1", on, 5, 1, low, true},
        {"charging on mains still counts", on, 2, 0, chargingOnMains, true},
        {"rule off", QVariantMap{{"batteryButtonStatus", 0}, {"batteryPercent", 50}}, 2, 0, low, false},
        {"no settings", {}, 2, 0, low, false},
        {"hourly", on, 1, 0, low, false},
        {"weekly", on, 3, 0, low, false},
        {"backup type 2", on, 2, 2, low, false},
        {"at the limit is not below it", on, 2, 0, atLimit, false},
        {"charged", on, 2, 0, charged, false},
        {"full on mains", on, 2, 0, fullOnMains, false},
        {"no battery", on, 2, 0, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OlderScheduleRunnerRules::skipForLowBattery(c.settings, c.frequency, c.backupType, c.battery),
                  c.skipped);
    }
}
