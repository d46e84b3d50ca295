#include "tests/engine/remote/ConsoleFixture.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionResets.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/ConsoleWebApplicationServer.h"
#include "engine/remote/RemoteEngineServices.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "engine/shell/EnumerationShellServices.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"
#include "tests/engine/remote/RemoteLoginTokenTestAccess.h"
#include "tests/engine/remote/ConsoleSessionStarterTestAccess.h"
#include "tests/engine/remote/ConsoleSessionResetsTestAccess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

class DeletionRecorder : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
    void sendToProfile(const QVariantMap &message, int, const QString &, const QString &, bool toMonitor) override
    {
        if (toMonitor)
            monitorMessages.append(message);
    }
    bool isNetworkReachable() const override { return true; }
    void stopAllOperationOnMachineDelete(const QString &account, const QString &profile, const QVariantMap &data) override
    {
        deleted.append(account + QLatin1Char('/') + profile + QLatin1Char('/') + data.value(QStringLiteral("mid")).toString());
    }
    QStringList deleted;
    QList<QVariantMap> monitorMessages;
};

TEST(ConsoleStartRulesTest, TheRestartGuardDefersWithin120WholeSeconds)
{
    QTemporaryDir dir;
    const QString record = dir.path() + QStringLiteral("/RemoteLoginCount.plist");
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
    EXPECT_TRUE(ConsoleSessionStarter::restartGuardAllowsStart(record, start)); // none recorded: runs and records
    struct Case {
        qint64 after;
        bool runs;
    };
    for (const Case c : {Case{60, false}, Case{120, false}}) {
        EXPECT_EQ(ConsoleSessionStarter::restartGuardAllowsStart(record, start.addSecs(c.after)), c.runs) << c.after;
        // A deferred start leaves the recorded time as it was.
        EXPECT_EQ(PropertyList::readDictionary(record).value(QStringLiteral("lastTimeDaemonStarted")).toDateTime(), start);
    }
    EXPECT_TRUE(ConsoleSessionStarter::restartGuardAllowsStart(record, start.addSecs(121)));
    EXPECT_EQ(PropertyList::readDictionary(record).value(QStringLiteral("lastTimeDaemonStarted")).toDateTime(), start.addSecs(121));
}

TEST(ConsoleStartRulesTest, SessionParametersEndAtTheFirstMissingValue)
{
    const QVariantMap record = ConsoleSessionStarter::sessionParameters({{QStringLiteral("userName"), QStringLiteral("u")},
                                                                         {QStringLiteral("profileName"), QStringLiteral("p")},
                                                                         {QStringLiteral("remote_manage_server_https"), QStringLiteral("s")},
                                                                         {QStringLiteral("passwd"), QVariant()},
                                                                         {QStringLiteral("disableState"), false},
                                                                         {QStringLiteral("RemoteServerTime"), QStringLiteral("t")}});
    EXPECT_EQ(record.keys(), (QStringList{QStringLiteral("profileName"), QStringLiteral("remote_manage_server_https"),
                                          QStringLiteral("userName")}));
}

class ConsoleSessionStarterTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        ConsoleSessionStarterTestAccess::setReplacePause(std::chrono::milliseconds(10));
        RemoteLoginTokenTestAccess::setRetryPause(std::chrono::milliseconds(10));
        RemoteLoginToken::clearFetchTimes();
    }
    void TearDown() override
    {
        ConsoleSessionStarterTestAccess::setReplacePause(std::chrono::seconds(10));
        RemoteLoginTokenTestAccess::setRetryPause(std::chrono::seconds(120));
        SignedInConsoleFixture::TearDown();
    }

    void storeRow(const QVariantMap &row)
    {
        const QString folder = service.storeDir() + QStringLiteral("/console/db/") + QLatin1String(kUser);
        ASSERT_TRUE(QDir().mkpath(folder));
        QVariantMap stored = row;
        stored.insert(QStringLiteral("pname"), profile);
        stored.insert(QStringLiteral("mid"), ZPUtility::machineIDForRemoteMange());
        QFile file(folder + QStringLiteral("/userinformation.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray{QJsonObject::fromVariantMap(stored)}).toJson());
    }
    QList<QVariantMap> storedRows() const
    {
        QFile file(service.storeDir() + QStringLiteral("/console/db/") + QLatin1String(kUser) + QStringLiteral("/userinformation.json"));
        QList<QVariantMap> rows;
        if (file.open(QIODevice::ReadOnly))
            for (const QVariant &row : QJsonDocument::fromJson(file.readAll()).toVariant().toList())
                rows.append(row.toMap());
        return rows;
    }

    std::shared_ptr<ConsoleSession> current() const
    {
        return std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
    }

};

TEST_F(ConsoleSessionStarterTest, ASignInStartsAConnectedSessionAndASecondOneKeepsIt)
{
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    const auto first = current();
    ASSERT_TRUE(first);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return first->socket() && WebSocketChannelConnectionTestAccess::isConnected(*first->socket());
    }));
    EXPECT_FALSE(first->serverTime().isEmpty());

    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_EQ(current(), first);

    // The server moved: the old session stops and a new one takes the profile.
    RemoteLoginToken::clearFetchTimes();
    signIn(QStringLiteral("localhost"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    ASSERT_TRUE(current());
    EXPECT_NE(current(), first);
    EXPECT_TRUE(first->stopOperation());
}

TEST_F(ConsoleSessionStarterTest, NoSessionWithoutAStorageServiceAccountOrAServerAndASilentOneWithoutAToken)
{
    signIn(QStringLiteral("127.0.0.1"), false);
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_FALSE(current());

    signIn(QString());
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_FALSE(current());

    // A password the service refuses gives no token: the session is made but never talks.
    signIn(QStringLiteral("127.0.0.1"), true, {{QStringLiteral("Password"), encryptedString(QStringLiteral("wrong"))}});
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    ASSERT_TRUE(current());
    EXPECT_TRUE(current()->serverTime().isEmpty());
    EXPECT_FALSE(current()->isRemoteAccessStarted());
    EXPECT_EQ(current()->socket(), nullptr);
}

TEST_F(ConsoleSessionStarterTest, TheEngineStartPassStartsRegistersAndIsDeferredAfterAQuickRestart)
{
    signIn(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(ConsoleSessionStarter::recordEngineStart());
    ConsoleSessionStarter::startRemoteManage({profile});
    const auto first = current();
    ASSERT_TRUE(first);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return first->socket() && WebSocketChannelConnectionTestAccess::isConnected(*first->socket());
    }));
    // Registered in the store with this computer's record.
    ASSERT_FALSE(storedRows().isEmpty());
    EXPECT_EQ(storedRows().first().value(QStringLiteral("ver")).toString(), QStringLiteral("vorn006"));

    // Started again within 120 s: nothing now; the deferred start replaces the session.
    EXPECT_FALSE(ConsoleSessionStarter::recordEngineStart());
    EXPECT_TRUE(ConsoleSessionStarter::isDaemonStartedWithin5mins());
    EXPECT_EQ(current(), first);
    RemoteLoginToken::clearFetchTimes();
    QStringList adminRestarts;
    ConsoleSessionStarter::startRemoteMangeAdminPostSkipping({profile}, [&](const QString &account, const QString &p) {
        // The admin channel restarts only after the profile's new session is in place.
        adminRestarts.append(account + QLatin1Char('/') + p + (current() != first ? QStringLiteral("/after") : QString()));
    });
    EXPECT_EQ(adminRestarts, QStringList{QLatin1String(kUser) + QLatin1Char('/') + profile + QStringLiteral("/after")});
    EXPECT_FALSE(ConsoleSessionStarter::isDaemonStartedWithin5mins());
    ASSERT_TRUE(current());
    EXPECT_NE(current(), first);
    EXPECT_TRUE(first->stopOperation());
}

TEST_F(ConsoleSessionStarterTest, AnAdoptedDeviceOrADeletedComputerGetsNoSession)
{
    const auto recorder = std::make_shared<DeletionRecorder>();
    RemoteEngineServices::install(recorder);
    signIn(QStringLiteral("127.0.0.1"));

    const QString marker = ZPLoggerSupport::stringWithFormat(bundle->table().value(QStringLiteral("MachineAdoptStatus")).toString(),
                                                             {QLatin1String(kUser)});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).absolutePath()));
    ASSERT_TRUE(PropertyList::write(marker, QVariantMap{{QStringLiteral("IsMachineAdopted"), QStringLiteral("YES")}}));
    EXPECT_FALSE(ConsoleSessionStarter::resetRemoteForUser(QLatin1String(kUser), profile));
    EXPECT_EQ(journalCount(QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp")), 0);
    ASSERT_TRUE(QFile::remove(marker));

    // The console deleted this computer: its work stops and no session starts.
    storeRow({{QStringLiteral("cname"), QLatin1String(kUser)}, {QStringLiteral("AddField4"), QStringLiteral("1")},
              {QStringLiteral("dk"), QStringLiteral("1")}});
    EXPECT_FALSE(ConsoleSessionStarter::resetRemoteForUser(QLatin1String(kUser), profile));
    EXPECT_FALSE(current());
    EXPECT_EQ(recorder->deleted,
              QStringList{QLatin1String(kUser) + QLatin1Char('/') + profile + QLatin1Char('/') + ZPUtility::machineIDForRemoteMange()});
    // The monitor heard that the console disabled it.
    ASSERT_FALSE(recorder->monitorMessages.isEmpty());
    EXPECT_TRUE(recorder->monitorMessages.last().value(QStringLiteral("data")).toMap().value(QStringLiteral("disable")).toBool());
    RemoteEngineServices::install(nullptr);
}

// The console's record may say "disabled" in any of the forms its store writes; the monitor and
// the new session must agree, and enabling starts an enabled session whatever the record says.
TEST_F(ConsoleSessionStarterTest, TheConsolesDisabledMarkReachesTheSessionExceptOnEnable)
{
    signIn(QStringLiteral("127.0.0.1"));
    for (const auto &[dk, disabled] : {std::pair{"1", true}, std::pair{"true", true}, std::pair{"0", false}}) {
        storeRow({{QStringLiteral("cname"), QLatin1String(kUser)}, {QStringLiteral("dk"), QLatin1String(dk)}});
        RemoteLoginToken::clearFetchTimes();
        const auto reset = ConsoleSessionStarter::resetRemoteForUser(QLatin1String(kUser), profile);
        ASSERT_TRUE(reset) << dk;
        EXPECT_EQ(reset->disableState(), disabled) << dk;
        RemoteLoginToken::clearFetchTimes();
        const auto enabled = ConsoleSessionStarter::enableRemoteForUser(QLatin1String(kUser), profile);
        ASSERT_TRUE(enabled) << dk;
        EXPECT_FALSE(enabled->disableState()) << dk;
    }
}

TEST_F(ConsoleSessionStarterTest, TheConsoleReplacesTheLocalSetOfASignedInProfile)
{
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    const auto session = current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    const QString folder = home + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString message = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("localbackupset")},
                                  {QStringLiteral("content"),
                                   QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("Disk") + folder}}}}})
            .toJson(QJsonDocument::Compact));
    ASSERT_EQ(console->run({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"), profile,
                            QStringLiteral("--message"), message, QStringLiteral("--wait"), QStringLiteral("1")}),
              0);
    const QString setFile = home + QStringLiteral("/.local/share/Quarvel/") + QLatin1String(kUser) + QStringLiteral("/LocalBackupset.plist");
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return PropertyList::read(setFile).toStringList() == QStringList{folder}; }));
    const QString sizes = home + QStringLiteral("/.local/share/Quarvel/") + QLatin1String(kUser) + QStringLiteral("/LocalBackupsetSize.plist");
    EXPECT_EQ(PropertyList::readDictionary(sizes).value(folder).toString(), QStringLiteral("--"));
}

TEST_F(ConsoleSessionStarterTest, AnAddressChangeCreatesOrReplacesTheSessionOnlyWhenItsServerMoved)
{
    ConsoleSessionResetsTestAccess::setBackground([](std::function<void()> work) { work(); });
    const auto changed = [&](const QString &server, const QVariantMap &more = {}) {
        signIn(server, true, more);
        ConsoleSessionResets::checkForRemoteManageIpChange(PropertyList::readDictionary(signInFile), profile);
    };
    // No session yet: the reset makes one.
    changed(QStringLiteral("127.0.0.1"));
    const auto first = current();
    ASSERT_TRUE(first);
    // Only the parent's server changed: the session stays.
    changed(QStringLiteral("127.0.0.1"), {{QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("localhost")}});
    EXPECT_EQ(current(), first);
    EXPECT_FALSE(first->stopOperation());
    // The account's own server moved: the session is replaced.
    RemoteLoginToken::clearFetchTimes();
    changed(QStringLiteral("localhost"));
    ASSERT_TRUE(current());
    EXPECT_NE(current(), first);
    EXPECT_TRUE(first->stopOperation());
    ConsoleSessionResetsTestAccess::setBackground(nullptr);
}

TEST_F(ConsoleSessionStarterTest, AFinishedBackupOfTheSessionsAccountPushesTheLogList)
{
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    const auto session = current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    const auto logPushes = [&] {
        int count = 0;
        for (const QVariantMap &entry : console->journal(QStringLiteral("pushed.jsonl")))
            count += entry.value(QStringLiteral("message")).toMap().value(QStringLiteral("channeltype")).toString() == QLatin1String("log");
        return count;
    };
    const auto notice = [&](const QString &account, const QString &type) {
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("logOperationStatus"), nullptr,
                                                             {{QStringLiteral("UserName"), account},
                                                              {QStringLiteral("ProfileName"), profile},
                                                              {QStringLiteral("Type"), type}});
    };
    // Another account's backup and another kind of notice push nothing.
    notice(QStringLiteral("someoneelse"), QStringLiteral("BackupStatus"));
    notice(QLatin1String(kUser), QStringLiteral("LastActivity"));
    notice(QLatin1String(kUser), QStringLiteral("BackupStatus"));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return logPushes() >= 1; }));
    EXPECT_EQ(logPushes(), 1);
}

TEST_F(ConsoleSessionStarterTest, KnownSizesGoToTheStoreAndThePages)
{
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    const auto session = current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    ConsoleAccountStatus::updateBackupSetSizeDetails(false, QLatin1String(kUser), profile, true);
    // Another account's sizes on this profile go nowhere.
    ConsoleAccountStatus::updateBackupSetSizeDetails(false, QStringLiteral("someoneelse"), profile, true);
    const QString table = service.storeDir() + QStringLiteral("/console/db/") + QLatin1String(kUser) + QStringLiteral("/backupset.json");
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        QFile file(table);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(("LocalBackupSet_" + profile).toUtf8());
    }));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        for (const QVariantMap &entry : console->journal(QStringLiteral("pushed.jsonl")))
            if (entry.value(QStringLiteral("message")).toMap().value(QStringLiteral("channeltype")).toString() == QLatin1String("localbackupset"))
                return true;
        return false;
    }));
}

// The walk of a dedup account hands its sizes to the engine controller, which must reach the
// console's pages, not stop at a trace.
TEST_F(ConsoleSessionStarterTest, AWalksSizesReachTheConsoleThroughTheEngineController)
{
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    const auto session = current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    ZazivurAvevezController controller;
    EnumerationShellServices shell(controller);
    shell.updateBackupSetSizeDetailsForBackupType(
        1, QLatin1String(kUser), profile,
        QVariantMap{{QStringLiteral("/data"), QVariantMap{{QStringLiteral("size"), QStringLiteral("5")},
                                                          {QStringLiteral("count"), QStringLiteral("1")}}}},
        true);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        for (const QVariantMap &entry : console->journal(QStringLiteral("pushed.jsonl")))
            if (entry.value(QStringLiteral("message")).toMap().value(QStringLiteral("channeltype")).toString() ==
                QLatin1String("defaultbackupset"))
                return true;
        return false;
    }));
}

TEST_F(ConsoleSessionStarterTest, APingIntervalRefreshesTheGroupsOfABusinessAccountOnceAnHour)
{
    auto services = std::make_shared<DeletionRecorder>();
    RemoteEngineServices::install(services);
    const QString groupsFile = service.storeDir() + QStringLiteral("/console/usergroups.json");
    const auto setGroups = [&](const QString &groups) {
        QFile file(groupsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QLatin1String(kUser), groups}}).toJson());
    };
    setGroups(QStringLiteral("Sales,Design"));
    const auto timeout = [&] {
        return console->run({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"), profile,
                             QStringLiteral("--message"), QStringLiteral("{\"channeltype\":\"timeout\",\"content\":\"60\"}"),
                             QStringLiteral("--wait"), QStringLiteral("1")});
    };
    const QString callInfo = home + QStringLiteral("/.local/share/Quarvel/") + QLatin1String(kUser) + QStringLiteral("/UserGroupCallInfo.plist");

    // A plain account: no call.
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    auto session = current();
    ASSERT_TRUE(session);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    ASSERT_EQ(timeout(), 0);
    EXPECT_FALSE(QFileInfo::exists(callInfo));

    // A sub-account: the groups come from the server, and the call is recorded for the hour.
    signIn(QStringLiteral("127.0.0.1"), true, {{QStringLiteral("ParentAccount"), QStringLiteral("acme")}});
    ASSERT_EQ(timeout(), 0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return session->groupNames() == QSet<QString>{QStringLiteral("Sales"), QStringLiteral("Design")}; }));
    EXPECT_TRUE(QFileInfo::exists(callInfo));
    setGroups(QStringLiteral("Other"));
    ASSERT_EQ(timeout(), 0);
    // Within the hour nothing is asked again.
    EXPECT_EQ(session->groupNames(), (QSet<QString>{QStringLiteral("Sales"), QStringLiteral("Design")}));
    ASSERT_TRUE(PropertyList::write(callInfo, QVariantMap{{QStringLiteral("lastTimeApiCalled"), QDateTime::currentDateTime().addSecs(-3600)}}));
    ASSERT_EQ(timeout(), 0);
    EXPECT_TRUE(ConsoleStandin::waitFor([&] { return session->groupNames() == QSet<QString>{QStringLiteral("Other")}; }));
    // A reply whose groups are no text changes nothing.
    {
        QFile file(groupsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QLatin1String(kUser), 7}}).toJson());
    }
    ASSERT_TRUE(PropertyList::write(callInfo, QVariantMap{{QStringLiteral("lastTimeApiCalled"), QDateTime::currentDateTime().addSecs(-3600)}}));
    ASSERT_EQ(timeout(), 0);
    EXPECT_EQ(session->groupNames(), QSet<QString>{QStringLiteral("Other")});
    // The same server answers the public address.
    EXPECT_EQ(ConsoleWebApplicationServer::publicAddress(), QStringLiteral("127.0.0.1"));
    RemoteEngineServices::install(nullptr);
}

} // namespace
