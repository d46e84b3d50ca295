// What a console session asks for when the network comes back or the machine wakes: a session
// whose remote management was not running is replaced, a running one sends its held-back final
// status again, and nothing happens while nothing changed.
#include "tests/engine/remote/PollingConsoleFixture.h"
#include "engine/remote/ConsoleDashboard.h"
#include "engine/remote/ConsoleSessionNetworkEvents.h"
#include "common/platform/NotificationCenter.h"

#include <QFile>

namespace {

using Reaction = ConsoleSession::NetworkReaction;

enum class Event { Drop, Return, Sleep, Wake };

Reaction happen(ConsoleSession &session, Event event)
{
    switch (event) {
    case Event::Drop:
        return session.networkReachability({{QStringLiteral("Rechability"), 0}});
    case Event::Return:
        return session.networkReachability({{QStringLiteral("Rechability"), 1}});
    case Event::Sleep:
        return session.machineSleepWake(false);
    case Event::Wake:
        return session.machineSleepWake(true);
    }
    return Reaction::None;
}

TEST(ConsoleSessionNetworkReactionsTest, TheWebSocketFlowRestartsAStoppedSessionAndResendsARunningOnesStatus)
{
    const struct {
        const char *name;
        bool started;
        QList<Event> events;
        QList<Reaction> reactions;
        bool startedAfter;
    } cases[] = {
        {"a report of the network it already had", true, {Event::Return}, {Reaction::None}, true},
        {"a drop and a return", true, {Event::Drop, Event::Return, Event::Return}, {Reaction::None, Reaction::SendStatus, Reaction::None}, true},
        {"a return to a session that never started", false, {Event::Return, Event::Return}, {Reaction::Restart, Reaction::None}, true},
        {"a drop and a return to one that never started", false, {Event::Drop, Event::Return}, {Reaction::None, Reaction::Restart}, true},
        // Going to sleep closes the socket: the wake replaces the session.
        {"sleep and wake", true, {Event::Sleep, Event::Wake, Event::Wake}, {Reaction::None, Reaction::Restart, Reaction::None}, true},
        {"a wake of an awake machine", true, {Event::Wake}, {Reaction::None}, true},
        {"asleep, the network returns before the wake", true, {Event::Sleep, Event::Drop, Event::Return, Event::Wake},
         {Reaction::None, Reaction::None, Reaction::Restart, Reaction::SendStatus}, true},
        {"sleep alone", true, {Event::Sleep}, {Reaction::None}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = ConsoleSession::create();
        session->setRemoteAccessStarted(c.started);
        QList<Reaction> reactions;
        for (const Event event : c.events)
            reactions.append(happen(*session, event));
        EXPECT_EQ(reactions, c.reactions);
        EXPECT_EQ(session->isRemoteAccessStarted(), c.startedAfter);
    }
}

using ConsoleSessionPollingReactionsTest = PollingConsoleFixture;

TEST_F(ConsoleSessionPollingReactionsTest, SleepChangesNothingAndTheNetworksReturnSendsTheHeldBackStatus)
{
    const auto session = startSession(QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(session->isPollingFlow());
    EXPECT_EQ(session->machineSleepWake(false), Reaction::None);
    EXPECT_TRUE(session->isRemoteAccessStarted());
    EXPECT_EQ(session->machineSleepWake(true), Reaction::None);

    // A final status the network's drop held back waits in its file.
    const QString held = ConsoleDashboard::retryFilePath(QLatin1String(kUser));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(held).absolutePath()));
    QFile file(held);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<item inprogress=\"0\" status=\"1\" time=\"1700000000\"/>");
    file.close();
    const QString channel = QLatin1String(kUser) + ZPUtility::machineIDForRemoteMange() + profile + QStringLiteral("_bkpstatus");
    ConsoleSessionNetworkEvents::networkReachability({{QStringLiteral("Rechability"), 0}});
    ConsoleSessionNetworkEvents::networkReachability({{QStringLiteral("Rechability"), 1}});
    // Sent on the pool; the file goes once the server took it.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !QFile::exists(held); }));
    EXPECT_EQ(pushedTo(channel), QStringList{QStringLiteral("<item inprogress=\"0\" status=\"1\" time=\"1700000000\"/>")});
}

// The polling flow's start sends a final status held back while the network was away, and the
// computer registers again ("cdpush") when the admin channel asks for it and when the console
// switches it back on; a registration also takes back the console's record of its deletion.
// The same with a machine id of its own (the console's deletion records name one).
class ConsoleSessionPollingRegistrationTest : public PollingConsoleFixture {
protected:
    QVariantMap extraOverrides() const override
    {
        QVariantMap overrides = PollingConsoleFixture::extraOverrides();
        overrides.insert(QStringLiteral("RootMachineInfoPath"), homes.path() + QStringLiteral("/engine/MachineInfo.plist"));
        return overrides;
    }
};

TEST_F(ConsoleSessionPollingRegistrationTest, TheStartSendsTheHeldBackStatusAndTheComputerRegistersAgainWhenAsked)
{
    ASSERT_TRUE(QDir().mkpath(homes.path() + QStringLiteral("/engine")));
    ASSERT_TRUE(PropertyList::write(homes.path() + QStringLiteral("/engine/MachineInfo.plist"),
                                    QVariantMap{{QStringLiteral("machineId"), QStringLiteral("MID-TEST")}}));
    const QString held = ConsoleDashboard::retryFilePath(QLatin1String(kUser));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(held).absolutePath()));
    QFile file(held);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<item inprogress=\"0\" status=\"0\" time=\"1700000000\"/>");
    file.close();
    const QString deletions = home + QStringLiteral("/.local/share/Quarvel/RemoteManageInfo.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(deletions).absolutePath()));
    ASSERT_TRUE(PropertyList::write(deletions, QVariantList{QVariantMap{{QStringLiteral("cname"), QLatin1String(kUser)},
                                                                         {QStringLiteral("pname"), profile},
                                                                         {QStringLiteral("mid"), ZPUtility::machineIDForRemoteMange()}}}));
    ASSERT_TRUE(ZPUtility::isMachineDeletedForUser(QLatin1String(kUser), profile));

    const auto session = startSession(QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(session->isPollingFlow());
    const QString channel = QLatin1String(kUser) + ZPUtility::machineIDForRemoteMange() + profile + QStringLiteral("_bkpstatus");
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !QFile::exists(held); }));
    EXPECT_EQ(pushedTo(channel), QStringList{QStringLiteral("<item inprogress=\"0\" status=\"0\" time=\"1700000000\"/>")});
    const auto registrations = [&] { return requests(QStringLiteral("/cdpush"), QLatin1String(kUser)).size(); };
    EXPECT_EQ(registrations(), 1);
    EXPECT_FALSE(ZPUtility::isMachineDeletedForUser(QLatin1String(kUser), profile));

    // The admin channel saw the computer's name change.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("reregisterForAccountDashboard"));
    EXPECT_EQ(registrations(), 2);
    // Switched off nothing registers; on again it does. The same name again changes nothing.
    session->enableRemoteManage(false);
    EXPECT_TRUE(session->disableState());
    EXPECT_EQ(registrations(), 2);
    session->enableRemoteManage(true);
    EXPECT_FALSE(session->disableState());
    EXPECT_EQ(registrations(), 3);
    session->settingsChanged();
    EXPECT_EQ(registrations(), 3);

    // A stopped session no longer hears the request.
    session->setStopOperation(true);
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("reregisterForAccountDashboard"));
    EXPECT_EQ(registrations(), 3);
}

} // namespace
