#include "tests/engine/remote/ConsoleFixture.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "common/utility/urlEncode.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

class Recorder : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
    void sendToProfile(const QVariantMap &message, int, const QString &, const QString &, bool toMonitor) override
    {
        std::lock_guard lock(mLock);
        if (!toMonitor)
            mToApplications.append(message);
    }
    bool isNetworkReachable() const override { return true; }
    QList<QVariantMap> toApplications(const QString &channelType) const
    {
        std::lock_guard lock(mLock);
        QList<QVariantMap> found;
        for (const QVariantMap &m : mToApplications)
            if (m.value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")).toString() == channelType)
                found.append(m);
        return found;
    }

private:
    mutable std::mutex mLock;
    QList<QVariantMap> mToApplications;
};

// A session of the engine with the stand-in console, the profile's home folder a temporary one:
// the console propagates policy as an account holder or a parent account would.
class ConsolePropagationEndToEndTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        ConsoleFixture::SetUp();
        recorder = std::make_shared<Recorder>();
        RemoteEngineServices::install(recorder);
        profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        data = homes.path() + QLatin1Char('/') + profile + QStringLiteral("/.local/share/Quarvel");
        ASSERT_TRUE(QDir().mkpath(data));
        const QString details = QStringLiteral("%1/%2/.local/share/Quarvel/%3/LoginDetails.plist")
                                    .arg(homes.path(), profile, QLatin1String(kUser));
        QDir().mkpath(QFileInfo(details).absolutePath());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes")}}));
        ASSERT_TRUE(PropertyList::write(data + QStringLiteral("/LastUserLoginDetails.plist"),
                                        QVariantMap{{QStringLiteral("serverName"), QStringLiteral("127.0.0.1")}}));
        session = ConsoleSession::create();
        session->setReconnectDelay(std::chrono::milliseconds(200));
        session->setParams({{QStringLiteral("userName"), QLatin1String(kUser)},
                            {QStringLiteral("profileName"), profile},
                            {QStringLiteral("passwd"), encryptedString(QLatin1String(kPassword))},
                            {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("disableState"), false},
                            {QStringLiteral("RemoteServerTime"), urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch())}});
        ASSERT_TRUE(ConsoleStandin::waitFor([&] {
            return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
        }));
    }
    void TearDown() override
    {
        if (session)
            session->setStopOperation(true);
        session.reset();
        RemoteEngineServices::install(nullptr);
    }
    QVariantMap extraOverrides() const override
    {
        return {{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                {QStringLiteral("CDPFilePath"), homes.path() + QStringLiteral("/engine/%@/CDP.plist")}};
    }
    int push(const QStringList &arguments)
    {
        return console->run(QStringList{QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"), profile,
                                        QStringLiteral("--wait"), QStringLiteral("1")} +
                            arguments);
    }

    QTemporaryDir homes;
    QString profile, data;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<ConsoleSession> session;
};

} // namespace

TEST_F(ConsolePropagationEndToEndTest, APropagatedLockReachesTheLockFileAndTheApplicationOncePerKey)
{
    ASSERT_EQ(push({QStringLiteral("--lock"), QStringLiteral("1000000001")}), 0);
    const ConsoleAdminLocks locks(profile, QLatin1String(kUser));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return locks.read().has_value(); }));
    const QVariantMap stored = *locks.read();
    EXPECT_EQ(stored.value(QStringLiteral("chk_cdp")).toInt(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("exclude")).toInt(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("chk_update")).toInt(), 0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return recorder->toApplications(QStringLiteral("UpdateLockDetails")).size() == stored.size(); }));
    QStringList tabs;
    for (const QVariantMap &m : recorder->toApplications(QStringLiteral("UpdateLockDetails")))
        tabs.append(m.value(QStringLiteral("data")).toMap().value(QStringLiteral("tabType")).toString());
    EXPECT_EQ(tabs.count(QStringLiteral("exc")), 1);
    EXPECT_EQ(tabs.count(QStringLiteral("set")), stored.size() - 1);

    // The same change again is older than the stored one: nothing more.
    ASSERT_EQ(push({QStringLiteral("--lock"), QStringLiteral("0"), QStringLiteral("--time"), QStringLiteral("1")}), 0);
    EXPECT_EQ(locks.read()->value(QStringLiteral("chk_cdp")).toInt(), 1);
}

TEST_F(ConsolePropagationEndToEndTest, PushedSettingsAndAScheduleLandInTheProfilesFiles)
{
    const QString settings = data + QStringLiteral("/ApplicationUserDefault.plist");
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{QLatin1String(kUser), QVariantMap{{QStringLiteral("AutoUpdate"), 0}}}}));
    ASSERT_EQ(push({QStringLiteral("--setting"), QStringLiteral("chk_update=1"), QStringLiteral("--schedule"),
                    QStringLiteral("Default BackupSet:freq=1234567"), QStringLiteral("--schedule"),
                    QStringLiteral("Default BackupSet:nxttrftime=23:59:00")}),
              0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return PropertyList::readDictionary(settings).value(QLatin1String(kUser)).toMap().value(QStringLiteral("AutoUpdate")).toInt() == 1;
    }));
    const QuarvelScheduleFile file(ConsoleScheduleItems::pathsFor(profile, QLatin1String(kUser)).schedule);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return file.read().value_or(QuarvelScheduleFile::Items{}).size() == 1; }));
    const QuarvelScheduleItem item = file.read()->first();
    EXPECT_EQ(item.username(), QLatin1String(kUser) + QStringLiteral(": ") + profile);
    EXPECT_EQ(item.frequency(), QuarvelScheduleItem::Daily);
    EXPECT_EQ(item.scheduleTime().time(), QTime(23, 59));
    EXPECT_FALSE(recorder->toApplications(QStringLiteral("Scheduler")).isEmpty());
}
