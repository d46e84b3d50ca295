#include "tests/monitor/shell/MonitorTestSupport.h"

#include "tests/support/NetworkTestSupport.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace monitortest;

namespace {

// The monitor reaches the engine through the windowed application's link. A port file the engine
// left when it ended, or a listener that is not the engine, must neither stop the monitor nor get
// a frame of it.
class EngineLinkStartTest : public MonitorFixture {
protected:
    QString trace() const { return nettest::appInterfaceTrace(*bundle); }
};

// A killed engine leaves its port file: the monitor says the engine is not running, stays up with
// its menu, tries again later, and binds to the engine once one listens again.
TEST_F(EngineLinkStartTest, AStalePortFileIsReportedAndTheMonitorBindsOnceTheEngineIsBack)
{
    bundle->pathForKey("AppInterfaceTraceFilePath");
    signIn();
    startPeer();
    const quint16 stalePort = peer.port();
    const QString portFile = path("TCPPortFile");
    peer.stop();
    ASSERT_TRUE(QFile::exists(portFile));
    makeController();
    controller->awakeFromNib();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !delays.isEmpty(); })) << "no later attempt";
    EXPECT_FALSE(controller->engineLink()->isConnected());
    EXPECT_TRUE(trace().contains(QStringLiteral("The engine is not running: nothing listens on port %1 named by %2")
                                     .arg(stalePort)
                                     .arg(portFile)))
        << trace().right(2000).toStdString();
    // Still the signed-in monitor: its menu is there and answers.
    ASSERT_TRUE(controller->itemWithTag(VurivevAzoveriController::TagShowProgress));
    EXPECT_FALSE(controller->itemWithTag(VurivevAzoveriController::TagShowProgress)->isEnabled());

    // The engine starts again and writes its file anew: the next attempt binds and says who it is.
    RecordingEnginePeer restarted;
    ASSERT_TRUE(restarted.start(portFile, 0644));
    controller->connectToDaemon();
    ASSERT_TRUE(restarted.waitForFrames(1));
    EXPECT_EQ(restarted.frames().first().value(QStringLiteral("type")).toString(), QStringLiteral("PingFromMonitor"));
    EXPECT_TRUE(controller->engineLink()->isConnected());
}

// Anyone may listen on the port a dead engine freed. A listener of another user than the engine's
// gets the connection refused before a frame: the monitor's sign-in (account and profile) never
// reaches it, and the monitor goes on.
TEST_F(EngineLinkStartTest, AListenerOfAnotherUserGetsNoFrameOfTheMonitor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a port file of another owner than the listener's needs root to make";
    constexpr uid_t kEngineUser = 65534;
    bundle->pathForKey("AppInterfaceTraceFilePath");
    signIn();
    startPeer(); // the impostor: this process, root, not the engine's user
    const QString portFile = path("TCPPortFile");
    ASSERT_EQ(::chown(QFile::encodeName(portFile).constData(), kEngineUser, kEngineUser), 0);
    portFileOwner = kEngineUser;
    makeController();
    controller->awakeFromNib();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !delays.isEmpty(); })) << "no later attempt";
    EXPECT_TRUE(trace().contains(QStringLiteral("The engine is not running: the listener on port %1 named by %2 "
                                                "belongs to uid 0, not the engine's uid 65534")
                                     .arg(peer.port())
                                     .arg(portFile)))
        << trace().right(2000).toStdString();
    EXPECT_FALSE(controller->engineLink()->isConnected());
    // Whatever the monitor tries to send meanwhile stays with it.
    controller->sendData({{QStringLiteral("type"), QStringLiteral("PingFromMonitor")}}, 1);
    settle();
    EXPECT_TRUE(peer.frames().isEmpty()) << "the impostor got a frame of the monitor";
    EXPECT_TRUE(exits.isEmpty()) << "the monitor ended";
}

} // namespace
