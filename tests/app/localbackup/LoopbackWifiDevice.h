#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

// A loopback device: answers every search twice with the same location and serves its description.
class LoopbackWifiDevice {
public:
    QUdpSocket udp;
    QTcpServer http;
    QList<QByteArray> requests;
    int descriptionsServed = 0;
    // A further location line the replies carry, when set.
    QByteArray extraLocation;

    LoopbackWifiDevice()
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
                    QByteArray::number(http.serverPort()) + "/rootDesc.xml\r\n" +
                    (extraLocation.isEmpty() ? QByteArray() : "LOCATION: " + extraLocation + "\r\n") + "\r\n";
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
