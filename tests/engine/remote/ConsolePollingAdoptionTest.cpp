// The polling flow's take-over of an adopted computer: the old computer's items are read from
// their channels ("sub") and applied by the adoption's appliers; the device record goes to the
// account's browser channel.
#include "tests/engine/remote/PollingConsoleFixture.h"
#include "engine/remote/ConsoleAdoption.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/RemoteLoginToken.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>

namespace {

TEST(ConsolePollingAdoptionRulesTest, PulledSetsLoseTheOtherComputersDriveWordAndBackslashes)
{
    const QString thin = ZPUtilityBase::getCompressedStringFromString(QStringLiteral(
        R"([{"path":"D:/home/a/Music"},{"path":"Pictures"},{"path":""},{"path":"E:\\/srv/x\\"}])"));
    const struct {
        QString content;
        QStringList paths;
    } cases[] = {
        {QStringLiteral("C:/Users/a/Documents\\"), {"/Users/a/Documents"}},
        {QStringLiteral("C:/home/a/one/\r\n\r\n/home/a/two\\\\\r\n"), {"/home/a/one", "/home/a/two"}},
        {thin, {"/home/a/Music", "Pictures", "/srv/x"}},
        {QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConsoleAdoption::pulledSetPaths(c.content), c.paths) << c.content.toStdString();
}

TEST(ConsolePollingAdoptionRulesTest, AScheduleNamingItsOptionsServesBothSetsOfThisProfile)
{
    const auto both = ConsoleAdoption::pulledScheduleItems({{"bksetname", "Default BackupSet_old"}, {"misssch", "1"}, {"freq", "1"}}, "p");
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0], (QVariantMap{{"bksetname", "Default BackupSet_p"}, {"misssch_mac", "1"}, {"freq", "1"}}));
    EXPECT_EQ(both[1], (QVariantMap{{"bksetname", "LocalBackupSet_p"}, {"misssch_mac", "1"}, {"freq", "1"}}));
    // Without either option only the set name changes: the old computer's own options stay.
    EXPECT_EQ(
        ConsoleAdoption::pulledScheduleItems(
            {{"bksetname", "LocalBackupSet_old_x"}, {"freq", "1"}, {"desknoti_mac", "0"}}, "p"),
        (QList<QVariantMap>{{{"bksetname", "LocalBackupSet_p"}, {"freq", "1"}, {"desknoti_mac", "0"}}}));

    const QStringList channels{ConsoleAdoption::pullChannel(0, "Joe@X.com", "M1", "old"), ConsoleAdoption::pullChannel(1, "Joe@X.com", "M1", "old"),
                               ConsoleAdoption::pullChannel(2, "Joe@X.com", "M1", "old"), ConsoleAdoption::pullChannel(3, "Joe@X.com", "M1", "old"),
                               ConsoleAdoption::pullChannel(4, "Joe@X.com", "M1", "old")};
    EXPECT_EQ(channels, (QStringList{"joe@x.comM1oldDefault BackupSet_old", "joe@x.comM1oldLocalBackupSet_old", "joe@x.comM1old_setting",
                                     "joe@x.comM1old_sch", ""}));
}

class ConsolePollingAdoptionTest : public PollingConsoleFixture {
protected:
    static constexpr const char *kOldMachine = "OLDMACHINE0001";
    static constexpr const char *kOldProfile = "oldprofile";

    QString quarvel() const { return home + QStringLiteral("/.local/share/Quarvel"); }
    QString accountFile(const char *name) const
    {
        return quarvel() + QLatin1Char('/') + QLatin1String(kUser) + QLatin1Char('/') + QLatin1String(name);
    }
    QString channel(int type) const
    {
        return ConsoleAdoption::pullChannel(type, QLatin1String(kUser), QLatin1String(kOldMachine), QLatin1String(kOldProfile));
    }
    void leaveContent(int type, const QString &text)
    {
        leave(channel(type), {{QStringLiteral("type"), QStringLiteral("data")}, {QStringLiteral("content"), urlEncode::encodePerRequirement(text)}});
    }
    QStringList scheduledSets() const
    {
        QStringList names;
        for (const QVariant &item : ConsoleScheduleItems(profile, QLatin1String(kUser)).build(QStringLiteral("online"), false).toList())
            names.append(item.toMap().value(QStringLiteral("bksetname")).toString());
        names.sort();
        return names;
    }
};

TEST_F(ConsolePollingAdoptionTest, EachPulledKindLandsInItsLocalFiles)
{
    const QString projects = home + QStringLiteral("/Projects");
    const QString music = home + QStringLiteral("/Music");
    ASSERT_TRUE(QDir().mkpath(projects));
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(QDir().mkpath(quarvel() + QLatin1Char('/') + QLatin1String(kUser)));
    // This computer's own exclusions: a user's one, a default one and a partial name.
    const QString caches = home + QStringLiteral("/Library/Caches");
    ASSERT_TRUE(PropertyList::write(
        quarvel() + QStringLiteral("/ApplicationUserDefault.plist"),
        QVariantMap{{QLatin1String(kUser),
                     QVariantMap{{QStringLiteral("AutoUpdate"), 1},
                                 {QStringLiteral("User specified Exclusion"),
                                  QVariantMap{{home + QStringLiteral("/Old"), 1}}},
                                 {QStringLiteral("User Profile Default Exclusion"), QVariantMap{{caches, 1}}},
                                 {QStringLiteral("Partial File Exclusion"),
                                  QVariantMap{{QStringLiteral(".tmp"), 1}}}}}}));
    // The set already holds a file of a folder the old computer lists, a folder this one lacks.
    const QString gone = home + QStringLiteral("/Gone");
    ASSERT_TRUE(PropertyList::write(accountFile("Backupset.plist"),
                                    QVariantList{gone + QStringLiteral("/inner.txt")}));
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    const auto session = startSession(QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(session->pollingFlow());

    const struct {
        int type;
        QString content;
        std::function<void()> check;
    } cases[] = {
        // The full client's line list, a drive word and a trailing backslash on its path; the set's
        // entry inside a listed folder gives way to it, though the folder is not on this computer.
        {0, QStringLiteral("C:") + projects + QStringLiteral("\\\r\nC:") + gone + QStringLiteral("\r\n"),
         [&] {
             EXPECT_EQ(sorted(PropertyList::read(accountFile("Backupset.plist")).toStringList()),
                       sorted({projects, gone}));
         }},
        // The thin client's records, gzip compressed in base64.
        {1, ZPUtilityBase::getCompressedStringFromString(QStringLiteral("[{\"path\":\"%1\"}]").arg(music)),
         [&] {
             EXPECT_EQ(PropertyList::read(accountFile("LocalBackupset.plist")).toStringList(),
                       QStringList{music});
         }},
        // A schedule with its missed-job option: both sets of this profile.
        {3,
         QStringLiteral("<item bksetname=\"Default BackupSet_%1\" freq=\"1234567\" nxttrftime=\"2020_01_01 "
                        "09:00:00\" misssch=\"1\"/>")
             .arg(kOldProfile),
         [&] {
             EXPECT_EQ(scheduledSets(), (QStringList{QStringLiteral("Default BackupSet_") + profile, QStringLiteral("LocalBackupSet_") + profile}));
         }},
        // Settings: the console's exclusions take the place of this computer's own (a built-in one
        // is not taken), its default ones stay, and its partial names go before the console's.
        {2,
         QStringLiteral(
             "<item chk_update=\"0\" lst_fullexclude=\"%1/1\r\n%2/1\r\n\" lst_partexclude=\".bak1\r\n\"/>")
             .arg(music, caches),
         [&] {
             const QVariantMap entry =
                 PropertyList::readDictionary(quarvel() + QStringLiteral("/ApplicationUserDefault.plist")).value(QLatin1String(kUser)).toMap();
             EXPECT_EQ(entry.value(QStringLiteral("AutoUpdate")).toInt(), 0);
             EXPECT_EQ(entry.value(QStringLiteral("User specified Exclusion")).toMap(),
                       (QVariantMap{{music, 1}}));
             EXPECT_EQ(entry.value(QStringLiteral("User Profile Default Exclusion")).toMap(),
                       (QVariantMap{{caches, 1}}));
             EXPECT_EQ(entry.value(QStringLiteral("Partial File Exclusion")).toMap(),
                       (QVariantMap{{QStringLiteral(".tmp"), 1}, {QStringLiteral(".bak"), 1}}));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        leaveContent(c.type, c.content);
        ConsoleAdoption(session).pullDetailsForChannelName(channel(c.type), c.type);
        EXPECT_EQ(requests(QStringLiteral("/sub"), channel(c.type)).size(), 1);
        c.check();
    }
}

TEST_F(ConsolePollingAdoptionTest, TheTakeOverPushesTheDeviceAndARefusedPullRenewsTheTokenOnce)
{
    const QString projects = home + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(projects));
    const QString details = quarvel() + QStringLiteral("/RemoteManageAdoptDetails.plist");
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"device_id", "DEV42"},
                                                         {"uid", QLatin1String(kOldMachine)},
                                                         {"Profile", QLatin1String(kOldProfile)},
                                                         {"dtime", "1700000000"},
                                                         {"isPropogationSkip", 0}}));
    leaveContent(0, projects + QStringLiteral("\r\n"));
    leave(channel(2), {{QStringLiteral("870a8a4e"), QStringLiteral("4001")}, {QStringLiteral("type"), QStringLiteral("user authentication failed")}});
    const auto session = startSession(QDateTime::currentSecsSinceEpoch());
    RemoteLoginToken::clearFetchTimes();
    const int renewals = journalCount(QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp"));

    ConsoleAdoption(session).pushDeviceInfoAndPullAllSettingsOnBucketAdoption();
    EXPECT_EQ(PropertyList::read(accountFile("Backupset.plist")).toStringList(), QStringList{projects});
    EXPECT_FALSE(QFile::exists(details));
    for (const int type : {0, 1, 2, 3})
        EXPECT_EQ(requests(QStringLiteral("/sub"), channel(type)).size(), 1) << type;
    // The refused settings pull renewed the token and was not asked again.
    EXPECT_EQ(journalCount(QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp")), renewals + 1);

    // The device record names the old computer, the device in its travelling form.
    const QString browser = QLatin1String(kUser) + QStringLiteral("_browser");
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        for (const QVariantMap &entry : requests(QStringLiteral("/cbpush"), browser))
            if (entry.contains(QStringLiteral("did")))
                return true;
        return false;
    }));
    QVariantMap pushed;
    for (const QVariantMap &entry : requests(QStringLiteral("/cbpush"), browser))
        if (entry.contains(QStringLiteral("did")))
            pushed = entry;
    EXPECT_EQ(pushed.value(QStringLiteral("did")).toString(), QStringLiteral("0r4tDEV426m9p"));
    EXPECT_EQ(pushed.value(QStringLiteral("mid")).toString(), QLatin1String(kOldMachine));
    EXPECT_EQ(pushed.value(QStringLiteral("pname")).toString(), QLatin1String(kOldProfile));
    EXPECT_EQ(pushed.value(QStringLiteral("dtime")).toString(), QStringLiteral("1700000000"));
}

} // namespace
