#include "tests/engine/remote/ConsoleFilesFixture.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsolePropagatedMessage.h"
#include "engine/remote/ConsoleWebsockPropagation.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString stamped(const QVariant &value, qint64 time)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("value"), QJsonValue::fromVariant(value)},
                                                       {QStringLiteral("time"), QString::number(time)}})
                                 .toJson(QJsonDocument::Compact));
}

class ConsolePropagatedMessageTest : public ConsoleFilesFixture {
protected:
    ConsolePropagatedMessage parser(QStringList groups = {}) const
    {
        return ConsolePropagatedMessage(profile, QLatin1String(kAccount), std::move(groups));
    }
    QVariantMap message(const char *type, const QVariantMap &record, const QVariantMap &addressing) const
    {
        QVariantMap m = addressing;
        m.insert(QStringLiteral("channeltype"), QLatin1String(type));
        m.insert(QStringLiteral("content"), QVariantList{record});
        return m;
    }
};

} // namespace

TEST_F(ConsolePropagatedMessageTest, AddressingByNameGroupAllAndEmptyGroupForLocks)
{
    struct Case {
        const char *type;
        QVariantMap addressing;
        QStringList groups;
        bool meant;
    };
    for (const Case &c : {Case{"settings", {{"cname", "other,consoleuser"}, {"grp", "g9"}}, {}, true},
                          Case{"settings", {{"grp", "all"}}, {}, true},
                          Case{"settings", {{"grp", "g1,g2"}}, {"g2"}, true},
                          Case{"settings", {{"grp", "g1,g2"}}, {}, false},
                          Case{"lockinfo", {{"grp", ""}}, {}, true},
                          Case{"lockinfo", {{"grp", "g1,"}}, {}, true},
                          Case{"settings", {{"grp", "g1,"}, {"cname", "someone"}}, {}, false}}) {
        const QVariantMap m = message(c.type, {}, c.addressing);
        EXPECT_EQ(parser(c.groups).isMeantForAccount(m), c.meant) << c.type << " " << c.addressing.value("grp").toString().toStdString();
    }
}

TEST_F(ConsolePropagatedMessageTest, SettingsPassKeyByKeyByTimeAndLock)
{
    ConsoleAdminLocks(profile, QLatin1String(kAccount)).write({{"chk_autopause", 1}});
    const QVariantMap record{{"chk_update", stamped("1", 100)}, {"slide_throttle", stamped("50", 100)}};
    const auto first = parser().parse(message("settings", record, {{"grp", "all"}}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value("channeltype").toString(), QStringLiteral("settings"));
    const QVariantMap content = first->value("content").toMap();
    EXPECT_EQ(content.value("chk_update").toString(), QStringLiteral("1"));
    // The locked key is left out.
    EXPECT_FALSE(content.contains("slide_throttle"));

    // The same time again: nothing to dispatch.
    EXPECT_FALSE(parser().parse(message("settings", record, {{"grp", "all"}})));
    // The administrator's item passes the lock.
    const auto admin = parser().parse(message("settings", {{"slide_throttle", stamped("50", 101)}},
                                              {{"grp", "all"}, {"isAdmin", true}}));
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->value("content").toMap().value("slide_throttle").toString(), QStringLiteral("50"));
}

TEST_F(ConsolePropagatedMessageTest, HourlySchedulesAreRefusedAndFieldsGetTheProfilesSet)
{
    EXPECT_FALSE(parser().parse(message("scheduler", {{"bksetname", "Default BackupSet"}, {"freq", stamped("Hourly", 5)}},
                                        {{"grp", "all"}})));
    const auto kept = parser().parse(message("scheduler",
                                             {{"bksetname", "LocalBackupSet"}, {"freq", stamped("135", 6)}, {"misssch_mac", "1"}},
                                             {{"cname", "consoleuser"}}));
    ASSERT_TRUE(kept);
    const QVariantMap d = kept->value("content").toList().first().toMap();
    EXPECT_EQ(d.value("bksetname").toString(), QStringLiteral("LocalBackupSet_") + profile);
    EXPECT_EQ(d.value("freq").toString(), QStringLiteral("135"));
    EXPECT_EQ(d.value("misssch_mac").toString(), QStringLiteral("1"));
}

TEST_F(ConsolePropagatedMessageTest, ALockItemIsWrittenAndAnnouncedOncePerChangedKey)
{
    const QVariantMap record{{"lock", stamped("1000000001", 10)}};
    EXPECT_FALSE(parser().parse(message("lockinfo", record, {{"grp", ""}})));
    const auto locks = ConsoleAdminLocks(profile, QLatin1String(kAccount)).read();
    ASSERT_TRUE(locks);
    EXPECT_EQ(locks->value("chk_cdp").toInt(), 1);
    EXPECT_EQ(locks->value("exclude").toInt(), 1);
    EXPECT_EQ(notes->toApplications.size(), locks->size());
    for (const auto &[p, note] : notes->toApplications)
        EXPECT_EQ(note.value("data").toMap().value("ChannelType").toString(), QStringLiteral("UpdateLockDetails"));
    // An older or equal time changes nothing.
    notes->toApplications.clear();
    EXPECT_FALSE(parser().parse(message("lockinfo", {{"lock", stamped("0", 10)}}, {{"grp", ""}})));
    EXPECT_EQ(ConsoleAdminLocks(profile, QLatin1String(kAccount)).read()->value("chk_cdp").toInt(), 1);
    EXPECT_TRUE(notes->toApplications.isEmpty());
}

TEST_F(ConsolePropagatedMessageTest, PartialExclusionsMergeWithTheCurrentOnes)
{
    EXPECT_EQ(parser().mergePartialExclusions(QStringLiteral("Te\\mp0\nX1")), QStringLiteral("Temp0\r\nX1"));
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"Partial File Exclusion", QVariantMap{{"Temp", 1}, {"Cache", 0}}}}}});
    EXPECT_EQ(parser().mergePartialExclusions(QStringLiteral("Temp0")), QStringLiteral("Temp0\r\nCache0"));
    // A settings message from the console carries the merged lines on.
    const auto parsed =
        parser().parse(message("settings", {{"lst_partexclude", stamped("Temp0", 7)}}, {{"grp", "all"}}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value("content").toMap().value("lst_partexclude").toString(),
              QStringLiteral("Temp0\r\nCache0"));
}

TEST_F(ConsolePropagatedMessageTest, PolicyFirstSightRecordsAndAppliesOnlyLocksAndNotifications)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}, {"mNumberOfDays", 30}}}});
    const QVariantMap policy{{"settings", QVariantList{QVariantMap{{"chk_update", stamped("1", 5)}}}},
                             {"config", QVariantList{QVariantMap{{"lock", stamped("1", 5)},
                                                                 {"chk_noti", stamped("0", 5)},
                                                                 {"freq_days", stamped("12", 5)},
                                                                 {"install", stamped("1", 5)}}}}};
    const ConsoleWebsockPropagation propagation(profile, QLatin1String(kAccount));
    propagation.apply({{"content", policy}}, false);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 0);
    EXPECT_EQ(entry().value("mNumberOfDays").toInt(), 30);
    EXPECT_EQ(ConsoleAdminLocks(profile, QLatin1String(kAccount)).read()->value("chk_cdp").toInt(), 1);
    EXPECT_EQ(PropertyList::readDictionary(data() + QStringLiteral("/NotificationDetailsRoot.plist"))
                  .value("adminNotificationEnableState").toInt(), 0);
    EXPECT_FALSE(followUp->calls.contains(QStringLiteral("install")));

    // Newer values on a known account apply; an empty computer list targets no computer.
    const QVariantMap newer{{"settings", QVariantList{QVariantMap{{"chk_update", stamped("1", 6)}}}},
                            {"config", QVariantList{QVariantMap{{"freq_days", stamped("12", 6)}}}}};
    propagation.apply({{"content", newer}}, false);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 1);
    EXPECT_EQ(entry().value("mNumberOfDays").toInt(), 12);
}

TEST_F(ConsolePropagatedMessageTest, SoftwareUpdatesOfAKnownAccountReachOnlyTheNamedComputers)
{
    const ConsoleWebsockPropagation propagation(profile, QLatin1String(kAccount));
    // The account is known on this profile: no first sight, no clean installation.
    propagation.apply({{"content", QVariantMap{{"config", QVariantList{QVariantMap{{"freq_days", stamped("3", 1)}}}}}}}, false);
    const auto install = [&](const QString &machines, qint64 time) {
        QVariantMap element{{"value", "1"}, {"time", QString::number(time)}};
        if (!machines.isNull())
            element.insert("machines", machines);
        const QString text = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(element)).toJson(QJsonDocument::Compact));
        followUp->calls.clear();
        propagation.apply({{"content", QVariantMap{{"config", QVariantList{QVariantMap{{"install", text}}}}}}}, false);
        return followUp->calls.contains(QStringLiteral("install"));
    };
    EXPECT_FALSE(install(QStringLiteral("other_box"), 2));
    EXPECT_FALSE(install(QStringLiteral(""), 3));
    EXPECT_FALSE(install(QStringLiteral(","), 4));
    EXPECT_TRUE(install(QStringLiteral("other_box,") + ConsoleWebsockPropagation::machineIdentity(), 5));
    EXPECT_TRUE(install(QString(), 6));
    // An older time is not taken again.
    EXPECT_FALSE(install(QString(), 6));
}

TEST(ConsoleWebsockPropagationTest, SoftwareUpdatesReachOnlyTheNamedComputers)
{
    EXPECT_TRUE(ConsoleWebsockPropagation::machineIdentity().contains(QLatin1Char('_')));
    EXPECT_FALSE(ConsoleWebsockPropagation::processMachineInfoForInstall({{"value", "1"}, {"machines", "other_box"}}));
    EXPECT_FALSE(ConsoleWebsockPropagation::processMachineInfoForInstall({{"value", "1"}}));
    EXPECT_FALSE(ConsoleWebsockPropagation::processMachineInfoForInstall({{"freq_days", "3"}}));
}

TEST_F(ConsolePropagatedMessageTest, FullExclusionsMergeWithoutDefaultsAndWithoutTheFolderSlash)
{
    // Without settings for the account only the console's lines count.
    EXPECT_EQ(parser().mergeFullExcludePaths({QStringLiteral("/data/Docs/1")}), QStringList{QStringLiteral("/data/Docs1")});

    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"User specified Exclusion", QVariantMap{{"/data/a", 1}, {"/data/b", 0}}},
                                                             {"User Profile Default Exclusion", QVariantMap{{"/data/c", 1}}}}}});
    QStringList merged = parser().mergeFullExcludePaths({QStringLiteral("/data/b/1"), home + QStringLiteral("/Library/Caches/1"),
                                                         QStringLiteral("/Library/Logs1"), QStringLiteral("/data/Docs/1"),
                                                         QStringLiteral("/data/Docs/1"), QStringLiteral("x"), QString()});
    merged.sort();
    // The console's line of a stored folder replaces it; default exclusions and one-character
    // lines are dropped; no repeats.
    EXPECT_EQ(merged, (QStringList{"/data/Docs1", "/data/a1", "/data/b1", "/data/c1"}));
}

TEST_F(ConsolePropagatedMessageTest, AnyUsersCachesAndLogsAreBuiltInButNotDeeperOrOtherFolders)
{
    // `home` is "<homes>/<profile>": another user's home sits beside it.
    const QString homes = QFileInfo(home).path();
    const struct {
        QString path;
        bool builtIn;
    } cases[] = {
        {QStringLiteral("/Library/Caches"), true},
        {QStringLiteral("/Library/Logs"), true},
        {QStringLiteral("/Library/Cookies"), false},
        {home + QStringLiteral("/Library/Caches"), true},
        {homes + QStringLiteral("/other/Library/Caches"), true},
        {homes + QStringLiteral("/other/Library/Cookies"), true},
        {homes + QStringLiteral("/other/Library/Logs"), true},
        {homes + QStringLiteral("/other/Library/Saved Application State"), true},
        {homes + QStringLiteral("/other/Library/Caches/app"), false},
        {homes + QStringLiteral("/other/x/Library/Caches"), false},
        {homes + QStringLiteral("/other/Library/Preferences"), false},
        {homes + QStringLiteral("/other/Library/VoiceTrigger/SAT"), false},
        {QStringLiteral("/elsewhere/other/Library/Caches"), false},
    };
    for (const auto &c : cases) {
        const QStringList merged = parser().mergeFullExcludePaths({c.path + QStringLiteral("/1")});
        EXPECT_EQ(merged.isEmpty(), c.builtIn) << c.path.toStdString();
    }
}
