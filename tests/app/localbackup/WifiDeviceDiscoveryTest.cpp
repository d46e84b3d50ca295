#include "app/localbackup/WifiDeviceDiscovery.h"
#include "app/localbackup/WifiDriveList.h"
#include "common/platform/PropertyList.h"

#include "tests/app/localbackup/LoopbackWifiDevice.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// One discovery round started, with every offer it makes collected.
struct Round {
    explicit Round(const WifiDeviceDiscovery::Options &options) : discovery(options)
    {
        QObject::connect(&discovery, &WifiDeviceDiscovery::devicesFound,
                         [this](const QList<QVariantMap> &entries) { found.append(entries); });
        discovery.routerConnectedWifiDevices();
    }
    WifiDeviceDiscovery discovery;
    QList<QList<QVariantMap>> found;
};

TEST(WifiDeviceDiscovery, SearchRequestIsByteExact)
{
    EXPECT_EQ(WifiDeviceDiscovery::searchRequest(),
              QByteArray("M-SEARCH * HTTP/1.1\r\nHOST:239.255.255.250:1900\r\nMAN:\"ssdp:discover\"\r\n"
                         "ST:urn:schemas-upnp-org:device:MediaServer:1\r\nMX:5\r\n\r\n"));
}

TEST(WifiDeviceDiscovery, RepliesAndDescriptions)
{
    struct Case {
        QByteArray datagram;
        QStringList locations;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:5000/rootDesc.xml\r\n",
         {" http://127.0.0.1:5000/rootDesc.xml\r"}},
        {"HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:5000/desc.xml\r\n", {}},
        {"HTTP/1.1 200 OK\r\nLocation: http://h/rootDesc.xml\r\n", {}},
        {"LOCATION:a/rootDesc.xmlLOCATION:b\n", {"a/rootDesc.xml"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WifiDeviceDiscovery::locationsIn(c.datagram), c.locations) << c.datagram.toStdString();

    const QByteArray xml = "<root><device><deviceType>urn:x:MediaServer:1</deviceType>"
                           "<friendlyName>Drive One</friendlyName></device></root>";
    const auto entry = WifiDeviceDiscovery::entryFromDescription(" http://10.0.0.9:8200/rootDesc.xml", xml);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value("path").toString(), "Drive One");
    EXPECT_EQ(entry->value("IpAddress").toString(), "10.0.0.9:8200");
    EXPECT_EQ(entry->value("deviceType").toString(), "urn:x:MediaServer:1");
    EXPECT_FALSE(WifiDeviceDiscovery::entryFromDescription("ftp://x/rootDesc.xml", xml));
    EXPECT_FALSE(WifiDeviceDiscovery::entryFromDescription("http://x/rootDesc.xml", "<root/>"));
    EXPECT_FALSE(WifiDeviceDiscovery::entryFromDescription("http://x/rootDesc.xml", "not xml"));
}

TEST(WifiDeviceDiscovery, ARoundFindsALoopbackDeviceOnce)
{
    static int argc = 1;
    static char name[] = "app_localbackup_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // The tab's widget tests share this program: one application object that can show them.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    LoopbackWifiDevice device;
    WifiDeviceDiscovery::Options options;
    options.group = QHostAddress::LocalHost;
    options.port = device.udp.localPort();
    options.roundMs = 60000;
    options.shownPaths = [] { return QStringList{"Backup"}; };
    Round round(options);
    WifiDeviceDiscovery &discovery = round.discovery;
    const QList<QList<QVariantMap>> &found = round.found;
    ASSERT_TRUE(nettest::waitFor([&] { return !found.isEmpty(); }));
    ASSERT_EQ(device.requests.size(), 1);
    EXPECT_EQ(device.requests.first(), WifiDeviceDiscovery::searchRequest());
    ASSERT_EQ(found.first().size(), 1);
    EXPECT_EQ(found.first().first().value("path").toString(), "My Passport");
    EXPECT_EQ(found.first().first().value("IpAddress").toString(),
              QString("127.0.0.1:%1").arg(device.http.serverPort()));
    // The second, identical reply started no second pass.
    EXPECT_EQ(discovery.mediaServerDetails().size(), 1);
    EXPECT_EQ(device.descriptionsServed, 1);
    EXPECT_EQ(found.size(), 1);
    discovery.closeconnection();
    EXPECT_FALSE(discovery.isSearching());

    // A device already shown is not offered again.
    WifiDeviceDiscovery::Options shown = options;
    shown.shownPaths = [] { return QStringList{"My Passport"}; };
    Round again(shown);
    ASSERT_TRUE(nettest::waitFor([&] { return !again.found.isEmpty(); }));
    EXPECT_TRUE(again.found.first().isEmpty());

    // A location that is no web address spoils its pass: no description is fetched, nothing is offered.
    LoopbackWifiDevice spoiled;
    spoiled.extraLocation = "ftp://127.0.0.1/rootDesc.xml";
    WifiDeviceDiscovery::Options bad = options;
    bad.port = spoiled.udp.localPort();
    QStringList traced;
    bad.trace = [&traced](const QString &line) { traced.append(line); };
    Round third(bad);
    ASSERT_TRUE(nettest::waitFor([&] { return !traced.isEmpty(); }));
    EXPECT_TRUE(traced.first().startsWith("Exception during local Backup destination selection :"));
    EXPECT_TRUE(third.found.isEmpty());
    EXPECT_EQ(spoiled.descriptionsServed, 0);
}

TEST(WifiDriveList, FollowsTheNetworkOfItsVolumes)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    WifiDriveList list(bundle.root() + "/wifi/list.plist");
    ASSERT_TRUE(list.record("SHARE1", "NetA"));
    ASSERT_TRUE(list.record("SHARE2", "NetA"));
    ASSERT_TRUE(list.record("SHARE1", "NetA"));
    EXPECT_EQ(list.read()->volumes, QStringList({"SHARE1", "SHARE2"}));
    ASSERT_TRUE(list.record("OTHER", "NetB"));
    EXPECT_EQ(list.read()->volumes, QStringList{"OTHER"});
    EXPECT_EQ(list.read()->wifiName, "NetB");
    PropertyList::write(bundle.root() + "/wifi/list.plist",
                        QVariantMap{{"WifiName", "NetB"}, {"WifrOdovu", "OLD"}});
    EXPECT_EQ(list.read()->volumes, QStringList{"OLD"});
    ASSERT_TRUE(list.record("NEW", "NetB"));
    EXPECT_EQ(list.read()->volumes, QStringList({"OLD", "NEW"}));
}
} // namespace
