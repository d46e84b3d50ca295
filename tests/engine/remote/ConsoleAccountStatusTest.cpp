#include "tests/engine/remote/ConsoleFixture.h"
#include "common/platform/NotificationCenter.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteEngineServices.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

TEST(ConsoleAccountStatusTest, PollingRepliesCarryTheStatusItemOnlyWithData)
{
    const QString xml = QStringLiteral("<items><item disable=\"1\" block=\"0\" hiddenFlag=\"true\"/></items>");
    struct Case {
        const char *name;
        QJsonValue reply;
        bool hasItem;
        bool noop;
    };
    const Case cases[] = {
        {"noop", QJsonObject{{"type", "noop"}}, false, true},
        {"obfuscated file kind",
         QJsonObject{{"870a8a4e", "14bc1004"}, {"730c560e", urlEncode::encodePerRequirement(xml)}}, true, false},
        {"plain file kind in a list", QJsonArray{QJsonObject{{"type", "file"}, {"content", urlEncode::encodePerRequirement(xml)}}},
         true, false},
        {"data kind without item",
         QJsonObject{{"870a8a4e", "file"}, {"content", urlEncode::encodePerRequirement(QStringLiteral("<items/>"))}}, false, false},
        {"other kind", QJsonObject{{"870a8a4e", "35fabc48"}, {"content", "x"}}, false, false},
    };
    for (const Case &c : cases) {
        bool noop = false;
        const auto item = ConsoleAccountStatus::pollingStatusItem(c.reply, &noop);
        EXPECT_EQ(item.has_value(), c.hasItem) << c.name;
        EXPECT_EQ(noop, c.noop) << c.name;
        if (item) {
            EXPECT_EQ(item->value(QStringLiteral("disable")).toString(), QStringLiteral("1")) << c.name;
            EXPECT_EQ(item->value(QStringLiteral("block")).toString(), QStringLiteral("0")) << c.name;
        }
    }
}

TEST(ConsoleSessionStoreTest, QueuedItemsGoToTheirTablesAndUnknownKindsAreDropped)
{
    const QVariantMap addressing{{QStringLiteral("cname"), QStringLiteral("c")}, {QStringLiteral("pname"), QStringLiteral("p")}};
    const QVariantList sizes{QVariantMap{{QStringLiteral("path"), QStringLiteral("/a")}}};
    struct Case {
        QString type;
        QVariant data;
        QString table;
        QVariant content;
    };
    const Case cases[] = {
        {QStringLiteral("Settings"), QVariantMap{{"k", "v"}}, QStringLiteral("settings"), QVariantMap{{"k", "v"}}},
        {QStringLiteral("Scheduler"), QVariantMap{{"k", "v"}}, QStringLiteral("scheduler"), QVariantMap{{"k", "v"}}},
        {QStringLiteral("ArchiveCleanup"), QVariantMap{{"k", "v"}}, QStringLiteral("config"), QVariantMap{{"k", "v"}}},
        {QStringLiteral("Log"), QVariantList{1}, QStringLiteral("logs"), QVariantMap{{"logdata", "[1]"}}},
        {QStringLiteral("OnlineBackupSetSizeDetails"), sizes, QStringLiteral("backupset"),
         QVariantList{QVariantMap{{"bkpsetname", "Default BackupSet_p"}, {"bkpcontent", "[{\"path\":\"/a\"}]"}}}},
        {QStringLiteral("LocalBackupSetSizeDetails"), sizes, QStringLiteral("backupset"),
         QVariantList{QVariantMap{{"bkpsetname", "LocalBackupSet_p"}, {"bkpcontent", "[{\"path\":\"/a\"}]"}}}},
    };
    for (const Case &c : cases) {
        const auto stored = ConsoleSession::storeRecord({c.type, c.data}, addressing, QStringLiteral("p"));
        ASSERT_TRUE(stored) << c.type.toStdString();
        EXPECT_EQ(stored->first, c.table) << c.type.toStdString();
        EXPECT_EQ(stored->second.value(QStringLiteral("content")), c.content) << c.type.toStdString();
        EXPECT_EQ(stored->second.value(QStringLiteral("cname")).toString(), QStringLiteral("c"));
    }
    EXPECT_FALSE(ConsoleSession::storeRecord({QStringLiteral("Unknown"), QVariantMap()}, addressing, QStringLiteral("p")));
}

class Monitor : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
    void sendToProfile(const QVariantMap &message, int, const QString &, const QString &, bool toMonitor) override
    {
        if (toMonitor)
            sent.append(message);
    }
    bool isNetworkReachable() const override { return true; }
    void rememberMonitorMessage(const QString &profile, const QVariantMap &message) override { kept.insert(profile, message); }
    bool isScheduleExistForUser(const QString &) const override { return schedule; }
    QList<QVariantMap> sent;
    QVariantMap kept;
    bool schedule = true;
};

class ConsoleStoreStatusTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        monitor = std::make_shared<Monitor>();
        RemoteEngineServices::install(monitor);
    }
    void TearDown() override
    {
        RemoteEngineServices::install(nullptr);
        SignedInConsoleFixture::TearDown();
    }
    std::shared_ptr<Monitor> monitor;
};

TEST_F(ConsoleStoreStatusTest, NoRecordCountsAsEnabledAndTheMonitorKeepsTheMessage)
{
    const QString token = urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch());
    const QVariantMap record = ConsoleAccountStatus::checkUsingStore(token, QLatin1String(kUser), profile, QStringLiteral("MID"),
                                                                     QStringLiteral("127.0.0.1"), QString());
    EXPECT_TRUE(record.isEmpty());
    ASSERT_EQ(monitor->sent.size(), 1);
    const QVariantMap data = monitor->sent[0].value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("ChannelType")).toString(), QStringLiteral("StartStop"));
    EXPECT_FALSE(data.value(QStringLiteral("disable")).toBool());
    EXPECT_FALSE(data.value(QStringLiteral("block")).toBool());
    EXPECT_EQ(monitor->kept.value(profile).toMap(), monitor->sent[0]);
}

// The status check names the holder's store as the holder is spelled; the service lower-cases it
// on its side.
TEST_F(ConsoleStoreStatusTest, TheStatusCheckNamesTheHoldersStoreInTheHoldersCase)
{
    struct Case {
        const char *account;
        const char *parent;
        const char *holder;
    };
    const Case cases[] = {{"Kid.Mixed", "Boss.Parent", "Boss.Parent"}, {"Kid.Mixed", "", "Kid.Mixed"}};
    const QString token = urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.holder);
        const qsizetype before = console->journal(QStringLiteral("store-connections.jsonl")).size();
        ConsoleAccountStatus::checkUsingStore(token, QLatin1String(c.account), profile, QStringLiteral("MID"),
                                              QStringLiteral("127.0.0.1"), QLatin1String(c.parent));
        const QList<QVariantMap> connections = console->journal(QStringLiteral("store-connections.jsonl"));
        ASSERT_EQ(connections.size(), before + 1);
        const QString segment = ZPUtilityBase::getBase64EncodedStringFromString(QLatin1String(c.holder))
                                    .replace(QLatin1Char('/'), RemoteConnectionFormat::pathEscape());
        EXPECT_EQ(connections.constLast().value(QStringLiteral("path")).toString(),
                  QStringLiteral("/ws/vornnotifydb/%1/").arg(segment));
    }
}

TEST_F(ConsoleStoreStatusTest, RegistrationAlertsNameWhatIsOffUnlessTheAlertFileExists)
{
    QList<QVariantMap> posted;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOperationStatus"), nullptr, [&](const Notification &n) { posted.append(n.userInfo); });
    const QString details = home + QStringLiteral("/.local/share/Quarvel/NotificationDetails.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(details).absolutePath()));
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("desktopNotfnState"), true},
                                                         {QStringLiteral("startMissedJobState"), true}}));
    // Everything on and a schedule: nothing to say.
    EXPECT_TRUE(ConsoleAccountStatus::sendAlertStatusOnOverInstallation(QLatin1String(kUser), profile).isEmpty());
    monitor->schedule = false;
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("desktopNotfnState"), true}}));
    const QVariantList alerts = ConsoleAccountStatus::sendAlertStatusOnOverInstallation(QLatin1String(kUser), profile);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].toMap().value(QStringLiteral("AlertString")).toString(), QStringLiteral("There are no scheduled jobs"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value(QStringLiteral("Type")).toString(), QStringLiteral("RegisterAlerts"));
    // The alert file exists: no alerts at all.
    const QString alertFile = home + QStringLiteral("/.local/share/Quarvel/lastOperationStatus.plist");
    ASSERT_TRUE(PropertyList::write(alertFile, QVariantMap()));
    EXPECT_TRUE(ConsoleAccountStatus::sendAlertStatusOnOverInstallation(QLatin1String(kUser), profile).isEmpty());
    NotificationCenter::defaultCenter().removeObserver(observer);
}

} // namespace
