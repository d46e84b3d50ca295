#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/network/QVEngineLink.h"
#include "common/network/QVLinkFrameReader.h"
#include "common/network/QVPortFile.h"
#include "common/network/QVReconnectBackoff.h"
#include "common/platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray header(quint64 length)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint64>(length, bytes.data());
    return bytes;
}

struct PortFileCase {
    const char *name;
    QVariant content; // written as a property list; invalid: raw bytes below
    QByteArray raw;
    mode_t mode;
    bool link;
    int ownerShift; // expected owner = our uid + shift
    int port;       // 0: refused
};

TEST(QVPortFile, BelievesOnlyTheEnginesOwnUnwritableFile)
{
    const QVariantMap good{{QStringLiteral("port"), 4242}};
    const PortFileCase cases[] = {
        {"plain", good, {}, 0644, false, 0, 4242},
        {"owner only", good, {}, 0600, false, 0, 4242},
        {"group may write", good, {}, 0664, false, 0, 0},
        {"anyone may write", good, {}, 0646, false, 0, 0},
        {"another owner", good, {}, 0644, false, 1, 0},
        {"a link to a good file", good, {}, 0644, true, 0, 0},
        {"no port key", QVariantMap{{QStringLiteral("other"), 1}}, {}, 0644, false, 0, 0},
        {"port out of range", QVariantMap{{QStringLiteral("port"), 70000}}, {}, 0644, false, 0, 0},
        {"port zero", QVariantMap{{QStringLiteral("port"), 0}}, {}, 0644, false, 0, 0},
        {"not a property list", {}, "garbage", 0644, false, 0, 0},
    };
    for (const PortFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.plist"));
        if (c.content.isValid())
            ASSERT_TRUE(PropertyList::write(target, c.content, PropertyList::Format::Xml, nullptr, c.mode));
        else {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.raw);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        QString path = target;
        if (c.link) {
            path = dir.filePath(QStringLiteral("link.plist"));
            ASSERT_TRUE(QFile::link(target, path));
        }
        const auto port = QVPortFile::readPort(path, ::geteuid() + c.ownerShift);
        EXPECT_EQ(port.ok() ? port.value() : 0, c.port) << qPrintable(port.error());
    }
    EXPECT_FALSE(QVPortFile::readPort(QStringLiteral("/nonexistent/port.plist"), ::geteuid()).ok());
}

TEST(QVLinkFrameReader, CutsFramesAcrossReadsAndRefusesOversizeLengths)
{
    QVLinkFrameReader reader;
    QList<QByteArray> bodies;
    const QByteArray stream = header(0) + header(5) + "hello" + header(2) + "ab";
    // Byte by byte: a header or body split anywhere still comes out whole.
    for (char byte : stream)
        ASSERT_TRUE(reader.append(QByteArray(1, byte), &bodies));
    EXPECT_EQ(bodies, (QList<QByteArray>{QByteArray(), "hello", "ab"}));

    bodies.clear();
    EXPECT_TRUE(reader.append(header(QVLinkFrameReader::kMaxFrameBytes) + "x", &bodies));
    QVLinkFrameReader hostile;
    EXPECT_FALSE(hostile.append(header(QVLinkFrameReader::kMaxFrameBytes + 1), &bodies));
    EXPECT_TRUE(hostile.failed());
    EXPECT_FALSE(hostile.append(header(1) + "y", &bodies));
}

TEST(QVReconnectBackoff, DoublesFromOneSecondToThirtyAndStartsOverAfterAConnection)
{
    QVReconnectBackoff backoff;
    QList<int> delays;
    for (int i = 0; i < 8; ++i)
        delays << backoff.nextDelayMs();
    EXPECT_EQ(delays, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    backoff.reset();
    EXPECT_EQ(backoff.nextDelayMs(), 1000);
}

TEST(QVEngineLink, MessageListSkipsAbsentKeysAndKeepsTheOrder)
{
    const QVariantMap noState{{QStringLiteral("type"), QStringLiteral("Progress")},
                              {QStringLiteral("data"), 1},
                              {QStringLiteral("UserName"), QStringLiteral("alice")},
                              {QStringLiteral("operation"), QStringLiteral("IntBackup")}};
    EXPECT_EQ(
        QVEngineLink::messageList(noState),
        (QVariantList{QStringLiteral("Progress"), 1, QStringLiteral("alice"), QStringLiteral("IntBackup")}));

    const QVariantMap all{{QStringLiteral("newOperation"), 8}, {QStringLiteral("profile"), 7},
                          {QStringLiteral("destination"), 6},  {QStringLiteral("operation"), 5},
                          {QStringLiteral("UserName"), 4},     {QStringLiteral("State"), 3},
                          {QStringLiteral("data"), 2},         {QStringLiteral("type"), 1},
                          {QStringLiteral("unknown"), 9}};
    EXPECT_EQ(QVEngineLink::messageList(all), (QVariantList{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(QVEngineLink, OperationProgressInBothFormsGivesOneFlatDictionary)
{
    const QVariantMap flat{{QStringLiteral("type"), QStringLiteral("operationProgress")},
                           {QStringLiteral("operationDetailedType"), 0},
                           {QStringLiteral("userName"), QStringLiteral("alice")},
                           {QStringLiteral("progressType"), 2}};
    QVariantMap inner = flat;
    inner.remove(QStringLiteral("type"));
    const QVariantMap wrapped{{QStringLiteral("type"), QStringLiteral("operationProgress")},
                              {QStringLiteral("data"), inner}};
    EXPECT_EQ(QVEngineLink::progressMessage(flat), flat);
    EXPECT_EQ(QVEngineLink::progressMessage(wrapped), flat);
}

class EngineLinkPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::ensureApplication();
        portFile = dir.filePath(QStringLiteral("TCPPort.plist"));
        ASSERT_TRUE(peer.start(portFile));
        QVEngineLink::Options options;
        options.portFilePath = portFile;
        options.expectedPortFileOwner = ::geteuid();
        options.schedule = [this](int delay, std::function<void()> work) {
            delays << delay;
            pending.append(std::move(work));
        };
        link = std::make_unique<QVEngineLink>(options);
        QObject::connect(link.get(), &QVEngineLink::messageReceived,
                         [this](const QVariantList &list) { messages << list; });
        QObject::connect(link.get(), &QVEngineLink::progressReceived,
                         [this](const QVariantMap &map) { progress << map; });
        QObject::connect(link.get(), &QVEngineLink::linkDropped, [this] { ++drops; });
    }

    void runPending()
    {
        auto work = std::move(pending);
        pending.clear();
        for (auto &w : work)
            w();
    }

    QTemporaryDir dir;
    QString portFile;
    RecordingEnginePeer peer;
    std::unique_ptr<QVEngineLink> link;
    QList<QVariantList> messages;
    QList<QVariantMap> progress;
    QList<int> delays;
    QList<std::function<void()>> pending;
    int drops = 0;
};

TEST_F(EngineLinkPeerTest, BadBodiesAreDroppedAndReadingGoesOn)
{
    link->connectToDaemon();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return link->isConnected() && peer.hasConnection(); }));
    peer.sendBytes(header(0));
    peer.sendBody("not json at all");
    peer.sendBody("[1, 2]");
    peer.send(QStringLiteral("ScanningLabel"), QVariantMap{});
    peer.sendMessage({{QStringLiteral("type"), QStringLiteral("operationProgress")},
                      {QStringLiteral("userName"), QStringLiteral("alice")},
                      {QStringLiteral("operationDetailedType"), 0}});
    peer.send(QStringLiteral("operationProgress"),
              QVariantMap{{QStringLiteral("userName"), QStringLiteral("bob")},
                          {QStringLiteral("operationDetailedType"), 8}});
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return messages.size() + progress.size() >= 3; }));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].value(0).toString(), QStringLiteral("ScanningLabel"));
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0].value(QStringLiteral("userName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(progress[1].value(QStringLiteral("userName")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(progress[1].value(QStringLiteral("operationDetailedType")).toInt(), 8);
    EXPECT_EQ(drops, 0);
}

TEST_F(EngineLinkPeerTest, AnOversizeFrameDropsTheLinkAndTheNextAttemptComesAfterTheBackoff)
{
    link->connectToDaemon();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return link->isConnected() && peer.hasConnection(); }));
    peer.sendBytes(header(QVLinkFrameReader::kMaxFrameBytes + 1));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return drops == 1; }));
    EXPECT_FALSE(link->isConnected());
    EXPECT_EQ(delays, QList<int>{1000});
    runPending();
    ASSERT_TRUE(peer.waitForConnections(2));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return link->isConnected(); }));
    EXPECT_EQ(drops, 1);
}

TEST_F(EngineLinkPeerTest, FramesGoOutWholeAndNothingIsQueuedWhileDown)
{
    EXPECT_FALSE(link->sendData({{QStringLiteral("type"), QStringLiteral("Early")}}, 0));
    link->connectToDaemon();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return link->isConnected() && peer.hasConnection(); }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            link->sendData({{QStringLiteral("type"), QStringLiteral("M")}, {QStringLiteral("data"), i}}, i));
    // More than a frame may hold is refused rather than sent for the engine to cut the link.
    EXPECT_FALSE(link->sendData({{QStringLiteral("type"), QStringLiteral("Huge")},
                                 {QStringLiteral("data"), QString(17 * 1024 * 1024, QLatin1Char('x'))}},
                                0));
    EXPECT_TRUE(link->isConnected());
    ASSERT_TRUE(peer.waitForFrames(3));
    ASSERT_EQ(peer.frames().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(peer.frames()[i].value(QStringLiteral("data")).toInt(), i);
}

TEST_F(EngineLinkPeerTest, AClosedLinkIsNotTriedAgainUntilAskedTo)
{
    link->connectToDaemon();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return link->isConnected() && peer.hasConnection(); }));
    peer.drop();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return drops == 1; }));
    link->close();
    runPending(); // the attempt scheduled before the close
    EXPECT_EQ(peer.connectionCount(), 1);
    link->connectToDaemon();
    ASSERT_TRUE(peer.waitForConnections(2));
}

TEST_F(EngineLinkPeerTest, AnUntrustedPortFileCountsAsAFailedAttempt)
{
    ASSERT_EQ(::chmod(QFile::encodeName(portFile).constData(), 0666), 0);
    link->connectToDaemon();
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(delays, QList<int>{1000});
    EXPECT_EQ(peer.connectionCount(), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(portFile).constData(), 0644), 0);
    runPending();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return link->isConnected(); }));
}

// A killed engine leaves its port file: the port it names is then nobody's, and the link says so
// and tries again later as with no file at all.
TEST_F(EngineLinkPeerTest, APortFileWhoseListenerIsGoneMeansTheEngineIsNotRunning)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    bundle.pathForKey("AppInterfaceTraceFilePath");
    const quint16 stalePort = peer.port();
    peer.stop();
    ASSERT_TRUE(QFile::exists(portFile));
    link->connectToDaemon();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return drops == 1; }));
    EXPECT_FALSE(link->isConnected());
    EXPECT_EQ(delays, QList<int>{1000});
    const QString trace = nettest::appInterfaceTrace(bundle);
    EXPECT_TRUE(trace.contains(QStringLiteral("The engine is not running: nothing listens on port %1 named by %2")
                                   .arg(stalePort)
                                   .arg(portFile)))
        << trace.right(2000).toStdString();

    // An engine started again writes its file anew, and the next attempt finds it.
    RecordingEnginePeer restarted;
    ASSERT_TRUE(restarted.start(portFile));
    runPending();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return link->isConnected() && restarted.hasConnection(); }));
}

// The port file outlives the engine, and anyone may listen on the port it freed: a listener that
// is not of the engine's user gets no link, however good the port file.
TEST_F(EngineLinkPeerTest, AListenerOfAnotherUserThanTheEnginesIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a port file of another owner than the listener's needs root to make";
    constexpr uid_t kEngineUser = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(portFile).constData(), kEngineUser, kEngineUser), 0);
    QVEngineLink::Options options;
    options.portFilePath = portFile;
    options.expectedPortFileOwner = kEngineUser;
    options.schedule = [](int, std::function<void()>) {};
    QVEngineLink impostorsLink(options);
    int connected = 0;
    int dropped = 0;
    QObject::connect(&impostorsLink, &QVEngineLink::linkConnected, [&] { ++connected; });
    QObject::connect(&impostorsLink, &QVEngineLink::linkDropped, [&] { ++dropped; });
    TestBundle bundle(MainBundle::Application::Windowed);
    bundle.pathForKey("AppInterfaceTraceFilePath");
    impostorsLink.connectToDaemon();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return dropped > 0; }));
    EXPECT_EQ(connected, 0);
    const QString trace = nettest::appInterfaceTrace(bundle);
    EXPECT_TRUE(trace.contains(QStringLiteral("The engine is not running: the listener on port %1 named by %2 "
                                              "belongs to uid 0, not the engine's uid 65534")
                                   .arg(peer.port())
                                   .arg(portFile)))
        << trace.right(2000).toStdString();
    EXPECT_FALSE(impostorsLink.isConnected());
    EXPECT_FALSE(impostorsLink.sendData({{QStringLiteral("type"), QStringLiteral("PingMessage")}}, 0));
}

} // namespace
