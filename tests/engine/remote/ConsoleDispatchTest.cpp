#include "tests/support/TestBundle.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "engine/remote/ChannelReadWriteOperation.h"
#include "engine/remote/ConsoleBackupSetMerge.h"
#include "engine/remote/ConsoleBackupSetUpdate.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/ConsoleSettingsFollowUp.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteEngineServices.h"
#include "common/utility/urlEncode.h"
#include "tests/support/PropagationChannelsTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// A session without a socket: what it would send is kept, decoded.
class Target : public ConsoleCommandTarget {
public:
    QString userName() const override { return QStringLiteral("consoleuser"); }
    QString profileName() const override { return profile; }
    void sendStringThroughWebSocket(const QString &text) override
    {
        sent.append(QJsonDocument::fromJson(urlEncode::base64DecodeString(text).value_or(QByteArray())).object().toVariantMap());
    }
    void enableRemoteManage(bool enable) override { switches.append(enable); }
    QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
    QString serverPort() const override { return QStringLiteral("4443"); }
    QString serverTime() const override { return QStringLiteral("TOKEN"); }
    QString macID() const override { return QStringLiteral("MID1"); }
    QString machineName() const override { return QStringLiteral("Desk"); }
    qint64 connectedBrowsersCount() const override { return browsers; }
    QSet<QString> groupNames() const override { return groups; }
    void setGroupNames(const QSet<QString> &names) override { groups = names; }
    void pushDataToDBForChannelType(const QString &kind) override { stored.append(kind); }
    bool shouldFollowPollingFlow() const override { return polling; }

    QString profile;
    bool polling = false;
    qint64 browsers = 0;
    QSet<QString> groups;
    QList<QVariantMap> sent;
    QStringList stored;
    QList<bool> switches;
};

class Engine : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override { operations.append(details); }
    void sendToProfile(const QVariantMap &message, int, const QString &, const QString &, bool toMonitor) override
    {
        (toMonitor ? toMonitors : toApplications).append(message);
    }
    bool isNetworkReachable() const override { return true; }
    void stopAllOperationOnMachineDelete(const QString &account, const QString &profile, const QVariantMap &) override
    {
        deleted.append(account + QLatin1Char('/') + profile);
    }
    void stopAllOperationOnMachineAdopt(const QString &account, const QString &deviceId) override
    {
        adopted.append(account + QLatin1Char('/') + deviceId);
    }
    void stopBackupAndRestartEnumerationAndBackup(const QVariantMap &details) override { restarts.append(details); }
    void stopBackgroundSizeCalculator(bool local) override { sizePassesStopped.append(local ? "local" : "online"); }
    void onlineSetChangedForDedup(const QString &account, const QString &) override { dedupSetChanges.append(account); }

    QList<QVariantMap> operations;
    QList<QVariantMap> toApplications;
    QList<QVariantMap> toMonitors;
    QStringList deleted;
    QStringList adopted;
    QList<QVariantMap> restarts;
    QStringList sizePassesStopped;
    QStringList dedupSetChanges;
};

class ConsoleDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        target.profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                        {QStringLiteral("DeviceInfoPath"), homes.path() + QStringLiteral("/engine/%@/DeviceInfo.plist")},
                        {QStringLiteral("RootDeviceInfoPath"), homes.path() + QStringLiteral("/engine/DeviceInfo.plist")},
                        {QStringLiteral("BackupsetSizeFlagPath"), homes.path() + QStringLiteral("/engine/flag%@/Online.plist")},
                        {QStringLiteral("LocalBackupsetSizeFlagPath"), homes.path() + QStringLiteral("/engine/flag%@/Local.plist")},
                        {QStringLiteral("macInfoPath"), homes.path() + QStringLiteral("/engine/trust/%@/%@")},
                        {QStringLiteral("ApplicationRootFolderPath"), homes.path() + QStringLiteral("/engine/root")}});
        home = homes.path() + QLatin1Char('/') + target.profile;
        ASSERT_TRUE(QDir().mkpath(home));
        engine = std::make_shared<Engine>();
        RemoteEngineServices::install(engine);
        dispatch = std::make_unique<ChannelReadWriteOperation>(target);
    }
    void TearDown() override { RemoteEngineServices::install(nullptr); }

    void handle(const QString &type, const QVariant &content = {})
    {
        dispatch->handle({{QStringLiteral("bid"), QStringLiteral("B7")},
                          {QStringLiteral("channeltype"), type},
                          {QStringLiteral("content"), content}});
    }
    QString accountFolder() const { return home + QStringLiteral("/.local/share/Quarvel/consoleuser"); }

    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    QString home;
    Target target;
    std::shared_ptr<Engine> engine;
    std::unique_ptr<ChannelReadWriteOperation> dispatch;
};

TEST_F(ConsoleDispatchTest, ConsoleBackupStartsNameTheSetOfThisProfileOnly)
{
    handle(QStringLiteral("progress"), QVariantMap{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + target.profile}});
    handle(QStringLiteral("backup"), QVariantMap{{QStringLiteral("backupsetname"), QStringLiteral("LocalBackupSet_") + target.profile}});
    handle(QStringLiteral("progress"), QVariantMap{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_other")}});
    handle(QStringLiteral("progress"), QVariantList{});
    ASSERT_EQ(engine->operations.size(), 2);
    const QList<QList<int>> expected{{0, 0, 0}, {1, 0, 8}};
    for (int i = 0; i < 2; ++i) {
        const QVariantMap &op = engine->operations.at(i);
        EXPECT_EQ((QList<int>{op.value("operationType").toInt(), op.value("operationStartType").toInt(),
                              op.value("operationDetailedType").toInt()}),
                  expected.at(i));
        EXPECT_EQ(op.value("actionType").toInt(), 0);
        EXPECT_EQ(op.value("profileName").toString(), target.profile);
        EXPECT_TRUE(op.value("operationData").toMap().value("isRemoteAction").toBool());
    }
    EXPECT_TRUE(target.sent.isEmpty());
}

TEST_F(ConsoleDispatchTest, GettersAnswerWithTheirPlainTypeAndPushesNeedDataOrAPage)
{
    // No log records: the web-socket flow still answers with an empty list.
    handle(QStringLiteral("getlog"));
    ASSERT_EQ(target.sent.size(), 1);
    EXPECT_EQ(target.sent[0].value("channeltype").toString(), QStringLiteral("log"));
    EXPECT_EQ(target.sent[0].value("bid").toString(), QStringLiteral("B7"));
    EXPECT_TRUE(target.sent[0].value("content").toList().isEmpty());
    // The used space of the local drive: "0" without its file.
    handle(QStringLiteral("bkplocsize"));
    EXPECT_EQ(target.sent.last().value("content").toString(), QStringLiteral("0"));
    // The profile's settings, schedule and cleanup items answer as dictionaries (this session
    // speaks the web socket), even from a profile without its files.
    target.sent.clear();
    for (const char *getter : {"getsettings", "getscheduler", "getarchivecleanup"})
        handle(QLatin1String(getter));
    ASSERT_EQ(target.sent.size(), 3);
    EXPECT_EQ(target.sent[0].value("channeltype").toString(), QStringLiteral("settings"));
    EXPECT_TRUE(target.sent[0].value("content").toMap().contains(QStringLiteral("chk_cdp")));
    EXPECT_EQ(target.sent[1].value("channeltype").toString(), QStringLiteral("scheduler"));
    EXPECT_EQ(target.sent[1].value("content").toList().size(), 1);
    EXPECT_EQ(target.sent[2].value("channeltype").toString(), QStringLiteral("archivecleanup"));
    EXPECT_TRUE(target.sent[2].contains("content")); // no cleanup values stored: an empty item
    target.sent.clear();

    // A progress push waits for a page; a given content goes out with the dummy bid.
    dispatch->pushDataForChannel(QStringLiteral("progress"), QVariantMap{{QStringLiteral("p"), 1}});
    EXPECT_TRUE(target.sent.isEmpty());
    target.browsers = 1;
    dispatch->pushDataForChannel(QStringLiteral("progress"), QVariantMap{{QStringLiteral("p"), 1}});
    ASSERT_EQ(target.sent.size(), 1);
    EXPECT_EQ(target.sent[0].value("bid").toString(), QStringLiteral("dummy"));
    EXPECT_EQ(target.sent[0].value("content").toMap().value("p").toInt(), 1);
}

TEST_F(ConsoleDispatchTest, AnswersSayWhatHappened)
{
    // A log name with a folder in it is not passed on, and the console hears so.
    handle(QStringLiteral("logdelete"), QVariantMap{{QStringLiteral("filename"), QStringLiteral("../x")}});
    handle(QStringLiteral("logdelete"), QVariantMap{{QStringLiteral("filename"), QStringLiteral("12-01-2026.log")}});
    // A report without a valid address is not sent.
    handle(QStringLiteral("errorreport"), QVariantMap{{QStringLiteral("email"), QStringLiteral("not an address")}});
    ASSERT_EQ(target.sent.size(), 3);
    EXPECT_EQ(target.sent[0].value("content").toString(), QStringLiteral("failure"));
    EXPECT_EQ(target.sent[1].value("content").toString(), QStringLiteral("success"));
    EXPECT_EQ(target.sent[2].value("channeltype").toString(), QStringLiteral("errorreport"));
    EXPECT_EQ(target.sent[2].value("content").toString(), QStringLiteral("failure"));
}

TEST_F(ConsoleDispatchTest, DeletionAndAdoptionActOnlyForThisComputer)
{
    const QVariantMap mine{{QStringLiteral("cname"), QStringLiteral("consoleuser")},
                           {QStringLiteral("pname"), target.profile},
                           {QStringLiteral("mid"), QStringLiteral("MID1")},
                           {QStringLiteral("hname"), QStringLiteral("Desk")}};
    struct Case {
        const char *key;
        QString value;
    };
    const Case others[] = {{"cname", QStringLiteral("someoneelse")}, {"pname", QStringLiteral("other")},
                           {"mid", QStringLiteral("MID2")}, {"hname", QStringLiteral("desk")}};
    for (const Case &c : others) {
        QVariantMap request = mine;
        request.insert(QLatin1String(c.key), c.value);
        handle(QStringLiteral("deletecomputer"), request);
    }
    EXPECT_TRUE(engine->deleted.isEmpty());
    handle(QStringLiteral("deletecomputer"), mine);
    EXPECT_EQ(engine->deleted, QStringList{QStringLiteral("consoleuser/") + target.profile});

    // Adoption: only this computer's device of the account, and only from the engine's own file.
    const QString device = homes.path() + QStringLiteral("/engine/consoleuser/DeviceInfo.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(device).absolutePath()));
    ASSERT_TRUE(PropertyList::write(device, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("D1")}}));
    handle(QStringLiteral("adopt"), QVariantList{QVariantMap{{QStringLiteral("did"), QStringLiteral("D2")}}});
    EXPECT_TRUE(engine->adopted.isEmpty());
    handle(QStringLiteral("adoption"), QVariantList{QVariantMap{{QStringLiteral("did"), QStringLiteral("D1")}}});
    EXPECT_EQ(engine->adopted, QStringList{QStringLiteral("consoleuser/D1")});
}

TEST_F(ConsoleDispatchTest, AdoptionWithoutTheAccountsDeviceFileReadsTheAccountsEntryInTheComputersFile)
{
    const QString shared = homes.path() + QStringLiteral("/engine/DeviceInfo.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(shared).absolutePath()));
    ASSERT_TRUE(PropertyList::write(shared, QVariantMap{{QStringLiteral("someoneelse"), QVariantMap{{QStringLiteral("device_id"), QStringLiteral("D9")}}},
                                                        {QStringLiteral("consoleuser"), QVariantMap{{QStringLiteral("device_id"), QStringLiteral("D3")}}}}));
    // Another account's device in the same file is not this computer's device for the session's account.
    handle(QStringLiteral("adoption"), QVariantList{QVariantMap{{QStringLiteral("did"), QStringLiteral("D9")}}});
    EXPECT_TRUE(engine->adopted.isEmpty());
    handle(QStringLiteral("adoption"), QVariantMap{{QStringLiteral("did"), QStringLiteral("D3")}});
    EXPECT_EQ(engine->adopted, QStringList{QStringLiteral("consoleuser/D3")});

    // The account's own file, once it stands, decides alone.
    const QString own = homes.path() + QStringLiteral("/engine/consoleuser/DeviceInfo.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).absolutePath()));
    ASSERT_TRUE(PropertyList::write(own, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("D4")}}));
    handle(QStringLiteral("adoption"), QVariantMap{{QStringLiteral("did"), QStringLiteral("D3")}});
    EXPECT_EQ(engine->adopted.size(), 1);

    // A link in place of the computer's file is not the engine's file.
    ASSERT_TRUE(QFile::remove(own));
    const QString elsewhere = homes.path() + QStringLiteral("/planted.plist");
    ASSERT_TRUE(QFile::rename(shared, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, shared));
    handle(QStringLiteral("adoption"), QVariantMap{{QStringLiteral("did"), QStringLiteral("D3")}});
    EXPECT_EQ(engine->adopted.size(), 1);
}

TEST_F(ConsoleDispatchTest, BlockAndDisableOrdersTellTheApplicationsAndSwitchTheSessionOff)
{
    const QString signInFile = home + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(signInFile).absolutePath()));
    struct Case {
        QVariantMap content;
        bool block;
        bool disable;
    };
    const Case cases[] = {
        {{{QStringLiteral("blc"), 1}}, true, false}, // a number counts like the text
        {{{QStringLiteral("block"), QStringLiteral("1")}, {QStringLiteral("disable"), QStringLiteral("1")}}, true, true},
        {{{QStringLiteral("dk"), QStringLiteral("1")}, {QStringLiteral("blc"), QStringLiteral("0")}}, false, true},
        {{{QStringLiteral("block"), QStringLiteral("yes")}}, false, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(PropertyList::write(signInFile, QVariantMap{{QStringLiteral("Username"), QStringLiteral("consoleuser")},
                                                                {QStringLiteral("RememberDetails"), 1}}));
        engine->toApplications.clear();
        engine->toMonitors.clear();
        target.switches.clear();
        handle(QStringLiteral("startstop"), c.content);
        // The monitor always hears; the windowed application only of a block, which also signs out.
        ASSERT_EQ(engine->toMonitors.size(), 1);
        const QVariantMap data = engine->toMonitors[0].value(QStringLiteral("data")).toMap();
        EXPECT_EQ(data.value(QStringLiteral("ChannelType")).toString(), QStringLiteral("StartStop"));
        EXPECT_EQ(data.value(QStringLiteral("block")).toBool(), c.block);
        EXPECT_EQ(data.value(QStringLiteral("disable")).toBool(), c.disable);
        EXPECT_EQ(data.contains(QStringLiteral("loginStatus")), c.block);
        EXPECT_EQ(engine->toApplications, c.block ? QList<QVariantMap>{engine->toMonitors[0]} : QList<QVariantMap>{});
        EXPECT_EQ(PropertyList::readDictionary(signInFile).value(QStringLiteral("RememberDetails")).toInt(), c.block ? 0 : 1);
        EXPECT_EQ(target.switches, c.disable ? QList<bool>{false} : QList<bool>{});
    }
    UserDS::userDsObject()->blockForProfile(target.profile, false, QStringLiteral("consoleuser"));
}

// In the polling flow the account's propagated policy is polled on a channel of its own: a console
// disable ends it with the session; the web-socket flow keeps it (its session socket ends instead).
TEST_F(ConsoleDispatchTest, ADisableInThePollingFlowEndsTheAccountsPropagationChannel)
{
    PropagationChannels &channels = PropagationChannels::instance();
    PropagationChannelsTestAccess::setPoster(
        [](const QString &, const QString &, URLError *) { return std::optional<QJsonValue>(); });
    const auto running = [&] {
        int count = 0;
        for (const auto &channel : channels.channels())
            count += channel->channelName().startsWith(QLatin1String("consoleuser")) ? 1 : 0;
        return count;
    };
    for (const bool polling : {false, true}) {
        channels.startPropagationChannel(QStringLiteral("consoleuser"), target.profile,
                                         QStringLiteral("127.0.0.1"), QStringLiteral("MID1"),
                                         QStringLiteral("Desk"), QStringLiteral("B7"),
                                         QStringLiteral("1700000000"), QString());
        target.polling = polling;
        handle(QStringLiteral("startstop"), QVariantMap{{QStringLiteral("dk"), QStringLiteral("1")}});
        EXPECT_EQ(running(), polling ? 0 : 1) << (polling ? "polling flow" : "web-socket flow");
        // The registry's propagation list and the shared channels are left as they were found.
        channels.stopForUser(QStringLiteral("consoleuser"));
        PropagationChannelsTestAccess::stopAll();
    }
    PropagationChannelsTestAccess::setPoster(nullptr);
}

// Keeps which profiles' monitors the engine started, and whether the request stood by then.
class MonitorStarts : public ConsoleSettingsFollowUp {
public:
    explicit MonitorStarts(QString request) : mRequest(std::move(request)) {}
    void startMonitor(const QString &profile) override
    {
        started.append(profile + (QFileInfo::exists(mRequest) ? QStringLiteral(" with request") : QString()));
    }
    QStringList started;

private:
    QString mRequest;
};

TEST_F(ConsoleDispatchTest, ASoftwareUpdateInstallsOnlyOnTheComputersItNames)
{
    // The request lies in the profile's own folder, where its monitor may remove it.
    const QString request = home + QStringLiteral("/.local/share/Quarvel/remoteInstall");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(request).absolutePath()));
    const auto starts = std::make_shared<MonitorStarts>(request);
    ConsoleSettingsFollowUp::install(starts);
    const std::unique_ptr<void, void (*)(void *)> uninstall(this, [](void *) { ConsoleSettingsFollowUp::install(nullptr); });
    const auto order = [&](const QString &machines, const QVariant &value = 1) {
        QFile::remove(request);
        handle(QStringLiteral("startstop"),
               QVariantList{QVariantMap{{QStringLiteral("install"), QVariantMap{{QStringLiteral("value"), value},
                                                                                 {QStringLiteral("machines"), machines}}}}});
        return QFileInfo::exists(request);
    };
    // The same identifier with another name is another computer; an empty list names none.
    EXPECT_FALSE(order(QStringLiteral("MID1_Other,MID2_Desk")));
    EXPECT_FALSE(order(QString()));
    EXPECT_FALSE(order(QStringLiteral("MID1_Desk"), 0));
    EXPECT_TRUE(starts->started.isEmpty());
    // Without a running monitor the engine leaves the request for it, then starts it.
    ASSERT_TRUE(order(QStringLiteral("MID2_Other,MID1_Desk")));
    EXPECT_EQ(starts->started, QStringList{target.profile + QStringLiteral(" with request")});
    QFile file(request);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("remoteInstall"));
    EXPECT_FALSE(file.permissions() & QFileDevice::WriteOther);
    // A start/stop request may ask for the update of this computer too.
    QFile::remove(request);
    handle(QStringLiteral("startstop"), QVariantMap{{QStringLiteral("cmd"), QStringLiteral("install")}});
    EXPECT_TRUE(QFileInfo::exists(request));
    EXPECT_EQ(starts->started.size(), 2);
}

TEST_F(ConsoleDispatchTest, GroupCommandsChangeOnlyWhatNamesThisAccount)
{
    target.groups = {QStringLiteral("a")};
    handle(QStringLiteral("update_groups"), QVariantMap{{QStringLiteral("users"), QStringLiteral("x,y")},
                                                         {QStringLiteral("newGroups"), QStringLiteral("b")}});
    EXPECT_EQ(target.groups, QSet<QString>{QStringLiteral("a")});
    handle(QStringLiteral("update_groups"), QVariantMap{{QStringLiteral("users"), QStringLiteral("x,consoleuser")},
                                                         {QStringLiteral("newGroups"), QStringLiteral("b,c")}});
    EXPECT_EQ(target.groups, (QSet<QString>{QStringLiteral("b"), QStringLiteral("c")}));
    handle(QStringLiteral("rename_group"), QVariantMap{{QStringLiteral("groupname"), QStringLiteral("zz")},
                                                        {QStringLiteral("groupnewname"), QStringLiteral("y")}});
    handle(QStringLiteral("rename_group"), QVariantMap{{QStringLiteral("groupname"), QStringLiteral("b")},
                                                        {QStringLiteral("groupnewname"), QStringLiteral("d")}});
    handle(QStringLiteral("delete_group"), QVariantMap{{QStringLiteral("deleted_group"), QStringLiteral("c")}});
    EXPECT_EQ(target.groups, QSet<QString>{QStringLiteral("d")});
}

TEST(ConsoleBackupSetPathsTest, ConsolePathsAreCleanedUp)
{
    const QString boot = ConsoleBackupSetUpdate::bootVolumePath();
    const QString volumes = SystemLocations::volumesRoot();
    struct Case {
        QString given;
        QString expected;
        bool webSocketFlow;
    };
    const Case cases[] = {
        {QStringLiteral("Macintosh HD/Users/a/Documents"), QStringLiteral("/Users/a/Documents"), true},
        {boot + QStringLiteral("/Users/a"), QStringLiteral("/Users/a"), true},
        {boot.left(volumes.size() + 1) + boot.mid(volumes.size() + 1).toUpper() + QStringLiteral("/Users/a"),
         QStringLiteral("/Users/a"), true},
        {boot + QStringLiteral("/Users/a"), boot + QStringLiteral("/Users/a"), false},
        {volumes + QStringLiteral("/Backup/x"), volumes + QStringLiteral("/Backup/x"), true},
        {boot, boot, true},
        {QStringLiteral("/Users/a/My\\ Files"), QStringLiteral("/Users/a/My Files"), false},
        {QStringLiteral("Documents"), QStringLiteral("Documents"), true},
        {QStringLiteral("/Users/a/./b/"), QStringLiteral("/Users/a/b"), true},
    };
    for (const Case &c : cases) {
        const QStringList cleaned =
            ConsoleBackupSetUpdate::cleanPaths({QVariantMap{{QStringLiteral("path"), c.given}}}, c.webSocketFlow);
        EXPECT_EQ(cleaned, QStringList{c.expected}) << c.given.toStdString();
    }
    // Records without a path are skipped.
    EXPECT_TRUE(ConsoleBackupSetUpdate::cleanPaths({QVariantMap{}, QVariantMap{{QStringLiteral("path"), QString()}}}, true).isEmpty());
}

TEST_F(ConsoleDispatchTest, AConsoleSetReplacesTheLocalSetAndItsSizeFiles)
{
    const QString kept = home + QStringLiteral("/kept");
    const QString added = home + QStringLiteral("/added");
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(QDir().mkpath(added));
    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    ASSERT_TRUE(PropertyList::write(accountFolder() + QStringLiteral("/LocalBackupsetSize.plist"),
                                    QVariantMap{{kept, QStringLiteral("4096")}}));
    const QString setFile = accountFolder() + QStringLiteral("/LocalBackupset.plist");
    ASSERT_TRUE(PropertyList::write(setFile, QVariantList{kept}));

    // Not a list: ignored, never an empty set.
    handle(QStringLiteral("localbackupset"), QVariantMap{{QStringLiteral("path"), kept}});
    EXPECT_EQ(PropertyList::read(setFile).toStringList(), QStringList{kept});

    handle(QStringLiteral("localbackupset"),
           QVariantList{QVariantMap{{QStringLiteral("path"), kept}}, QVariantMap{{QStringLiteral("path"), added}}});
    EXPECT_EQ(PropertyList::read(setFile).toStringList(), (QStringList{kept, added}));
    // The size pass of the old set stopped before its files were rewritten.
    EXPECT_EQ(engine->sizePassesStopped, QStringList{QStringLiteral("local")});
    const QVariantMap sizes = PropertyList::readDictionary(accountFolder() + QStringLiteral("/LocalBackupsetSize.plist"));
    EXPECT_EQ(sizes.value(kept).toString(), QStringLiteral("4096"));
    EXPECT_EQ(sizes.value(added).toString(), QStringLiteral("--"));
    EXPECT_EQ(QFileInfo(setFile).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
    // The copy the application takes in place of its set lies where the profile's user can read it.
    const QFileInfo copy(accountFolder() + QStringLiteral("/TempLocalBackupset.plist"));
    ASSERT_TRUE(copy.isFile());
    EXPECT_EQ(copy.ownerId(), QFileInfo(home).ownerId());
    EXPECT_EQ(PropertyList::read(copy.filePath()).toStringList(), (QStringList{kept, added}));
    // The new path asks for a size calculation; the application reloads the set.
    QFile flag(homes.path() + QStringLiteral("/engine/flag") + home + QStringLiteral("/Local.plist"));
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    EXPECT_EQ(flag.readAll(), QByteArrayLiteral("consoleuser"));
    ASSERT_FALSE(engine->toApplications.isEmpty());
    EXPECT_EQ(engine->toApplications.last().value("data").toMap().value("ChannelType").toString(), QStringLiteral("LocalBackupSet"));
    EXPECT_TRUE(engine->restarts.isEmpty());
}

TEST_F(ConsoleDispatchTest, OnlyTheWebSocketConsoleTakesThisComputersBootVolumeOffSetPaths)
{
    const QString boot = ConsoleBackupSetUpdate::bootVolumePath();
    const QString folder = home + QStringLiteral("/docs");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    const QString setFile = accountFolder() + QStringLiteral("/LocalBackupset.plist");
    for (const bool polling : {false, true}) {
        target.polling = polling;
        handle(QStringLiteral("localbackupset"),
               QVariantList{QVariantMap{{QStringLiteral("path"), boot + folder}}});
        EXPECT_EQ(PropertyList::read(setFile).toStringList(), QStringList{polling ? boot + folder : folder})
            << (polling ? "polling" : "web socket");
    }
}

TEST(ConsoleBackupSetMergeTest, FlaggedPathsAddAndTakeOutByTheMergeRules)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a");
    const QString b = dir.path() + QStringLiteral("/b");
    ASSERT_TRUE(QDir().mkpath(a + QStringLiteral("/Music")));
    ASSERT_TRUE(QDir().mkpath(b));
    struct Case {
        const char *name;
        QMap<QString, QString> flagged;
        QStringList existing;
        QStringList expected;
    };
    const Case cases[] = {
        {"a folder takes the place of the entries inside it", {{a, "1"}}, {a + "/Music", b}, {b, a}},
        {"a file inside an entry changes nothing", {{a + "/Music/x.mp3", "1"}}, {a}, {a}},
        {"taking out what is not an entry changes nothing", {{a + "/Music/x.mp3", "0"}}, {a}, {a}},
        {"an entry is taken out", {{b, "0"}}, {a, b}, {a}},
        {"a missing path outside the set is added", {{dir.path() + "/gone", "1"}}, {a}, {a, dir.path() + "/gone"}},
    };
    for (const Case &c : cases) {
        QStringList merged = ConsoleBackupSetMerge::addToBackupset(c.flagged, c.existing);
        QStringList expected = c.expected;
        merged.sort();
        expected.sort();
        EXPECT_EQ(merged, expected) << c.name;
    }
}

TEST_F(ConsoleDispatchTest, FlaggedTextsResolveHomeFoldersAndParentLines)
{
    const QMap<QString, QString> online =
        ConsoleBackupSetMerge::flaggedPaths(QStringLiteral("Documents\\1\nvar/x\\0"), QStringLiteral("OnlineBackupSet"),
                                            target.profile, false);
    EXPECT_EQ(online.value(home + QStringLiteral("/Documents")), QStringLiteral("1"));
    EXPECT_EQ(online.value(QStringLiteral("/var/x")), QStringLiteral("0"));
    // "Library" is the home's only in the online set; the local set's is the machine's.
    for (const auto &[set, expected] :
         {std::pair{QStringLiteral("OnlineBackupSet"), home + QStringLiteral("/Library")},
          std::pair{QStringLiteral("LocalBackupSet"), QStringLiteral("/Library")}})
        EXPECT_EQ(
            ConsoleBackupSetMerge::flaggedPaths(QStringLiteral("Library\\1"), set, target.profile, false)
                .keys(),
            QStringList{expected})
            << set.toStdString();
    // The parent account's policy may put every entry on one line, each flag followed by a blank.
    const QMap<QString, QString> parent = ConsoleBackupSetMerge::flaggedPaths(
        QStringLiteral("/Users/a/Docs\\1 /Users/a/Tmp\\0 "), QStringLiteral("LocalBackupSet"), target.profile, true);
    EXPECT_EQ(parent.size(), 2);
    EXPECT_EQ(parent.value(QStringLiteral("/Users/a/Docs")), QStringLiteral("1"));
    EXPECT_EQ(parent.value(QStringLiteral("/Users/a/Tmp")), QStringLiteral("0"));
}

TEST_F(ConsoleDispatchTest, AChangeSetIsAnsweredWithKnownFiguresAndNewPathsScanning)
{
    const QString kept = home + QStringLiteral("/kept");
    const QString gone = home + QStringLiteral("/gone");
    const QString added = home + QStringLiteral("/added");
    for (const QString &folder : {kept, gone, added})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    ASSERT_TRUE(PropertyList::write(accountFolder() + QStringLiteral("/NewLocalBackupsetSize.plist"),
                                    QVariantMap{{kept, QStringLiteral("10")}, {gone, QStringLiteral("20")}}));
    const QVariantList answer = ConsoleBackupSetMerge::appendToExistingBackupset(
        QVariantList{QVariantMap{{QStringLiteral("path"), gone.mid(1)}, {QStringLiteral("chk"), QStringLiteral("0")}},
                     QVariantMap{{QStringLiteral("path"), added.mid(1)}, {QStringLiteral("chk"), QStringLiteral("1")}},
                     QVariantMap{{QStringLiteral("path"), kept.mid(1)}, {QStringLiteral("chk"), QStringLiteral("1")}}},
        QStringLiteral("LocalBackupSet"), QStringLiteral("localbackupset"), target.profile, QStringLiteral("consoleuser"));
    ASSERT_EQ(answer.size(), 2);
    EXPECT_EQ(answer[0].toMap().value("path").toString(), kept);
    EXPECT_EQ(answer[0].toMap().value("size").toString(), QStringLiteral("scanning"));
    EXPECT_EQ(answer[0].toMap().value("chk").toString(), QStringLiteral("1"));
    EXPECT_EQ(answer[1].toMap().value("path").toString(), added);
    EXPECT_EQ(answer[1].toMap().value("size").toString(), QStringLiteral("Scanning..."));
    EXPECT_EQ(answer[1].toMap().value("count").toString(), QString());
}

TEST_F(ConsoleDispatchTest, AMergeOfADedupOnlineSetWritesNoSizesAndRestartsTheBackup)
{
    UserDS::userDsObject()->setUserType(AccountType(1), QStringLiteral("consoleuser"));
    const QString docs = home + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(docs));
    ConsoleBackupSetMerge::updateBackupsetFromPropagation(QStringLiteral("Documents\\1"), QStringLiteral("OnlineBackupSet"),
                                                          target.profile, QStringLiteral("consoleuser"));
    UserDS::userDsObject()->setUserType(AccountType(0), QStringLiteral("consoleuser"));
    EXPECT_EQ(PropertyList::read(accountFolder() + QStringLiteral("/Backupset.plist")).toStringList(), QStringList{docs});
    EXPECT_FALSE(QFileInfo::exists(accountFolder() + QStringLiteral("/NewOnlineBackupsetSize.plist")));
    // The order and entry files of the online set are written all the same.
    EXPECT_EQ(PropertyList::readDictionary(accountFolder() + QStringLiteral("/NewBackupsetOrder.plist")).value("0").toString(), docs);
    ASSERT_EQ(engine->restarts.size(), 1);
    EXPECT_EQ(engine->restarts[0].value("cancelType").toInt(), 5);
    // Enumeration checks the cache again and continuous protection reloads the set.
    EXPECT_EQ(engine->dedupSetChanges, QStringList{QStringLiteral("consoleuser")});
    EXPECT_EQ(engine->sizePassesStopped, QStringList{QStringLiteral("online")});
}

TEST_F(ConsoleDispatchTest, TheOnlineSizeFilesFollowTheSetInVolumeFolderFileOrder)
{
    const QString zeta = home + QStringLiteral("/Zeta");
    const QString alpha = home + QStringLiteral("/alpha");
    const QString note = home + QStringLiteral("/note.txt");
    const QString missing = home + QStringLiteral("/missing");
    ASSERT_TRUE(QDir().mkpath(zeta));
    ASSERT_TRUE(QDir().mkpath(alpha));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(ConsoleBackupSetUpdate::orderedForSizes({note, zeta, QStringLiteral("/"), missing, alpha}, {QStringLiteral("/")}),
              (QStringList{QStringLiteral("/"), alpha, zeta, missing, note}));

    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    ASSERT_TRUE(PropertyList::write(accountFolder() + QStringLiteral("/BackupsetSize.plist"),
                                    QVariantMap{{alpha, QStringLiteral("--")}, {zeta, QStringLiteral("77")}}));
    ConsoleBackupSetUpdate::saveDedupBackupsetData({zeta, alpha, missing, note}, target.profile, QStringLiteral("consoleuser"));
    const QVariantMap sizes = PropertyList::readDictionary(accountFolder() + QStringLiteral("/BackupsetSize.plist"));
    EXPECT_EQ(sizes.value(alpha).toString(), QStringLiteral("0")); // an old "--" counts as nothing measured
    EXPECT_EQ(sizes.value(zeta).toString(), QStringLiteral("77"));
    const QVariantMap entries = PropertyList::readDictionary(accountFolder() + QStringLiteral("/NewBackupsetSize.plist"));
    EXPECT_EQ(entries.value(alpha).toMap().value("IsFile").toString(), QStringLiteral("0"));
    EXPECT_EQ(entries.value(note).toMap().value("IsFile").toString(), QStringLiteral("1"));
    EXPECT_TRUE(entries.value(missing).toMap().isEmpty());
    const QVariantMap order = PropertyList::readDictionary(accountFolder() + QStringLiteral("/NewBackupsetOrder.plist"));
    EXPECT_EQ(order.value("0").toString(), alpha);
    EXPECT_EQ(order.value("3").toString(), note);
}

} // namespace

TEST_F(ConsoleDispatchTest, APropagatedSetReachesTheSessionsGroupIsMergedAndEchoedToTheStore)
{
    const QString kept = home + QStringLiteral("/kept");
    const QString added = home + QStringLiteral("/added");
    for (const QString &folder : {kept, added})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(accountFolder()));
    const QString setFile = accountFolder() + QStringLiteral("/LocalBackupset.plist");
    ASSERT_TRUE(PropertyList::write(setFile, QStringList{kept}));
    ASSERT_TRUE(PropertyList::write(accountFolder() + QStringLiteral("/NewLocalBackupsetSize.plist"),
                                    QVariantMap{{kept, QStringLiteral("10")}}));
    const auto item = [&](const char *group, qint64 time) {
        const QJsonObject stamped{{QStringLiteral("time"), QString::number(time)},
                                  {QStringLiteral("value"), QJsonArray{QJsonObject{{QStringLiteral("path"), added.mid(1)},
                                                                                   {QStringLiteral("chk"), QStringLiteral("1")}}}}};
        return QVariantMap{{QStringLiteral("channeltype"), QStringLiteral("localbackupset")},
                           {QStringLiteral("type"), QStringLiteral("mac")},
                           {QStringLiteral("grp"), QLatin1String(group)},
                           {QStringLiteral("content"),
                            QVariantList{QVariantMap{{QStringLiteral("bkpsetname"), QStringLiteral("LocalBackupSet_MAC")},
                                                     {QStringLiteral("bkpcontent"),
                                                      QString::fromUtf8(QJsonDocument(stamped).toJson(QJsonDocument::Compact))}}}}};
    };
    target.groups = {QStringLiteral("sales")};
    // Another group's item changes nothing.
    dispatch->handle(item("support", 5));
    EXPECT_EQ(PropertyList::read(setFile).toStringList(), QStringList{kept});
    EXPECT_TRUE(target.stored.isEmpty());

    dispatch->handle(item("support,sales", 5));
    QStringList set = PropertyList::read(setFile).toStringList();
    set.sort();
    EXPECT_EQ(set, (QStringList{added, kept}));
    EXPECT_EQ(target.stored, QStringList{QStringLiteral("LocalBackupSet")});

    // The same change again is older than the last one applied: no dispatch, no echo.
    ASSERT_TRUE(PropertyList::write(setFile, QStringList{kept}));
    dispatch->handle(item("sales", 5));
    EXPECT_EQ(PropertyList::read(setFile).toStringList(), QStringList{kept});
    EXPECT_EQ(target.stored.size(), 1);
}
