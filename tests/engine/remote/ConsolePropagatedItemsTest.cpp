#include "tests/engine/remote/ConsoleFilesFixture.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsolePropagatedItems.h"
#include "engine/remote/ConsolePropagationStore.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestUsers.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QString line(const char *type, const char *key, const char *value, int id, const char *set = nullptr)
{
    QString text = QStringLiteral("<item type=\"%1\" key=\"%2\" value=\"%3\" id=\"%4\"").arg(QLatin1String(type), QLatin1String(key),
                                                                                           QLatin1String(value)).arg(id);
    if (set)
        text += QStringLiteral(" bksetname=\"%1\"").arg(QLatin1String(set));
    return text + QStringLiteral("/>");
}

class ConsolePropagatedItemsTest : public ConsoleFilesFixture {
protected:
    ConsolePropagationStore store(bool admin = false) const
    {
        return ConsolePropagationStore(profile, QLatin1String(kAccount),
                                       admin ? ConsolePropagationStore::Kind::AdminItems : ConsolePropagationStore::Kind::Items);
    }
    QVariantMap ids() const { return PropertyList::readDictionary(store().path()).value(QLatin1String(kAccount)).toMap(); }
};

} // namespace

TEST_F(ConsolePropagatedItemsTest, IdsAreRecordedPerSetAndOnlyNewerOnesPass)
{
    const auto s = store();
    EXPECT_EQ(s.sight(), ConsolePropagationStore::Sight::Missing);
    EXPECT_TRUE(s.accept(QStringLiteral("freq"), 7, QStringLiteral("LocalBackupSet")));
    EXPECT_FALSE(s.accept(QStringLiteral("freq"), 7, QStringLiteral("LocalBackupSet")));
    EXPECT_TRUE(s.accept(QStringLiteral("freq"), 7, QStringLiteral("Default BackupSet")));
    EXPECT_TRUE(s.accept(QStringLiteral("freq"), 8, QStringLiteral("LocalBackupSet")));
    EXPECT_EQ(ids(), (QVariantMap{{"freqLB", "8"}, {"freqDB", "7"}}));
    EXPECT_EQ(s.sight(), ConsolePropagationStore::Sight::Known);

    // The web socket's store: numbers, "lock" as "lockinfo", the local set with the profile's name.
    const ConsolePropagationStore web(profile, QLatin1String(kAccount), ConsolePropagationStore::Kind::WebSocket);
    EXPECT_EQ(web.storeKey(QStringLiteral("lock"), {}), QStringLiteral("lockinfo"));
    EXPECT_EQ(web.storeKey(QStringLiteral("freq"), QStringLiteral("LocalBackupSet_") + profile), QStringLiteral("freqLB"));
    EXPECT_TRUE(web.accept(QStringLiteral("lock"), 100));
    EXPECT_FALSE(web.accept(QStringLiteral("lockinfo"), 100));
    EXPECT_TRUE(web.accept(QStringLiteral("lockinfo"), 101));
}

TEST_F(ConsolePropagatedItemsTest, TheFirstPullOnlyRecordsAndLaterPullsApplyWhatGrew)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    const ConsolePropagatedItems items(QLatin1String(kAccount), false);
    QString text = line("set", "chk_update", "1", 3) + QStringLiteral("\r\n") + line("set", "fail_val", "9", 4) +
                   QStringLiteral("\r\n") + line("noti", "chk_noti", "0", 2) + QStringLiteral("\r\n") +
                   line("sch", "freq", "Hourly", 5);
    items.applyTotal(text, profile);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 0);
    EXPECT_EQ(ids(), (QVariantMap{{"chk_update", "3"}, {"fail_val", "4"}, {"chk_noti", "2"}}));
    items.applyTotal(text, profile);
    EXPECT_TRUE(notes->toApplications.isEmpty());

    text.replace(QStringLiteral("id=\"4\""), QStringLiteral("id=\"5\""));
    items.applyTotal(text, profile);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 0);
    EXPECT_EQ(entry().value("NotifyFaiulreValue").toInt(), 9);
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().second.value("data").toMap().value("ChannelType").toString(), QStringLiteral("Settings"));
}

// A broken id store tells nothing of what was applied: the pull records ids and applies nothing,
// instead of taking every current console value at once.
TEST_F(ConsolePropagatedItemsTest, AnUnreadableIdStoreCountsAsNoneAndThePullOnlyRecords)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    QDir().mkpath(QFileInfo(store().path()).path());
    QFile broken(store().path());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict><key>half");
    broken.close();
    ASSERT_EQ(store().sight(), ConsolePropagationStore::Sight::Unreadable);

    const ConsolePropagatedItems items(QLatin1String(kAccount), false);
    const QString text = line("set", "chk_update", "1", 3);
    items.applyTotal(text, profile);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 0);
    EXPECT_TRUE(notes->toApplications.isEmpty());
    EXPECT_EQ(ids(), (QVariantMap{{"chk_update", "3"}}));

    items.applyTotal(line("set", "chk_update", "1", 4), profile);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 1) << "a newer id after that is applied";
}

TEST_F(ConsolePropagatedItemsTest, ALockedItemIsDroppedAndItsIdStaysUsed)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    ConsoleAdminLocks(profile, QLatin1String(kAccount)).write({{"chk_update", 1}});
    const ConsolePropagatedItems items(QLatin1String(kAccount), false);
    items.apply(line("set", "chk_update", "1", 10), {profile});
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 0);
    ConsoleAdminLocks(profile, QLatin1String(kAccount)).write({{"chk_update", 0}});
    items.apply(line("set", "chk_update", "1", 10), {profile});
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 0);
    // The parent account's items set locks themselves and are not checked against them.
    ConsoleAdminLocks(profile, QLatin1String(kAccount)).write({{"chk_update", 1}});
    ConsolePropagatedItems(QLatin1String(kAccount), true).apply(line("set", "chk_update", "1", 10), {profile});
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 1);
}

TEST_F(ConsolePropagatedItemsTest, EachProfileKeepsItsOwnChangesAndAnEmptyOneDoesNotStopTheLoop)
{
    QString why;
    const auto user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    const QString second = user->name;
    const QString secondData = homes.path() + QLatin1Char('/') + second + QStringLiteral("/.local/share/Quarvel");
    TestUsers::allowTraversal(homes.path());
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*user, homes.path() + QLatin1Char('/') + second));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*user, secondData));
    const QString secondSettings = secondData + QStringLiteral("/ApplicationUserDefault.plist");
    const QByteArray fresh = PropertyList::toData(QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    ASSERT_TRUE(TestUsers::writeOwnedFile(*user, secondSettings, fresh));
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    const auto secondEntry = [&] { return PropertyList::readDictionary(secondSettings).value(kAccount).toMap(); };
    const auto seen = [&](const QString &p, const char *key, int id) {
        ConsolePropagationStore(p, QLatin1String(kAccount), ConsolePropagationStore::Kind::Items).accept(QLatin1String(key), id);
    };

    // Each profile takes what is new for it, and only that.
    seen(profile, "fail_val", 5);
    seen(second, "chk_update", 5);
    const ConsolePropagatedItems items(QLatin1String(kAccount), false);
    items.apply(line("set", "chk_update", "1", 5) + QStringLiteral("\r\n") + line("set", "fail_val", "9", 5), {profile, second});
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 1);
    EXPECT_FALSE(entry().contains("NotifyFaiulreValue"));
    EXPECT_EQ(secondEntry().value("AutoUpdate").toInt(), 0);
    EXPECT_EQ(secondEntry().value("NotifyFaiulreValue").toInt(), 9);

    // Nothing new for the first profile: the second one is still visited.
    ASSERT_TRUE(TestUsers::writeOwnedFile(*user, secondSettings, fresh));
    seen(profile, "chk_update", 7);
    items.apply(line("set", "chk_update", "1", 7), {profile, second});
    EXPECT_EQ(secondEntry().value("AutoUpdate").toInt(), 1);
}

TEST_F(ConsolePropagatedItemsTest, ScheduleFieldsGoToTheirSetAndBackupSetsAreAnnounced)
{
    ASSERT_TRUE(QuarvelScheduleFile(ConsoleScheduleItems::pathsFor(profile, QLatin1String(kAccount)).schedule)
                    .write({[this] {
                        QuarvelScheduleItem item;
                        item.setUsername(QLatin1String(kAccount) + QStringLiteral(": ") + profile);
                        item.setBackupType(1);
                        return item;
                    }()}));
    const ConsolePropagatedItems items(QLatin1String(kAccount), false);
    items.apply(line("sch", "freq", "2", 4, "LocalBackupSet") + QStringLiteral("\r\n") + line("sch", "freq", "3", 4, "Default BackupSet"),
                {profile});
    EXPECT_EQ(ids(), (QVariantMap{{"freqLB", "4"}, {"freqDB", "4"}}));
    const auto stored = QuarvelScheduleFile(ConsoleScheduleItems::pathsFor(profile, QLatin1String(kAccount)).schedule).read();
    ASSERT_TRUE(stored);
    // The local item changed; the online set had none and gets one.
    ASSERT_EQ(stored->size(), 2);
    for (const QuarvelScheduleItem &item : *stored)
        EXPECT_EQ(item.selectedDaysForSchedule(), QList<qint32>{item.backupType() == 1 ? 1 : 2}) << item.backupType();
    EXPECT_NE(stored->at(0).backupType(), stored->at(1).backupType());
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().second.value("data").toMap().value("ChannelType").toString(), QStringLiteral("Scheduler"));

    notes->toApplications.clear();
    items.apply(line("bkpset_mac", "Default BackupSet", "/home/a/1", 9), {profile});
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().second.value("data").toMap().value("PropChannelType").toString(),
              QStringLiteral("OnlineBackupSet"));
}

namespace {

class CountingSession : public ConnectedChannels {
public:
    void setStopOperation(bool) override {}
    QString userName() const override { return QStringLiteral("ConsoleUser"); }
    void initializePersistence() override { ++refreshes; }
    int refreshes = 0;
};

} // namespace

// A poll that repeats what was already taken must not send the profile's items back to the
// console; a new item does, and the application learns which console user's window to update.
TEST_F(ConsolePropagatedItemsTest, OnlyAnAppliedTextRefreshesTheConsoleStore)
{
    write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    const auto session = std::make_shared<CountingSession>();
    UserDS::userDsObject()->addConnChannel(session, profile);
    const struct Unregister {
        QString profile;
        ~Unregister() { UserDS::userDsObject()->removeConnChannelsforProfile(profile); }
    } unregister{profile};
    const ScopedEnvironment consoleUser("ZP_CONSOLE_USER", "deskuser");

    const ConsolePropagatedItems items(QLatin1String(kAccount), false);
    // The item sits inside a wrapping element without attributes; a line with none is passed over.
    const QString text = QStringLiteral("<list>") + line("set", "chk_update", "1", 3) + QStringLiteral("</list>\r\n<nothing/>");
    items.apply(text, {profile});
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 1);
    EXPECT_EQ(session->refreshes, 1);
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().first, profile);
    EXPECT_EQ(notes->toApplications.first().second.value("data").toMap().value("profile").toString(), QStringLiteral("deskuser"));

    items.apply(text, {profile});
    EXPECT_EQ(session->refreshes, 1) << "nothing new: nothing goes back to the console";
    EXPECT_EQ(notes->toApplications.size(), 1);
}
