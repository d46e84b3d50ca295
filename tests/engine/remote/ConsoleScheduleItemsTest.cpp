#include "tests/engine/remote/ConsoleFilesFixture.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/remote/ConsoleScheduleItems.h"

namespace {

using Item = QuarvelScheduleItem;

class ConsoleScheduleItemsTest : public ConsoleFilesFixture {
protected:
    ConsoleScheduleItems items() const
    {
        ConsoleScheduleItems s(profile, QLatin1String(kAccount));
        s.setClock([this] { return now; });
        return s;
    }
    QString key() const { return QLatin1String(kAccount) + QStringLiteral(": ") + profile; }
    Item schedule(int backupType, int frequency, QList<qint32> days = {}) const
    {
        Item item;
        item.setUsername(key());
        item.setBackupType(backupType);
        item.setFrequency(frequency);
        item.setSelectedDaysForSchedule(days);
        item.setScheduleTime(QDateTime(QDate(2026, 12, 1), QTime(21, 30, 0)));
        return item;
    }
    QuarvelScheduleFile file() const { return QuarvelScheduleFile(items().paths().schedule); }
    QuarvelScheduleFile::Items stored() const { return file().read().value_or(QuarvelScheduleFile::Items{}); }
    QString onlineSet() const { return QStringLiteral("Default BackupSet_") + profile; }
    QString localSet() const { return QStringLiteral("LocalBackupSet_") + profile; }
    QVariantMap details() const { return PropertyList::readDictionary(items().paths().notificationDetails); }

    // Tuesday 15 December 2026.
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(10, 45, 0));
};

} // namespace

TEST_F(ConsoleScheduleItemsTest, ItemsAreBuiltFromTheScheduleAndNotificationFiles)
{
    Item typeOne = schedule(0, Item::Daily);
    typeOne.setScheduleType(1);
    Item otherAccount = schedule(0, Item::Daily);
    otherAccount.setUsername(QStringLiteral("someone: else"));
    ASSERT_TRUE(file().write({schedule(1, Item::Daily), schedule(0, Item::SelectedDays, {0, 2, 4}), schedule(2, Item::Daily),
                              otherAccount}));
    write(items().paths().notificationDetails,
          QVariantMap{{"notifyMe", 0}, {"emailEnableState", 1}, {"emailIDs", "a@b.cd"}, {"emailEnableStateOfLocal", 0},
                      {"emailIDsOfLocal", "x@y.zz"}, {"desktopNotfnState", 1}});
    write(items().paths().cutOff, QVariantMap{{"EnableCutoffTimeKey", 1},
                                               {"CutoffTimeKey", QDateTime(QDate(2026, 1, 1), QTime(17, 30))},
                                               {"LocalEnableCutoffTimeKey", 0}});

    const QVariantList list = items().build(QStringLiteral("online"), false).toList();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap local = list[0].toMap();
    const QVariantMap online = list[1].toMap();
    EXPECT_EQ(online.value("recno").toString(), QStringLiteral("1"));
    EXPECT_EQ(online.value("bksetname").toString(), onlineSet());
    EXPECT_EQ(online.value("freq").toString(), QStringLiteral("135"));
    EXPECT_EQ(online.value("nxttrftime").toString(), QStringLiteral("12-01-2026 21:30:00"));
    EXPECT_EQ(online.value("mailnoti").toString(), QStringLiteral("3"));
    EXPECT_EQ(online.value("email").toString(), QStringLiteral("a@b.cd"));
    EXPECT_EQ(online.value("cutoff").toString(), QStringLiteral("05:30:00 PM"));
    EXPECT_EQ(online.value("desknoti").toString(), QStringLiteral("1"));
    EXPECT_EQ(online.value("misssch").toString(), QStringLiteral("0"));
    EXPECT_EQ(local.value("freq").toString(), QStringLiteral("1234567"));
    EXPECT_TRUE(local.value("nxttrftime").toString().startsWith(QStringLiteral("2026-12-01 21:30:00 ")));
    EXPECT_EQ(local.value("mailnoti").toString(), QStringLiteral("2"));
    EXPECT_EQ(local.value("email").toString(), QString());
    EXPECT_EQ(local.value("cutoff").toString(), QString());

    // The XML form: the online element, then the local one, nothing between.
    const QString xml = items().build(QStringLiteral("online"), true).toString();
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<item recno=\"1\" bksetname=\"") + onlineSet())) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("/><item recno=\"2\"")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("desknoti_mac=\"1\" misssch_mac=\"0\"/>")));
}

TEST_F(ConsoleScheduleItemsTest, AnAccountWithoutSchedulesGetsTheDefaultItemOfTheSet)
{
    write(items().paths().notificationDetails, QVariantMap{{"notifyMeOfLocal", 1}, {"emailIDsOfLocal", "x@y.zz"}});
    const QVariantList list = items().build(QStringLiteral("local"), false).toList();
    ASSERT_EQ(list.size(), 1);
    const QVariantMap item = list.first().toMap();
    EXPECT_EQ(item.value("recno").toString(), QStringLiteral("2"));
    EXPECT_EQ(item.value("email").toString(), QStringLiteral("x@y.zz"));
    EXPECT_EQ(item.value("freq").toString(), QString());
    EXPECT_EQ(item.value("desknoti").toString(), QStringLiteral("0"));
    EXPECT_EQ(item.size(), 11);
    EXPECT_TRUE(items().build(QStringLiteral("network"), false).toList().isEmpty());
}

TEST_F(ConsoleScheduleItemsTest, AReceivedItemChangesCreatesOrDeletesTheSetsSchedule)
{
    Item typeOne = schedule(1, Item::Daily);
    typeOne.setScheduleType(1);
    Item network = schedule(2, Item::Daily);
    ASSERT_TRUE(file().write({schedule(0, Item::Daily), typeOne, network}));
    write(items().paths().notificationDetails, QVariantMap{{"emailIDs", "old@b.cd"}, {"emailEnableState", 1}});

    // The seven days: daily; the time of day of the text, today or later.
    items().apply(QVariantMap{{"bksetname", onlineSet()}, {"freq", "1234567"}, {"nxttrftime", "2020_01_01 09:00:00"},
                              {"mailnoti", "2"}, {"misssch_mac", "1"}, {"misssch", "0"}, {"cutoff", "06:00:00 PM"}});
    auto list = stored();
    ASSERT_EQ(list.size(), 3);
    const Item online = list.last();
    EXPECT_EQ(online.backupType(), 0);
    EXPECT_EQ(online.frequency(), Item::Daily);
    EXPECT_EQ(online.selectedDaysForSchedule().size(), 7);
    EXPECT_EQ(online.scheduleTime(), QDateTime(now.date().addDays(1), QTime(9, 0)));
    EXPECT_TRUE(online.isUseSSL());
    // "mailnoti" without "email" clears the addresses and the switch.
    QVariantMap d = details();
    EXPECT_EQ(d.value("emailIDs").toString(), QString());
    EXPECT_EQ(d.value("emailEnableState").toInt(), 0);
    EXPECT_EQ(d.value("notifyMe").toInt(), 1);
    EXPECT_EQ(d.value("startMissedJobState").toInt(), 1);
    const QVariantMap cutOff = PropertyList::readDictionary(items().paths().cutOff);
    EXPECT_EQ(cutOff.value("CutoffTimeKey").toDateTime(), QDateTime(now.date(), QTime(18, 0)));
    EXPECT_EQ(cutOff.value("EnableCutoffTimeKey").toInt(), 1);
    // The type-1 and network-drive items are left as they were.
    EXPECT_EQ(list[0], typeOne);
    EXPECT_EQ(list[1], network);

    // "Immediate": frequency 0, now, the days kept.
    items().apply(QVariantList{QVariantMap{{"bksetname", onlineSet()}, {"freq", "Immediate"}, {"nxttrftime", "10:00:00"}}});
    EXPECT_EQ(stored().last().frequency(), Item::Immediate);
    EXPECT_EQ(stored().last().scheduleTime(), now);
    EXPECT_EQ(stored().last().selectedDaysForSchedule().size(), 7);

    // A local set without a schedule gets one, made from the last sign-in.
    write(items().paths().lastSignIn, QVariantMap{{"EPassword", "scrambled"}, {"serverName", "127.0.0.1"}});
    items().apply(QVariantMap{{"bksetname", localSet()}, {"freq", "2"}, {"nxttrftime", "08:00:00"}});
    list = stored();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.last().backupType(), 1);
    EXPECT_EQ(list.last().password(), QStringLiteral("scrambled"));
    EXPECT_EQ(list.last().frequency(), Item::SelectedDays);
    EXPECT_EQ(list.last().selectedDaysForSchedule(), QList<qint32>{1});
    EXPECT_EQ(list.last().scheduleTime(), QDateTime(QDate(2026, 12, 21), QTime(8, 0)));
    EXPECT_TRUE(list.last().processReferenceFile().endsWith(QStringLiteral("/ConsoleUser/localBackupReferenceFile.plist")));

    // An empty "freq" deletes the set's schedule and only that one.
    items().apply(QVariantMap{{"bksetname", onlineSet()}, {"freq", ""}});
    list = stored();
    ASSERT_EQ(list.size(), 3);
    for (const Item &left : list)
        EXPECT_NE(left.backupType() == 0 && left.scheduleType() == 0, true);
}

TEST_F(ConsoleScheduleItemsTest, WithoutSchedulesAnItemWithoutTimesOnlyChangesNotifications)
{
    write(items().paths().notificationDetails, QVariantMap{{"desktopNotfnState", 0}});
    items().apply(QVariantMap{{"bksetname", onlineSet()}, {"desknoti", "1"}, {"email", "n@b.cd"}});
    EXPECT_FALSE(QFileInfo::exists(items().paths().schedule));
    EXPECT_EQ(details(), (QVariantMap{{"desktopNotfnState", 1}, {"emailIDs", "n@b.cd"}, {"emailEnableState", 1}}));

    // An item of no known set makes no schedule.
    items().apply(QVariantMap{{"bksetname", "Default BackupSet_someoneelse"}, {"freq", "1"}});
    EXPECT_TRUE(stored().isEmpty());
}
