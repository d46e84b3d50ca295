// Schedule items as the three applications archive and read them, and the schedule file's lock.
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/KeyedArchive.h"

#include "tests/support/LocalZone.h"
#include "tests/support/ScopedLocale.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Item = QuarvelScheduleItem;
using Form = QuarvelScheduleItem::Form;

Item sample()
{
    Item item;
    item.setScheduleType(0);
    item.setBackupType(1);
    item.setScheduleTime(QDateTime(QDate(2026, 3, 9), QTime(2, 15, 7)));
    item.setFrequency(Item::SelectedDays);
    item.setStatus(Item::InProgress);
    item.setModified(3);
    item.setDestination(QStringLiteral("/media/disk"));
    item.setUsername(QStringLiteral("carol: alice"));
    item.setQuarvelUserName(QStringLiteral("carol"));
    item.setProfileName(QStringLiteral("alice"));
    item.setEmailids(QStringLiteral("a@example.test"));
    item.setDisplayDesktopNotification(true);
    item.setShouldStartMissedScheduleBackup(true);
    item.setSendEmailNotification(true);
    item.setUserAtServer(QStringLiteral("carol@host::zephane"));
    item.setServerName(QStringLiteral("host"));
    item.setQuotaServerName(QStringLiteral("quota"));
    item.setPassword(QStringLiteral("scrambled"));
    item.setProcessReferenceFile(QStringLiteral("/home/alice/ref"));
    item.setSSL(QStringLiteral("YES"));
    item.setScheduleTimeSettings(2);
    item.setSelectedDaysForSchedule({1, 3});
    item.setSendLogExtract(true);
    item.setNotifyOnFailure(true);
    item.setIsAutoSyncEnabled(true);
    item.setNotifyMe(7);
    item.setScheduleBackupWillRestart(true);
    return item;
}

// Through the file, as the programs write and read it.
std::optional<Item> roundTrip(const Item &item, Form form)
{
    QTemporaryDir dir;
    const QuarvelScheduleFile file(dir.filePath(QStringLiteral("Schedules.plist")), form);
    QString error;
    EXPECT_TRUE(file.write({item}, &error)) << qPrintable(error);
    const auto items = file.read(&error);
    if (!items || items->size() != 1)
        return std::nullopt;
    return items->first();
}

} // namespace

TEST(ScheduleItem, EngineFormKeepsEveryFieldAndTheMonitorFormDropsOnlyTheRestartFlag)
{
    const Item item = sample();
    const auto engine = roundTrip(item, Form::Engine);
    ASSERT_TRUE(engine);
    EXPECT_EQ(*engine, item);
    EXPECT_EQ(engine->notifyMe(), 7);

    const auto monitor = roundTrip(item, Form::Monitor);
    ASSERT_TRUE(monitor);
    EXPECT_FALSE(monitor->scheduleBackupWillRestart());
    Item expected = item;
    expected.setScheduleBackupWillRestart(false);
    EXPECT_EQ(*monitor, expected);
}

TEST(ScheduleItem, ReadsOnlyItsOwnClassAndPlainValues)
{
    const ArchivedObject good{Item::kClassName, {}, {{"frequency", 1}, {"username", "carol"}}};
    // Wrong kinds of values read as absent; another class is not an item at all.
    const ArchivedObject odd{Item::kClassName,
                             {},
                             {{"frequency", "1"},
                              {"username", 5},
                              {"scheduleTime", "yesterday"},
                              {"selectedDaysForSchedule", QVariantList{2, "x", 4}}}};
    const ArchivedObject stranger{QStringLiteral("NSTask"), {}, {{"frequency", 1}}};
    const QByteArray bytes = KeyedArchive::archivedData(
        {{"Schedules", QVariantList{QVariant::fromValue(good), QVariant::fromValue(odd),
                                    QVariant::fromValue(stranger), QStringLiteral("text")}}});
    const auto items = QuarvelScheduleFile::decode(bytes);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ(items->at(0).frequency(), 1);
    EXPECT_EQ(items->at(0).username(), QStringLiteral("carol"));
    // A key missing from the archive reads as zero or nothing, not as a new item's default.
    EXPECT_EQ(items->at(0).destination(), QString());
    EXPECT_EQ(items->at(1).frequency(), 0);
    EXPECT_EQ(items->at(1).username(), QString());
    EXPECT_FALSE(items->at(1).scheduleTime().isValid());
    EXPECT_EQ(items->at(1).selectedDaysForSchedule(), (QList<qint32>{2, 4}));

    EXPECT_FALSE(QuarvelScheduleFile::decode(QByteArray("not an archive")));
    const auto noKey = QuarvelScheduleFile::decode(KeyedArchive::archivedData({{"Other", 1}}));
    ASSERT_TRUE(noKey);
    EXPECT_TRUE(noKey->isEmpty());
}

TEST(ScheduleItem, CopyEqualityAndSettersFollowTheEditorsRules)
{
    const Item item = sample();
    const Item copy = item.copy();
    EXPECT_EQ(copy.notifyMe(), 0);
    EXPECT_EQ(copy.scheduleTimeSettings(), 0);
    EXPECT_TRUE(copy.selectedDaysForSchedule().isEmpty());
    EXPECT_EQ(copy.frequency(), item.frequency());
    EXPECT_EQ(copy.password(), item.password());
    EXPECT_TRUE(copy.scheduleBackupWillRestart());

    Item later = item;
    later.setScheduleTime(item.scheduleTime().addSecs(30));
    EXPECT_TRUE(later.isEqualToScheduleItem(item));
    EXPECT_FALSE(item.isEqualToScheduleItem(later));
    later.setProfileName(QStringLiteral("bob"));
    EXPECT_FALSE(later.isEqualToScheduleItem(item));
    EXPECT_TRUE(later.isEqualToScheduleItem(item, Form::Monitor));

    Item ssl;
    ssl.setSSL(QStringLiteral("yes"));
    EXPECT_FALSE(ssl.isUseSSL());
    ssl.setSSL(QStringLiteral("YES"));
    EXPECT_TRUE(ssl.isUseSSL());
}

TEST(ScheduleItem, TextForms)
{
    Item item;
    EXPECT_EQ(item.frequency(), Item::Daily);
    EXPECT_EQ(item.destination(), QStringLiteral("My Quarvel"));
    item.setStatus(7);
    EXPECT_EQ(item.statusString(), QStringLiteral("InvalidStatus"));
    item.setBackupType(4);
    EXPECT_EQ(item.backupTypeString(), QString());
    item.setBackupType(2);
    EXPECT_EQ(item.backupTypeString(), QStringLiteral("NetworkDrive Backup"));
    item.setFrequency(Item::SelectedDays);
    item.setSelectedDaysForSchedule({1, 3, 9});
    EXPECT_EQ(item.scheduledDays(), QStringLiteral("Monday,Wednesday"));
    item.setSelectedDaysForSchedule({});
    EXPECT_EQ(item.scheduledDays(), QStringLiteral("None"));
    item.setScheduleTime(QDateTime(QDate(2026, 1, 5), QTime(14, 7)));
    EXPECT_EQ(item.scheduleTimeString(), QStringLiteral("01/05/2026 02:07 PM"));
    // The clock follows the user's locale, the fixed format's digits and markers do not.
    for (const auto &[name, text] : {std::pair{"de_DE.UTF-8", "01/05/2026 14:07"},
                                     std::pair{"ko_KR.UTF-8", "01/05/2026 02:07 PM"},
                                     std::pair{"ar_EG.UTF-8", "01/05/2026 02:07 PM"}}) {
        const ScopedLocale locale(name);
        EXPECT_EQ(item.scheduleTimeStringForNextSchedule(), QString::fromLatin1(text)) << name;
        EXPECT_EQ(item.scheduleTimeString(Item::Form::Monitor), QString::fromLatin1(text)) << name;
    }
    item.setQuarvelUserName(QStringLiteral("carol: alice"));
    EXPECT_EQ(item.accountName(), QStringLiteral("carol"));
}

TEST(ScheduleFile, MissingEmptyAndPrivate)
{
    QTemporaryDir dir;
    const QuarvelScheduleFile file(dir.filePath(QStringLiteral("Schedules.plist")));
    EXPECT_FALSE(file.read());
    ASSERT_TRUE(file.write({}));
    const auto items = file.read();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link in place of the file is never followed.
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(file.write({sample()}));
    QFile::rename(file.path(), target);
    ASSERT_TRUE(QFile::link(target, file.path()));
    EXPECT_FALSE(file.read());
}

// 01:30 shows twice on a fall-back night (2026-11-01 in Los Angeles, at -7 and then at -8; on
// 2026-04-05 Lord Howe shows 01:45 at +11 and then at +10:30): an item at either showing reads
// back at that one, whatever the reader met before, or an hourly item would run again at once or
// skip an hour. Fractions of a second still go.
TEST(ScheduleFile, ATimeShownTwiceKeepsItsShowing)
{
    const struct {
        const char *zone;
        QDate day;
        QTime time;
        int firstOffset, secondOffset;
    } nights[] = {{"America/Los_Angeles", {2026, 11, 1}, {1, 30}, -7 * 3600, -8 * 3600},
                  {"Australia/Lord_Howe", {2026, 4, 5}, {1, 45}, 11 * 3600, 21 * 1800}};
    for (const auto &night : nights) {
        SCOPED_TRACE(night.zone);
        const LocalZone zone(night.zone);
        QTemporaryDir dir;
        const QuarvelScheduleFile file(dir.filePath(QStringLiteral("Schedules.plist")));
        QuarvelScheduleFile::Items written;
        for (const int offset : {night.firstOffset, night.secondOffset, night.firstOffset}) {
            QuarvelScheduleItem item = sample();
            item.setScheduleTime(QDateTime(night.day, night.time.addMSecs(250), QTimeZone(offset)));
            written << item;
        }
        ASSERT_TRUE(file.write(written));
        const auto read = file.read();
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            const QDateTime expected = written.at(i).scheduleTime().addMSecs(-250);
            EXPECT_EQ(read->at(i).scheduleTime().toUTC(), expected.toUTC()) << i;
            EXPECT_EQ(read->at(i).scheduleTime().time(), night.time) << i;
        }
    }
}

TEST(ScheduleFile, WritersUnderTheLockLoseNoChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Schedules.plist"));
    constexpr int kWriters = 4;
    constexpr int kEach = 15;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([path, w] {
            // Each writer its own file object, as separate applications would have.
            const QuarvelScheduleFile file(path);
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(file.update([&](QuarvelScheduleFile::Items &items) {
                    Item item;
                    item.setModified(w * 100 + i);
                    items.append(item);
                    return true;
                }));
            }
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    const auto items = QuarvelScheduleFile(path).read();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), kWriters * kEach);
}

TEST(ScheduleFile, AWriterThatComesStraightBackLetsAWaitingOneIn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Schedules.plist"));
    constexpr qint64 kWaiting = -1;
    const auto holds = [](const QuarvelScheduleFile::Items &items, qint64 modified) {
        return std::any_of(items.cbegin(), items.cend(), [&](const Item &i) { return i.modified() == modified; });
    };
    // A writer with a long list in a loop: it holds the lock half a second a turn and locks again
    // at once, until the waiting writer's item is in the list (or forty turns, past any patience).
    std::atomic<bool> busyHolds{false};
    std::atomic<bool> waitingIn{false};
    std::thread busy([&] {
        const QuarvelScheduleFile file(path);
        for (int turn = 0; turn < 40 && !waitingIn; ++turn) {
            EXPECT_TRUE(file.update([&](QuarvelScheduleFile::Items &items) {
                waitingIn = holds(items, kWaiting);
                busyHolds = true;
                Item item;
                item.setModified(turn);
                items.append(item);
                std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a slow rewrite
                return true;
            }));
        }
    });
    while (!busyHolds)
        std::this_thread::yield();
    // With the default patience: twenty of the busy writer's turns.
    const QuarvelScheduleFile file(path);
    QString error;
    const bool added = file.update(
        [&](QuarvelScheduleFile::Items &items) {
            Item item;
            item.setModified(kWaiting);
            items.append(item);
            return true;
        },
        &error);
    busy.join();
    EXPECT_TRUE(added) << error.toStdString();
    EXPECT_TRUE(waitingIn) << "the busy writer saw the other's item while it still went on";
    const auto items = file.read();
    ASSERT_TRUE(items);
    EXPECT_TRUE(holds(*items, kWaiting));
}

TEST(ScheduleFile, AChangeThatFindsTheListLockedTooLongSaysSo)
{
    QTemporaryDir dir;
    const QuarvelScheduleFile file(dir.filePath(QStringLiteral("Schedules.plist")), Form::Engine,
                                   std::chrono::milliseconds(50));
    ASSERT_TRUE(file.write({sample()}));
    QString error;
    {
        // Another program holds the lock for longer than the writer's patience.
        const QuarvelScheduleFile::Lock other(file.path());
        ASSERT_TRUE(other.locked());
        bool changed = false;
        EXPECT_FALSE(file.update(
            [&](QuarvelScheduleFile::Items &items) {
                changed = true;
                items.clear();
                return true;
            },
            &error));
        EXPECT_FALSE(changed) << "nothing is read or changed without the lock";
        EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    }
    EXPECT_EQ(file.read().value_or(QuarvelScheduleFile::Items()).size(), 1);
    // Free again, the same change goes through.
    EXPECT_TRUE(file.update([](QuarvelScheduleFile::Items &items) {
        items.clear();
        return true;
    }));
    EXPECT_EQ(file.read().value_or(QuarvelScheduleFile::Items{sample()}).size(), 0);
}
