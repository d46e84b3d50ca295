#include "app/shell/QVWifi.h"

#include "common/logging/ZPBackupProgressLogger.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QHostAddress>
#include <QtEndian>

#include <cstring>

namespace {
const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
constexpr uint kWifiDeviceType = 2;

QVariant property(const QDBusConnection &bus, const QString &path, const QString &interface,
                  const QString &name)
{
    QDBusInterface properties(kNetworkManager, path, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    if (!properties.isValid())
        return {};
    properties.setTimeout(3000);
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant() : QVariant();
}
} // namespace

QVWifi::QVWifi(QDBusConnection bus, QString routeTablePath)
    : mBus(std::move(bus)), mRouteTablePath(std::move(routeTablePath))
{
}

bool QVWifi::isWifiDeviceExists() const
{
    return !getWifiName1().isEmpty();
}

QString QVWifi::getWifiName1() const
{
    if (!mBus.isConnected()) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("No system bus: no Wi-Fi network known"), true);
        return {};
    }
    QDBusInterface manager(kNetworkManager, QStringLiteral("/org/freedesktop/NetworkManager"),
                           kNetworkManager, mBus);
    if (!manager.isValid()) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("NetworkManager is not running: no Wi-Fi network known"), true);
        return {};
    }
    manager.setTimeout(3000);
    const QDBusReply<QList<QDBusObjectPath>> devices = manager.call(QStringLiteral("GetDevices"));
    if (!devices.isValid())
        return {};
    for (const QDBusObjectPath &device : devices.value()) {
        if (property(mBus, device.path(), QStringLiteral("org.freedesktop.NetworkManager.Device"),
                     QStringLiteral("DeviceType"))
                .toUInt() != kWifiDeviceType)
            continue;
        const auto point =
            property(mBus, device.path(), QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                     QStringLiteral("ActiveAccessPoint"))
                .value<QDBusObjectPath>();
        if (point.path().isEmpty() || point.path() == QLatin1String("/"))
            continue;
        const QByteArray ssid =
            property(mBus, point.path(), QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"),
                     QStringLiteral("Ssid"))
                .toByteArray();
        if (!ssid.isEmpty())
            return QString::fromUtf8(ssid);
    }
    return {};
}

QString QVWifi::getdefaultgateway() const
{
    QFile file(mRouteTablePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return defaultGatewayFromRouteTable(file.read(1024 * 1024));
}

QString QVWifi::defaultGatewayFromRouteTable(const QByteArray &table)
{
    // Columns: Iface Destination Gateway Flags ...; numbers in hex, addresses in host order.
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4 || fields[1] != "00000000")
            continue;
        bool ok = false;
        const quint32 gateway = fields[2].toUInt(&ok, 16);
        const quint32 flags = fields[3].toUInt(&ok, 16);
        constexpr quint32 kRouteUp = 0x1, kRouteGateway = 0x2;
        if (!ok || gateway == 0 || (flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway))
            continue;
        // The kernel prints the address's bytes (network order) read as a native number.
        uchar bytes[4];
        std::memcpy(bytes, &gateway, sizeof bytes);
        return QHostAddress(qFromBigEndian<quint32>(bytes)).toString();
    }
    return {};
}
