#include "tests/engine/remote/ConsoleFixture.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsoleAdoption.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "tests/engine/remote/ConsoleAdoptionTestAccess.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

TEST(ConsoleAdoptionRulesTest, AnAdoptedScheduleKeepsThisComputersOptionsAndTakesThisProfile)
{
    const QVariantMap item = ConsoleAdoption::adoptedScheduleItem(
        {{"bksetname", "Default BackupSet_oldmac"}, {"freq", "135"}, {"desknoti_mac", "1"}, {"misssch_mac", "0"}},
        "newprofile");
    EXPECT_EQ(item, (QVariantMap{{"bksetname", "Default BackupSet_newprofile"}, {"freq", "135"}}));
    EXPECT_EQ(ConsoleAdoption::adoptedScheduleItem({{"bksetname", "LocalBackupSet_old_name"}}, "p").value("bksetname"),
              QVariant("LocalBackupSet_p"));
}

class ConsoleAdoptionTest : public SignedInConsoleFixture {
protected:
    static constexpr const char *kOldMachine = "OLDMACHINE0001";
    static constexpr const char *kOldProfile = "oldprofile";

    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        RemoteLoginToken::clearFetchTimes();
        ConsoleAdoptionTestAccess::setPushPause(std::chrono::milliseconds(10));
        detailsFile = home + QStringLiteral("/.local/share/Quarvel/RemoteManageAdoptDetails.plist");
    }
    void TearDown() override
    {
        ConsoleAdoptionTestAccess::setPushPause(std::chrono::seconds(2));
        SignedInConsoleFixture::TearDown();
    }
    // Rows the old computer left in the console's store.
    void storeRows(const QString &table, const QJsonArray &rows)
    {
        const QString folder = service.storeDir() + QStringLiteral("/console/db/") + QLatin1String(kUser);
        ASSERT_TRUE(QDir().mkpath(folder));
        QJsonArray stored;
        for (const QJsonValue &row : rows) {
            QJsonObject object = row.toObject();
            object.insert("pname", QLatin1String(kOldProfile));
            object.insert("mid", QLatin1String(kOldMachine));
            stored.append(object);
        }
        QFile file(folder + QLatin1Char('/') + table + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(stored).toJson());
    }
    void writeDetails(int skip)
    {
        ASSERT_TRUE(PropertyList::write(detailsFile, QVariantMap{{"device_id", "DEV42"},
                                                                 {"uid", QLatin1String(kOldMachine)},
                                                                 {"Profile", QLatin1String(kOldProfile)},
                                                                 {"dtime", "1700000000"},
                                                                 {"isPropogationSkip", skip}}));
    }
    std::shared_ptr<ConsoleSession> start()
    {
        signIn(QStringLiteral("127.0.0.1"));
        ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
        return std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
    }
    QList<QVariantMap> adoptions() const { return console->journal(QStringLiteral("adoptions.jsonl")); }
    QString onlineSetFile() const
    {
        return home + QStringLiteral("/.local/share/Quarvel/") + QLatin1String(kUser) + QStringLiteral("/Backupset.plist");
    }

    QString detailsFile;
};

TEST_F(ConsoleAdoptionTest, TheOldComputersDeviceIsPushedAndItsSetsAndSchedulesComeHere)
{
    const QString folder = home + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString change = QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonObject{{"path", folder.mid(1)}, {"chk", "1"}}}).toJson(QJsonDocument::Compact));
    storeRows("backupset", {QJsonObject{{"bkpsetname", QStringLiteral("Default BackupSet_") + kOldProfile}, {"bkpcontent", change}},
                            // A set of no known kind is left out.
                            QJsonObject{{"bkpsetname", "Some other set"}, {"bkpcontent", change}}});
    storeRows("scheduler", {QJsonObject{{"bksetname", QStringLiteral("Default BackupSet_") + kOldProfile},
                                        {"freq", "1234567"},
                                        {"nxttrftime", "2020_01_01 09:00:00"}}});
    writeDetails(0);

    const auto session = start();
    ASSERT_TRUE(session);
    // The pull ran before the session's start returned; the details file went with it.
    EXPECT_EQ(PropertyList::read(onlineSetFile()).toStringList(), QStringList{folder});
    EXPECT_FALSE(QFile::exists(detailsFile));
    bool scheduled = false;
    for (const QVariant &item : ConsoleScheduleItems(profile, QLatin1String(kUser)).build("online", false).toList())
        scheduled = scheduled || (item.toMap().value("bksetname").toString() == QStringLiteral("Default BackupSet_") + profile &&
                                  item.toMap().value("freq").toString() == QLatin1String("1234567"));
    EXPECT_TRUE(scheduled);

    // The adopt request names the old computer and carries the device in its travelling form.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !adoptions().isEmpty(); }));
    const QVariantMap adoption = adoptions().constFirst();
    EXPECT_EQ(adoption.value("mid").toString(), QLatin1String(kOldMachine));
    EXPECT_EQ(adoption.value("pname").toString(), QLatin1String(kOldProfile));
    const QVariantMap content = adoption.value("content").toList().value(0).toMap();
    EXPECT_EQ(content.value("did").toString(), QStringLiteral("0r4tDEV426m9p"));
    EXPECT_EQ(content.value("dtime").toString(), QStringLiteral("1700000000"));
}

TEST_F(ConsoleAdoptionTest, ASkippedTakeOverOnlyPushesTheDeviceAndNothingStoredChangesNothing)
{
    const QString folder = home + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(folder));
    storeRows("backupset", {QJsonObject{{"bkpsetname", QStringLiteral("Default BackupSet_") + kOldProfile},
                                        {"bkpcontent", QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"path", folder.mid(1)}}})
                                                                             .toJson(QJsonDocument::Compact))}}});
    writeDetails(1);
    ASSERT_TRUE(start());
    EXPECT_FALSE(QFile::exists(detailsFile));
    EXPECT_FALSE(QFile::exists(onlineSetFile()));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return adoptions().size() == 1; }));

    // Nothing stored for the old computer: "db record not found" applies nothing.
    const auto session = std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
    ASSERT_TRUE(session);
    ConsoleAdoption(session).pullAllSettingsOnBucketAdoption(QStringLiteral("nobody"), QStringLiteral("NOMACHINE"));
    EXPECT_FALSE(QFile::exists(onlineSetFile()));
}

// A second sign-in of the same account on the same server keeps the session; a bucket that sign-in
// took over still reaches the console and its sets come here.
TEST_F(ConsoleAdoptionTest, ASignInThatKeepsTheSessionStillTakesOverTheAdoptedBucket)
{
    const auto session = start();
    ASSERT_TRUE(session);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    ASSERT_TRUE(adoptions().isEmpty());

    const QString folder = home + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(folder));
    storeRows("backupset", {QJsonObject{{"bkpsetname", QStringLiteral("Default BackupSet_") + kOldProfile},
                                        {"bkpcontent", QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"path", folder.mid(1)}, {"chk", "1"}}})
                                                                             .toJson(QJsonDocument::Compact))}}});
    writeDetails(0);
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);

    EXPECT_EQ(std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile)), session);
    EXPECT_FALSE(QFile::exists(detailsFile));
    EXPECT_EQ(PropertyList::read(onlineSetFile()).toStringList(), QStringList{folder});
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return adoptions().size() == 1; }));
    EXPECT_EQ(adoptions().constFirst().value("mid").toString(), QLatin1String(kOldMachine));
}

} // namespace
