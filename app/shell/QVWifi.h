#pragma once

#include <QDBusConnection>
#include <QString>

// Wi-Fi facts the windowed application needs: the default gateway (from the kernel's routing
// table) and the network now joined (NetworkManager's active access point on the system bus).
// Without NetworkManager there is no Wi-Fi as far as the application knows; that is traced.
class QVWifi {
public:
    explicit QVWifi(QDBusConnection bus, QString routeTablePath = QStringLiteral("/proc/net/route"));

    // True when a Wi-Fi network is joined (the storage device is reached through it).
    bool isWifiDeviceExists() const;
    // The joined network's name; null when none.
    QString getWifiName1() const;
    // The default route's gateway as dotted text; empty when there is none.
    QString getdefaultgateway() const;

    // The gateway of the default route in a /proc/net/route text.
    static QString defaultGatewayFromRouteTable(const QByteArray &table);

private:
    QDBusConnection mBus;
    QString mRouteTablePath;
};
