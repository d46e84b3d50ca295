// The report pieces: the next scheduled job, form escaping and the notification's wording.
#include "engine/shell/ReportSupport.h"

#include <gtest/gtest.h>

using namespace ReportSupport;

namespace {

const QDateTime kNow(QDate(2027, 3, 1), QTime(12, 0, 30));

ScheduledJob job(int frequency, qint64 minutes, const QString &user = "ann")
{
    return {frequency, kNow.addSecs(minutes * 60), user};
}

} // namespace

TEST(ReportSupport, NextScheduledItemTakesTheNearestWholeMinute)
{
    EXPECT_EQ(nextScheduledItem({job(2, 90, "a"), job(3, 30, "b")}, kNow)->quarvelUserName, "b");
    // A job without repetition at the same distance, placed first, is the one returned.
    EXPECT_EQ(nextScheduledItem({job(0, 30, "once"), job(2, 30, "b")}, kNow)->quarvelUserName, "once");
    // A passed time is nearer than any future one.
    EXPECT_EQ(nextScheduledItem({job(1, 5, "soon"), job(1, -10, "late")}, kNow)->quarvelUserName, "late");
    EXPECT_FALSE(nextScheduledItem({job(0, 5)}, kNow));
    EXPECT_FALSE(nextScheduledItem({}, kNow));
}

TEST(ReportSupport, SpecialCharactersAreEscaped)
{
    EXPECT_EQ(replcaeSpecialCharacters("a=b&c"), "a%3Db%26c");
    EXPECT_EQ(replcaeSpecialCharacters("k=="), "k%3D%3D");
}

TEST(ReportSupport, NotificationWording)
{
    struct Case {
        qint64 minutes;
        QString title;
    };
    // 2027 is no leap year: 400 days are 1.1 years.
    for (const Case &c : {Case{400 * 1440, "Your Backup job will start in next 1.1 year(s) ."},
                          Case{45 * 1440, "Your Backup job will start in next 1 month(s) ."},
                          Case{1440 + 300, "Your Backup job will start in next 1 day."},
                          Case{3 * 1440, "Your Backup job will start in next 3 day(s)."},
                          Case{60, "Your Backup job will start in next 1 hour."},
                          Case{150, "Your Backup job will start in next 2 hour(s)."},
                          Case{59, "Your Backup job will start in next 59 minute(s)."},
                          Case{0, "Your Backup job will start immediately."}}) {
        const QVariantMap info = notificationInfo("m", 0, 0, {job(1, c.minutes)}, "ann", kNow);
        EXPECT_EQ(info.value("Title").toString(), c.title) << c.minutes;
    }
    const QVariantMap other = notificationInfo("m", 600, 1000, {job(1, 59, "bob")}, "ann", kNow);
    EXPECT_EQ(other.value("Title").toString(), "Backup job will start in next 59 minute(s) for the account 'bob'.");
    EXPECT_EQ(other.value("Subtitle1").toString(), "Account Name       : ann");
    EXPECT_EQ(other.value("Subtitle3").toString(), "Scheduled Time     : Mar 01, 2027 12:59:30 PM");
    EXPECT_EQ(other.value("UsedQuota").toString(), " 60");
    const QVariantMap none = notificationInfo("m", 1200, 1000, {job(0, 5)}, "ann", kNow);
    EXPECT_EQ(none.value("Title").toString(), "No scheduled backup job(s)");
    EXPECT_EQ(none.value("Subtitle3").toString(), "");
    EXPECT_EQ(none.value("UsedQuota").toString(), " 100");
    EXPECT_EQ(notificationInfo("m", 5, 0, {}, "ann", kNow).value("UsedQuota").toString(), " 0");
}
