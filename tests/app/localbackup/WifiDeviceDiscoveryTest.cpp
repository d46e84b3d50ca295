#include "localbackup/WifiDeviceDiscovery.h"
#include "localbackup/WifiDriveList.h"
#include "platform/PropertyList.h"

#include "NetworkTestSupport.h"
#include "TestBundle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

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

// A loopback device: answers every search twice with the same location and serves its description.
class LoopbackDevice {
public:
    QUdpSocket udp;
    QTcpServer http;
    QList<QByteArray> requests;
    int descriptionsServed = 0;

    LoopbackDevice()
    {
        EXPECT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
        EXPECT_TRUE(http.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&udp, &QUdpSocket::readyRead, [this] {
            while (udp.hasPendingDatagrams()) {
                QByteArray data(static_cast<int>(udp.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                udp.readDatagram(data.data(), data.size(), &from, &port);
                requests.append(data);
                const QByteArray reply =
                    "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\n"
                    "LOCATION: http://127.0.0.1:" +
                    QByteArray::number(http.serverPort()) + "/rootDesc.xml\r\n\r\n";
                udp.writeDatagram(reply, from, port);
                udp.writeDatagram(reply, from, port);
            }
        });
        QObject::connect(&http, &QTcpServer::newConnection, [this] {
            QTcpSocket *client = http.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] {
                if (!client->readAll().contains("\r\n\r\n"))
                    return;
                ++descriptionsServed;
                const QByteArray body =
                    "<?xml version=\"1.0\"?><root><device><deviceType>urn:schemas-upnp-org:"
                    "device:MediaServer:1</deviceType><friendlyName>My Passport</friendlyName>"
                    "</device></root>";
                client->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
                client->disconnectFromHost();
            });
        });
    }
};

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
    LoopbackDevice device;
    WifiDeviceDiscovery::Options options;
    options.group = QHostAddress::LocalHost;
    options.port = device.udp.localPort();
    options.roundMs = 60000;
    options.shownPaths = [] { return QStringList{"Backup"}; };
    WifiDeviceDiscovery discovery(options);
    QList<QList<QVariantMap>> found;
    QObject::connect(&discovery, &WifiDeviceDiscovery::devicesFound,
                     [&found](const QList<QVariantMap> &entries) { found.append(entries); });
    discovery.routerConnectedWifiDevices();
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
    WifiDeviceDiscovery again(shown);
    QList<QList<QVariantMap>> foundAgain;
    QObject::connect(&again, &WifiDeviceDiscovery::devicesFound,
                     [&foundAgain](const QList<QVariantMap> &entries) { foundAgain.append(entries); });
    again.routerConnectedWifiDevices();
    ASSERT_TRUE(nettest::waitFor([&] { return !foundAgain.isEmpty(); }));
    EXPECT_TRUE(foundAgain.first().isEmpty());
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
