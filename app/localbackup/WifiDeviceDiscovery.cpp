#include "app/localbackup/WifiDeviceDiscovery.h"

#include "common/platform/BoundedDomDocument.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace {
constexpr qint64 kMaxDescriptionBytes = 256 * 1024;
const QString kLocation = QStringLiteral("LOCATION:");

QString setting(const char *key, const QString &fallback)
{
    const QString value = ZPLocalizedString(QLatin1String(key));
    return value.isEmpty() || value == QLatin1String(key) ? fallback : value;
}
} // namespace

WifiDeviceDiscovery::WifiDeviceDiscovery(Options options, QObject *parent)
    : QObject(parent), mOptions(std::move(options)), mNetwork(new QNetworkAccessManager(this))
{
    mRoundTimer = new QTimer(this);
    mRoundTimer->setSingleShot(true);
    connect(mRoundTimer, &QTimer::timeout, this, &WifiDeviceDiscovery::closeconnection);
}

WifiDeviceDiscovery::~WifiDeviceDiscovery() = default;

WifiDeviceDiscovery::Options WifiDeviceDiscovery::optionsFromTable()
{
    Options options;
    options.group = QHostAddress(setting("SsdpGroupAddress", QStringLiteral("239.255.255.250")));
    options.port = static_cast<quint16>(setting("SsdpGroupPort", QStringLiteral("1900")).toUInt());
    return options;
}

QByteArray WifiDeviceDiscovery::searchRequest()
{
    return QByteArrayLiteral("M-SEARCH * HTTP/1.1\r\nHOST:239.255.255.250:1900\r\nMAN:\"ssdp:discover\"\r\n"
                             "ST:urn:schemas-upnp-org:device:MediaServer:1\r\nMX:5\r\n\r\n");
}

QStringList WifiDeviceDiscovery::locationsIn(const QByteArray &datagram)
{
    const QString text = QString::fromUtf8(datagram);
    if (!text.contains(QLatin1String("LOCATION")) || !text.contains(QLatin1String("rootDesc.xml")))
        return {};
    QStringList locations;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int at = line.indexOf(kLocation);
        if (at < 0)
            continue;
        const QString rest = line.mid(at + kLocation.size());
        locations.append(rest.left(rest.indexOf(kLocation)));
    }
    return locations;
}

std::optional<QVariantMap> WifiDeviceDiscovery::entryFromDescription(const QString &location,
                                                                     const QByteArray &xml)
{
    const int scheme = location.indexOf(QLatin1String("http://"));
    if (scheme < 0)
        return std::nullopt;
    const QString hostPart = location.mid(scheme + 7);
    const Result<QDomDocument> document =
        BoundedDomDocument::parse(xml, QStringLiteral("The device description from %1").arg(location));
    if (!document)
        return std::nullopt;
    const QDomElement device = document.value().documentElement().firstChildElement(QStringLiteral("device"));
    if (device.isNull())
        return std::nullopt;
    return QVariantMap{
        {QStringLiteral("path"), device.firstChildElement(QStringLiteral("friendlyName")).text()},
        {QStringLiteral("IpAddress"), hostPart.left(hostPart.indexOf(QLatin1Char('/')))},
        {QStringLiteral("deviceType"), device.firstChildElement(QStringLiteral("deviceType")).text()},
        {QStringLiteral("imageIcon"), QStringLiteral("WifiDrive")}};
}

void WifiDeviceDiscovery::routerConnectedWifiDevices()
{
    closeconnection();
    mSocket = std::make_unique<QUdpSocket>();
    if (!mSocket->bind(QHostAddress(QHostAddress::AnyIPv4), 0, QUdpSocket::ShareAddress))
        return;
    if (mOptions.group.isMulticast())
        mSocket->joinMulticastGroup(mOptions.group);
    connect(mSocket.get(), &QUdpSocket::readyRead, this, &WifiDeviceDiscovery::readReplies);
    mSocket->writeDatagram(searchRequest(), mOptions.group, mOptions.port);
    mRoundTimer->start(mOptions.roundMs);
}

void WifiDeviceDiscovery::closeconnection()
{
    mRoundTimer->stop();
    if (!mSocket)
        return;
    mSocket->close();
    mSocket.reset();
    emit searchEnded();
}

void WifiDeviceDiscovery::readReplies()
{
    bool fresh = false;
    while (mSocket && mSocket->hasPendingDatagrams()) {
        QByteArray datagram(static_cast<int>(qMax<qint64>(mSocket->pendingDatagramSize(), 0)), '\0');
        mSocket->readDatagram(datagram.data(), datagram.size());
        for (const QString &location : locationsIn(datagram))
            if (!mLocations.contains(location)) {
                mLocations.insert(location);
                fresh = true;
            }
    }
    if (fresh)
        invokeMediaServices();
}

// One pass over every location seen so far; its entries are applied once all replies are in.
void WifiDeviceDiscovery::invokeMediaServices()
{
    struct Pass {
        int pending = 0;
        QList<QVariantMap> entries;
    };
    const QSet<QString> locations = mLocations;
    // A location that is no web address spoils the whole pass: the shown devices stay as they are.
    for (const QString &location : locations)
        if (!location.contains(QLatin1String("http://"))) {
            if (mOptions.trace)
                mOptions.trace(QStringLiteral("Exception during local Backup destination selection :%1")
                                   .arg(QStringLiteral("no http:// in the location %1").arg(location)));
            return;
        }
    auto pass = std::make_shared<Pass>();
    pass->pending = static_cast<int>(locations.size());
    QPointer<WifiDeviceDiscovery> self(this);
    auto finish = [self, pass] {
        if (--pass->pending > 0 || !self)
            return;
        const QStringList shown = self->mOptions.shownPaths ? self->mOptions.shownPaths() : QStringList();
        QList<QVariantMap> kept;
        QStringList names;
        for (const QVariantMap &entry : std::as_const(pass->entries)) {
            const QString path = entry.value(QStringLiteral("path")).toString();
            if (!shown.contains(path) && !names.contains(path)) {
                names.append(path);
                kept.append(entry);
            }
        }
        emit self->devicesFound(kept);
    };
    for (const QString &location : locations) {
        QString url = location;
        url.remove(QLatin1Char(' ')).remove(QLatin1Char('\r')).remove(QLatin1Char('\t'));
        QNetworkRequest request{QUrl(url)};
        request.setTransferTimeout(mOptions.roundMs);
        QNetworkReply *reply = mNetwork->get(request);
        connect(reply, &QNetworkReply::finished, this, [reply, location, pass, finish] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError)
                if (auto entry = entryFromDescription(location, reply->read(kMaxDescriptionBytes)))
                    pass->entries.append(*entry);
            finish();
        });
    }
}
