#include "tests/support/TestBundle.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/ChannelReadWriteOperation.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/ConsoleComputerName.h"
#include "engine/remote/ConsoleConfigurationExchange.h"
#include "engine/remote/RemoteEngineServices.h"
#include "common/utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

class Target : public ConsoleCommandTarget {
public:
    QString userName() const override { return QStringLiteral("ConsoleUser"); }
    QString profileName() const override { return profile; }
    void sendStringThroughWebSocket(const QString &) override {}
    void enableRemoteManage(bool) override {}
    QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
    QString serverPort() const override { return QStringLiteral("4443"); }
    QString serverTime() const override { return QStringLiteral("TOKEN"); }
    QString macID() const override { return QStringLiteral("MID1"); }
    QString profile;
};

class Notes : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override { operations.append(details); }
    void sendToProfile(const QVariantMap &message, int tag, const QString &, const QString &, bool toMonitor) override
    {
        if (!toMonitor && tag == 100)
            toApplications.append(message);
        if (toMonitor)
            toClients.append({tag, message});
    }
    bool isNetworkReachable() const override { return true; }
    QString localRestoreListing(const LocalRestoreListing &request) override
    {
        listings.append(request);
        return listingAnswer;
    }
    void uploadLocalBackupQuota(const QString &account, const QString &profile) override
    {
        quotaUploads.append(account + QLatin1Char(' ') + profile);
    }
    std::optional<QDateTime> nextScheduledTime() const override { return next; }
    std::optional<QDateTime> next;
    QList<QVariantMap> operations;
    QList<QVariantMap> toApplications;
    QList<QPair<int, QVariantMap>> toClients;
    QList<LocalRestoreListing> listings;
    QString listingAnswer;
    QStringList quotaUploads;
};

class ConsoleConfigurationExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        target.profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                        {QStringLiteral("MultiplePCStateFilePath"), homes.path() + QStringLiteral("/engine/MultiplePCState.plist")},
                        {QStringLiteral("MountInfoFilePath"), homes.path() + QStringLiteral("/mountinfo")}});
        home = homes.path() + QLatin1Char('/') + target.profile;
        ASSERT_TRUE(QDir().mkpath(home));
        notes = std::make_shared<Notes>();
        RemoteEngineServices::install(notes);
        exchange = std::make_unique<ConsoleConfigurationExchange>(target);
        exchange->setFetch([this](const QString &url, const QString &body, URLError *) -> std::optional<QJsonValue> {
            requests.append(url + QLatin1Char(' ') + body);
            return reply;
        });
    }
    void TearDown() override { RemoteEngineServices::install(nullptr); }

    QString settingsFile() const { return home + QStringLiteral("/.local/share/Quarvel/ApplicationUserDefault.plist"); }
    QString setFile(const char *name) const
    {
        return home + QStringLiteral("/.local/share/Quarvel/ConsoleUser/") + QLatin1String(name);
    }
    void writeSettings(const QVariantMap &root)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
        ASSERT_TRUE(PropertyList::write(settingsFile(), root));
    }

    QTemporaryDir homes;
    QString home;
    Target target;
    std::unique_ptr<TestBundle> bundle;
    std::shared_ptr<Notes> notes;
    std::unique_ptr<ConsoleConfigurationExchange> exchange;
    std::optional<QJsonValue> reply;
    QStringList requests;
};

TEST_F(ConsoleConfigurationExchangeTest, ASettingsItemLandsInTheAccountsEntryAndTheProtectionFile)
{
    writeSettings({{QStringLiteral("ConsoleUser"), QVariantMap{{QStringLiteral("AutoUpdate"), 1},
                                                               {QStringLiteral("SleepWakeupModeKey"), true},
                                                               {QStringLiteral("kept"), QStringLiteral("yes")}}},
                   {QStringLiteral("other"), QVariantMap{{QStringLiteral("AutoUpdate"), 1}}}});
    exchange->settingsParseData(QVariantMap{{"chk_update", "0"},
                                            {"chk_wake", "x"},
                                            {"chk_pwroff", "1"},
                                            {"show_hidden", "1"},
                                            {"chk_hiddenFiles", "0"},
                                            {"fail_val", "7"},
                                            {"stop_schedule_backup", "1"},
                                            {"chk_cdp", "1"},
                                            {"cmb_cdp", "30 Minutes"},
                                            {"lst_fullexclude", "/tmp/x1\r\n"}});

    const QVariantMap root = PropertyList::readDictionary(settingsFile());
    const QVariantMap entry = root.value(QStringLiteral("ConsoleUser")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("AutoUpdate")).toInt(), 0);
    // Only "0" and "1" change the wake switch.
    EXPECT_TRUE(entry.value(QStringLiteral("SleepWakeupModeKey")).toBool());
    EXPECT_TRUE(entry.value(GeneralSettingsStore::kPowerAfterScheduledJob).toBool());
    // The newer key wins over the older one.
    EXPECT_FALSE(entry.value(GeneralSettingsStore::kShowHiddenFiles).toBool());
    EXPECT_EQ(entry.value(QStringLiteral("NotifyFaiulreValue")).toInt(), 7);
    EXPECT_EQ(entry.value(QStringLiteral("batteryButtonStatus")).toInt(), 1);
    EXPECT_EQ(entry.value(QStringLiteral("kept")).toString(), QStringLiteral("yes"));
    EXPECT_EQ(root.value(QStringLiteral("other")).toMap().value(QStringLiteral("AutoUpdate")).toInt(), 1);

    GeneralSettingsStore::Paths paths = GeneralSettingsStore::pathsForAccount(QStringLiteral("ConsoleUser"));
    // The protection setting is the profile's own file.
    paths.continuousProtection = ProfileAccountFiles::path(QStringLiteral("CDPFilePath"), target.profile, QStringLiteral("ConsoleUser"));
    const auto protection = GeneralSettingsStore(paths, QStringLiteral("ConsoleUser")).continuousProtection();
    EXPECT_TRUE(protection.enabled);
    EXPECT_EQ(protection.frequency, 30);

    ASSERT_EQ(notes->toApplications.size(), 1);
    const QVariantMap data = notes->toApplications.first().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(notes->toApplications.first().value(QStringLiteral("type")).toString(), QStringLiteral("RemoteManage"));
    EXPECT_EQ(data.value(QStringLiteral("ChannelType")).toString(), QStringLiteral("Settings"));
    EXPECT_EQ(data.value(QStringLiteral("profile")).toString(), target.profile);
}

TEST_F(ConsoleConfigurationExchangeTest, AnAccountWithoutSettingsGetsNoneFromTheConsole)
{
    exchange->settingsParseData(QVariantMap{{"chk_update", "0"}});
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));

    writeSettings({{QStringLiteral("other"), QVariantMap{{QStringLiteral("AutoUpdate"), 1}}}});
    exchange->settingsParseData(QVariantMap{{"chk_update", "0"}});
    EXPECT_FALSE(PropertyList::readDictionary(settingsFile()).contains(QStringLiteral("ConsoleUser")));
}

TEST_F(ConsoleConfigurationExchangeTest, AChangedSetIsFetchedAndReplacesTheSetFile)
{
    const QString online = QStringLiteral("Default BackupSet_") + target.profile;
    reply = QJsonObject{{QStringLiteral("730c560e"),
                         urlEncode::encodePerRequirement(QStringLiteral("Macintosh HD/home/a/Docs/\r\n/home/a/x.txt\r\n"))}};
    exchange->backupsetParseData(online);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first(), QStringLiteral("https://127.0.0.1:4443/sub ?cname=consoleuserMID1%1%2&seq=1&ps=1&st=TOKEN")
                                    .arg(target.profile, QString(online).replace(QLatin1Char(' '), QStringLiteral("%20"))));
    EXPECT_EQ(PropertyList::read(setFile("Backupset.plist")).toStringList(), (QStringList{"/home/a/Docs", "/home/a/x.txt"}));
    // The profile's windowed application is told to reload that set, on the application tag.
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().value(QStringLiteral("type")).toString(),
              QStringLiteral("RemoteManage"));
    EXPECT_EQ(notes->toApplications.first().value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("profile"), target.profile},
                           {QStringLiteral("UserName"), target.userName()},
                           {QStringLiteral("ChannelType"), QStringLiteral("OnlineBackupSet")}}));

    // A failed fetch and an empty reply without its status leave the set as it is.
    reply.reset();
    exchange->backupsetParseData(online);
    reply = QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("500")}};
    exchange->backupsetParseData(online);
    EXPECT_EQ(PropertyList::read(setFile("Backupset.plist")).toStringList().size(), 2);

    // "4008" with no content empties it.
    reply = QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("4008")}};
    exchange->backupsetParseData(online);
    EXPECT_TRUE(PropertyList::read(setFile("Backupset.plist")).toStringList().isEmpty());

    reply = QJsonObject{{QStringLiteral("content"), urlEncode::encodePerRequirement(QStringLiteral("/media/d/\r\n"))}};
    exchange->backupsetParseData(QStringLiteral("LocalBackupSet_") + target.profile);
    EXPECT_EQ(PropertyList::read(setFile("LocalBackupset.plist")).toStringList(), QStringList{"/media/d"});

    // A set of another profile is not fetched.
    const int made = int(requests.size());
    exchange->backupsetParseData(QStringLiteral("Default BackupSet_someoneelse"));
    EXPECT_EQ(requests.size(), made);
}

TEST_F(ConsoleConfigurationExchangeTest, OnlyAMountedDriveByItsPlainNameBecomesTheLocalDestination)
{
    // One mounted drive, and a drive name that only a path below it would match.
    QFile mounts(homes.path() + QStringLiteral("/mountinfo"));
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.write("27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "40 27 8:17 / /media/alex/Backup\\040Disk rw - ext4 /dev/sdb1 rw\n");
    mounts.close();
    const QString name = QStringLiteral("Backup Disk");
    const QString mountPoint = QStringLiteral("/media/alex/Backup Disk");
    ChannelReadWriteOperation dispatch(target);
    const QString destination = setFile("DestinationDrive.plist");
    for (const QString &refused : {QStringLiteral("alex/") + name, QStringLiteral(".."), QStringLiteral("media"), QString()})
        EXPECT_FALSE(dispatch.setLocalBackupDrive(refused)) << refused.toStdString();
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(notes->toApplications.isEmpty());

    ASSERT_TRUE(dispatch.setLocalBackupDrive(name));
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), mountPoint);
    const QVariantMap entry = PropertyList::readDictionary(homes.path() + QStringLiteral("/engine/MultiplePCState.plist"))
                                  .value(QStringLiteral("ConsoleUser"))
                                  .toMap();
    EXPECT_EQ(entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString(), QStringLiteral("1"));
    EXPECT_EQ(entry.value(QStringLiteral("LocalBackupPath")).toString(), name);
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")).toString(),
              QStringLiteral("LogChannel"));
    // The status reply names the drive.
    EXPECT_EQ(dispatch.sendSettingForUser().value(QStringLiteral("drive")).toString(), name);
    // No application runs for the profile here: the engine measures the drive itself.
    EXPECT_EQ(notes->quotaUploads, QStringList{QStringLiteral("ConsoleUser ") + target.profile});
}

TEST_F(ConsoleConfigurationExchangeTest, TheDrivesPermissionMarkRaisesOrLowersTheFlag)
{
    QFile mounts(homes.path() + QStringLiteral("/mountinfo"));
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.write("27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "40 27 8:17 / /media/alex/Marked rw - ext4 /dev/sdb1 rw\n"
                 "41 27 8:18 / /media/alex/Unmarked rw - ext4 /dev/sdc1 rw\n"
                 "42 27 8:19 / /media/alex/Open rw - ext4 /dev/sdd1 rw\n");
    mounts.close();
    const QString marks = home + QStringLiteral("/.local/share/Quarvel/localDrivesPermissions.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marks).absolutePath()));
    ASSERT_TRUE(PropertyList::write(marks, QVariantMap{{QStringLiteral("Marked"), 0}, {QStringLiteral("Open"), 1}}));
    const QString flag = setFile("DestinationDrivePermissionCheck.plist");
    ChannelReadWriteOperation dispatch(target);
    struct Case {
        const char *drive;
        bool flagBefore;
        bool flagAfter;
    };
    for (const Case &c : {Case{"Open", false, true}, Case{"Marked", true, false}, Case{"Unmarked", true, true},
                          Case{"Unmarked", false, false}}) {
        QFile::remove(flag);
        if (c.flagBefore) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(flag).absolutePath()));
            QFile made(flag);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(dispatch.setLocalBackupDrive(QLatin1String(c.drive)));
        EXPECT_EQ(QFileInfo::exists(flag), c.flagAfter) << c.drive << " flag before " << c.flagBefore;
    }
}

TEST_F(ConsoleConfigurationExchangeTest, ALocalRestoreListingReadsTheChosenDrivesListing)
{
    ChannelReadWriteOperation dispatch(target);
    const QVariantMap request{{QStringLiteral("channel"), QStringLiteral("treeview")},
                              {QStringLiteral("type"), QStringLiteral("restore")},
                              {QStringLiteral("name"), QStringLiteral("/home/x/docs/")}};
    // No local backup drive chosen: nothing to list.
    notes->listingAnswer = QStringLiteral("[]");
    EXPECT_EQ(dispatch.parseWebSockData(request).toString(), QStringLiteral("ERROR"));
    EXPECT_TRUE(notes->listings.isEmpty());

    const QString destination = setFile("DestinationDrive.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(destination).absolutePath()));
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("/media/alex/Backup Disk\n");
    file.close();
    notes->listingAnswer = QStringLiteral(R"([{"name":"a.txt","type":"f"}])");
    EXPECT_EQ(dispatch.parseWebSockData(request).toString(), notes->listingAnswer);
    ASSERT_EQ(notes->listings.size(), 1);
    EXPECT_EQ(notes->listings[0].drive, QStringLiteral("/media/alex/Backup Disk"));
    EXPECT_EQ(notes->listings[0].rootPath, QStringLiteral("/home/x/docs/"));
    EXPECT_EQ(notes->listings[0].account, QStringLiteral("ConsoleUser"));
    EXPECT_EQ(notes->listings[0].profile, target.profile);

    // A listing that failed is answered as one that found nothing.
    notes->listingAnswer = QStringLiteral("###");
    EXPECT_EQ(dispatch.parseWebSockData(request).toString(), QStringLiteral("ERROR"));
}

} // namespace

namespace {

TEST_F(ConsoleConfigurationExchangeTest, ALogDeletionIsForwardedToTheApplicationsForPlainNamesOnly)
{
    ChannelReadWriteOperation dispatch(target);
    for (const char *name : {"../../.bashrc", "a/b.log", "..", "12-14-2026.log"}) {
        const QVariant answer = dispatch.parseWebSockData({{QStringLiteral("channel"), QStringLiteral("log")},
                                                           {QStringLiteral("cmd"), QStringLiteral("logdelete")},
                                                           {QStringLiteral("filename"), QLatin1String(name)},
                                                           {QStringLiteral("optype"), QStringLiteral("Backup")}});
        EXPECT_EQ(answer.toMap().value(QStringLiteral("cmd")).toString(), QStringLiteral("ok")) << name;
    }
    ASSERT_EQ(notes->toClients.size(), 1);
    EXPECT_EQ(notes->toClients[0].first, 1);
    const QVariantMap data = notes->toClients[0].second.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("logFile")).toString(), QStringLiteral("12-14-2026.log"));
    EXPECT_EQ(data.value(QStringLiteral("operation")).toString(), QStringLiteral("Backup"));
    EXPECT_EQ(data.value(QStringLiteral("ChannelType")).toString(), QStringLiteral("DeleteLog"));
}

// Both status replies tell the console when the engine's next schedule is due ("No Event" without
// one) and the computer's folder on the account, as the console names it.
TEST_F(ConsoleConfigurationExchangeTest, StatusRepliesCarryTheNextScheduleAndTheComputerFolder)
{
    ChannelReadWriteOperation dispatch(target);
    const QVariantMap settings{{QStringLiteral("channel"), QStringLiteral("info")}, {QStringLiteral("setting"), 1}};
    const QVariantMap usage{{QStringLiteral("channel"), QStringLiteral("info")}, {QStringLiteral("cmd"), QStringLiteral("getlsize")}};
    EXPECT_EQ(dispatch.parseWebSockData(settings).toMap().value(QStringLiteral("nxtsch")).toString(), QStringLiteral("No Event"));

    notes->next = QDateTime(QDate(2027, 3, 4), QTime(5, 6, 7));
    ASSERT_TRUE(ConsoleComputerName::updateMPClient(QStringLiteral("Studio Desk"), target.userName(), target.profile));
    for (const QVariantMap &request : {settings, usage}) {
        const QVariantMap reply = dispatch.parseWebSockData(request).toMap();
        EXPECT_EQ(reply.value(QStringLiteral("nxtsch")).toString(), QStringLiteral("03/04/2027 05-06-07"));
        EXPECT_EQ(reply.value(QStringLiteral("bkploc")).toString(), QStringLiteral("Studio Desk"));
    }
}

// "setpath" writes the destination and has the profile's windowed application show it; a place
// the profile's user could not write is refused and the application is told nothing.
TEST_F(ConsoleConfigurationExchangeTest, SetPathWritesTheDestinationAndTellsTheApplication)
{
    ChannelReadWriteOperation dispatch(target);
    const QString chosen = home + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(chosen));
    dispatch.parseWebSockData({{QStringLiteral("channel"), QStringLiteral("restore")},
                               {QStringLiteral("cmd"), QStringLiteral("setpath")},
                               {QStringLiteral("path"), chosen}});
    ASSERT_EQ(notes->toApplications.size(), 1);
    const QVariantMap data = notes->toApplications.first().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(notes->toApplications.first().value(QStringLiteral("type")).toString(), QStringLiteral("RemoteManage"));
    EXPECT_EQ(data.value(QStringLiteral("ChannelType")).toString(), QStringLiteral("RestoreChannel"));
    EXPECT_EQ(data.value(QStringLiteral("profile")).toString(), target.profile);
    EXPECT_EQ(data.value(QStringLiteral("UserName")).toString(), target.userName());
    EXPECT_EQ(dispatch.getRemoteDestinationPath().toMap().value(QStringLiteral("path")).toString(), chosen);

    dispatch.parseWebSockData({{QStringLiteral("channel"), QStringLiteral("restore")},
                               {QStringLiteral("cmd"), QStringLiteral("setpath")},
                               {QStringLiteral("path"), QStringLiteral("relative/place")}});
    EXPECT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(dispatch.getRemoteDestinationPath().toMap().value(QStringLiteral("path")).toString(), chosen);
}

} // namespace

namespace {

TEST_F(ConsoleConfigurationExchangeTest, TheDriveUsageReplyCarriesTheUsedSpaceOrZero)
{
    ChannelReadWriteOperation dispatch(target);
    const QVariantMap request{{QStringLiteral("channel"), QStringLiteral("info")}, {QStringLiteral("cmd"), QStringLiteral("getlsize")}};
    QVariantMap reply = dispatch.parseWebSockData(request).toMap();
    EXPECT_EQ(reply.value(QStringLiteral("lsize")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(reply.contains(QStringLiteral("clienttype")));

    const QString used = setFile("LocalDriveUsedSpace.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(used).absolutePath()));
    QFile file(used);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1234567");
    file.close();
    reply = dispatch.parseWebSockData(request).toMap();
    EXPECT_EQ(reply.value(QStringLiteral("lsize")).toString(), QStringLiteral("1234567"));
}

} // namespace

namespace {

// A console schedule message with nothing in it changes nothing, so the application is not told
// to reload; one with a schedule is applied and the application reloads its scheduler tab.
TEST_F(ConsoleConfigurationExchangeTest, OnlyAScheduleMessageWithAScheduleReloadsTheSchedulerTab)
{
    const auto schedulerReloads = [this] {
        return std::count_if(notes->toApplications.cbegin(), notes->toApplications.cend(), [](const QVariantMap &note) {
            return note.value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")).toString() ==
                   QLatin1String("Scheduler");
        });
    };
    for (const QVariant &empty : {QVariant(QVariantList{}), QVariant(QVariantMap{}), QVariant(QVariantList{QVariantMap{}})})
        exchange->schedulerParseData(empty);
    EXPECT_EQ(schedulerReloads(), 0);

    const QVariantMap schedule{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + target.profile},
                               {QStringLiteral("freq"), QStringLiteral("Mon")},
                               {QStringLiteral("nxttrftime"), QStringLiteral("10:30")}};
    exchange->schedulerParseData(QVariantList{schedule});
    EXPECT_EQ(schedulerReloads(), 1);
}

} // namespace

namespace {

// The polling flow's server sends each console request as an XML item whose attributes carry the
// values, and reads the answer in the same form.
TEST_F(ConsoleConfigurationExchangeTest, PollingItemRequestsAreAnsweredAsItems)
{
    ChannelReadWriteOperation dispatch(target);
    const QString chosen = home + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(chosen));
    // A folder whose name the console sends unescaped.
    const QString folder = home + QStringLiteral("/Tom & Jerry");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Sub")));

    EXPECT_TRUE(dispatch.parseWebSockText(QStringLiteral("<item channel=\"restore\" cmd=\"setpath\" path=\"%1\"/>").arg(chosen)).isEmpty());
    ASSERT_EQ(notes->toApplications.size(), 1);
    EXPECT_EQ(notes->toApplications.first().value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")).toString(),
              QStringLiteral("RestoreChannel"));

    struct Case {
        QString request;
        QString reply;
    };
    const Case cases[] = {
        {QStringLiteral("<item channel=\"restore\" cmd=\"getpath\"/>"),
         QStringLiteral("<item cmd=\"setpath\" path=\"%1\"/>").arg(chosen)},
        {QStringLiteral("<item channel=\"info\" cmd=\"logdelete\" filename=\"x.xml\" optype=\"Backup\"/>"),
         QStringLiteral("<item cmd=\"ok\"/>")},
        {QStringLiteral("<item channel=\"treeview\" name=\"%1\"/>").arg(folder), QStringLiteral("<item type=\"d\" name=\"Sub/\"/>\r\n")},
        {QStringLiteral("<item channel=\"restore\"/>"), QString()},
        {QStringLiteral("<item channel=\"log\" noofdays=\"7\"/>"), QStringLiteral("\r\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dispatch.parseWebSockText(c.request), c.reply) << c.request.toStdString();

    const QString status = dispatch.parseWebSockText(QStringLiteral("<item channel=\"info\" cmd=\"getlsize\"/>"));
    EXPECT_TRUE(status.startsWith(QStringLiteral("<item ip=\""))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral(" nxtsch=\"No Event\" lsize=\"0\"/>"))) << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("clienttype")));
}

// A settings item of the polling flow keeps the CR LF line breaks of its exclusion lists, which an
// XML reader alone would turn into blanks.
TEST_F(ConsoleConfigurationExchangeTest, PollingSettingsItemsKeepTheLinesOfTheirExclusionLists)
{
    writeSettings({{QStringLiteral("ConsoleUser"), QVariantMap{{QStringLiteral("AutoUpdate"), 1}}}});
    ChannelReadWriteOperation dispatch(target);
    dispatch.parseData(QStringLiteral("<item channel=\"settings\" chk_update=\"0\" lst_fullexclude=\"/tmp/x11\r\n/tmp/x20\r\n\"/>"));
    const QVariantMap entry = PropertyList::readDictionary(settingsFile()).value(QStringLiteral("ConsoleUser")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("AutoUpdate")).toInt(), 0);
    EXPECT_EQ(entry.value(QStringLiteral("User specified Exclusion")).toMap(),
              (QVariantMap{{QStringLiteral("/tmp/x1"), 1}, {QStringLiteral("/tmp/x2"), 0}}));
}

} // namespace

namespace {

QString restoreFile(const QString &profile, int number)
{
    engine::EngineSupportFileManager files;
    files.setUserName(QStringLiteral("ConsoleUser"));
    files.setQuarvelUserName(QStringLiteral("ConsoleUser"));
    files.setProfileName(profile);
    return files.pathForApplicationFile(number);
}

// A console restore writes the restore set of its kind (names relative to the root, folders NO,
// files YES, one detail entry a line) and hands the engine the operation of that kind. The polling
// flow's list comes as an item attribute whose CR LF line breaks must survive.
TEST_F(ConsoleConfigurationExchangeTest, ConsoleRestoresWriteTheirKindsRestoreSetAndStartItsOperation)
{
    const QString chosen = home + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString list = QStringLiteral("/docs/\r\n/docs/a.txt:12:7\r\nb.txt");
    enum Form { WebSocket, Item };
    struct Case {
        const char *name;
        Form form;
        QString cmd;
        bool snapshot;
        int setFile, sizeFile, operationType, detailedType;
        QString deviceId;
        QString endDate;
    };
    // RestoresetPath/RestoreSetSizePath, the snapshot pair, the local-drive pair.
    const Case cases[] = {
        {"online", WebSocket, QStringLiteral("restore"), false, 111, 84, 2, 2, QStringLiteral("0r4tD16m9p"), QString()},
        {"online as item", Item, QStringLiteral("restore"), false, 111, 84, 2, 2, QStringLiteral("0r4tD16m9p"), QString()},
        {"snapshot", WebSocket, QStringLiteral("restore"), true, 3, 85, 2, 5, QStringLiteral("0r4tD16m9p"),
         QStringLiteral("1700000000000000")},
        {"local drive", WebSocket, QStringLiteral("lrestore"), false, 112, 114, 3, 10, QStringLiteral("D1"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notes->operations.clear();
        // No set of an earlier case may pass for this one's.
        QFile::remove(restoreFile(target.profile, c.setFile));
        QFile::remove(restoreFile(target.profile, c.sizeFile));
        ChannelReadWriteOperation dispatch(target);
        if (c.form == Item) {
            EXPECT_TRUE(dispatch
                            .parseWebSockText(QStringLiteral("<item channel=\"restore\" cmd=\"%1\" path=\"%2\" device_id=\"D1\" "
                                                             "nick_name=\"Desk\" content=\"%3\"/>\r\n")
                                                  .arg(c.cmd, chosen, list))
                            .isEmpty());
        } else {
            QVariantMap request{{"channel", "restore"}, {"cmd", c.cmd},        {"path", chosen},
                                {"content", list},      {"device_id", "D1"},   {"nick_name", "Desk"}};
            if (c.snapshot) {
                request.insert(QStringLiteral("IsSnapShotRestore"), true);
                request.insert(QStringLiteral("SnapShotEndDate"), 1700000000);
            }
            EXPECT_TRUE(dispatch.parseWebSockData(request).isNull());
        }

        EXPECT_EQ(PropertyList::readDictionary(restoreFile(target.profile, c.setFile)),
                  (QVariantMap{{"docs", false}, {"docs/a.txt", true}, {"b.txt", true}}));
        QVariantMap file{{"FileName", "docs/a.txt"}, {"FileType", "File"}, {"fileSize", "12"}};
        if (c.snapshot)
            file.insert(QStringLiteral("fileVersion"), QStringLiteral("7"));
        EXPECT_EQ(PropertyList::read(restoreFile(target.profile, c.sizeFile)).toList(),
                  (QVariantList{QVariantMap{{"FileName", "docs"}, {"FileType", "Folder"}, {"fileSize", "0"}}, file,
                                QVariantMap{{"FileName", "b.txt"}, {"FileType", "File"}, {"fileSize", "0"}}}));

        ASSERT_EQ(notes->operations.size(), 1);
        const QVariantMap start = notes->operations.first();
        EXPECT_EQ(start.value(QStringLiteral("actionType")).toInt(), 0);
        EXPECT_EQ(start.value(QStringLiteral("operationType")).toInt(), c.operationType);
        EXPECT_EQ(start.value(QStringLiteral("operationDetailedType")).toInt(), c.detailedType);
        const QVariantMap data = start.value(QStringLiteral("operationData")).toMap();
        EXPECT_EQ(data.value(QStringLiteral("restoreLocation")).toString(), chosen);
        EXPECT_EQ(data.value(QStringLiteral("deviceID")).toString(), c.deviceId);
        EXPECT_EQ(data.value(QStringLiteral("snapShotEndDate")).toString(), c.endDate);
    }
}

// Stops name the operation by the console's progress type; an unknown type stops nothing.
TEST_F(ConsoleConfigurationExchangeTest, AConsoleStopNamesTheOperationOfItsProgressType)
{
    ChannelReadWriteOperation dispatch(target);
    const QList<std::optional<QPair<int, int>>> expected{std::nullopt, QPair{0, 0}, QPair{0, 1}, QPair{2, 0},
                                                         QPair{0, 1}, std::nullopt};
    for (int type = 0; type < expected.size(); ++type) {
        notes->operations.clear();
        dispatch.parseWebSockData({{"channel", "restore"}, {"cmd", "stop"}, {"prgtype", QString::number(type)}});
        ASSERT_EQ(notes->operations.size(), expected[type] ? 1 : 0) << type;
        if (!expected[type])
            continue;
        const QVariantMap stop = notes->operations.first();
        EXPECT_EQ(stop.value(QStringLiteral("actionType")).toInt(), 3) << type;
        EXPECT_EQ(stop.value(QStringLiteral("operationType")).toInt(), expected[type]->first) << type;
        EXPECT_EQ(stop.value(QStringLiteral("operationStartType")).toInt(), expected[type]->second) << type;
    }
}

// The drive file lies where the profile's user writes: a link there is not followed, so the
// console never sees a piece of a file only root may read.
TEST_F(ConsoleConfigurationExchangeTest, TheStatusNamesTheDriveOfAPlainDriveFileOnly)
{
    const QString driveFile = setFile("DestinationDrive.plist");
    const QString elsewhere = homes.path() + QStringLiteral("/root-only");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(driveFile).absolutePath()));
    QFile secret(elsewhere);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("/media/SECRET");
    secret.close();
    ChannelReadWriteOperation dispatch(target);

    ASSERT_TRUE(QFile::link(elsewhere, driveFile));
    EXPECT_EQ(dispatch.sendSettingForUser().value(QStringLiteral("drive")).toString(), QString());

    ASSERT_TRUE(QFile::remove(driveFile));
    QFile plain(driveFile);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("/media/USB1");
    plain.close();
    EXPECT_EQ(dispatch.sendSettingForUser().value(QStringLiteral("drive")).toString(), QStringLiteral("USB1"));
}

} // namespace
