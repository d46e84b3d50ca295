#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUdpSocket;

// One discovery of Wi-Fi storage devices: an SSDP search for media servers, then the description
// of every location seen so far, read into destination entries {path, IpAddress, deviceType}.
// The search goes to a group address and port that are settings ("SsdpGroupAddress",
// "SsdpGroupPort"); everything runs on the thread of the object, so entries reach the view on the
// UI thread. Locations stay for the object's life; a new one starts a description pass of all.
class WifiDeviceDiscovery : public QObject {
    Q_OBJECT

public:
    struct Options {
        QHostAddress group;
        quint16 port = 1900;
        int roundMs = 10000;
        // Paths already shown in the destination window: devices of those names are not added.
        std::function<QStringList()> shownPaths;
        std::function<void(const QString &)> trace{};
    };

    explicit WifiDeviceDiscovery(Options options, QObject *parent = nullptr);
    ~WifiDeviceDiscovery() override;
    // The group and port from the configuration table.
    static Options optionsFromTable();

    // The M-SEARCH request, byte for byte.
    static QByteArray searchRequest();
    // The locations of one reply; none unless it names "LOCATION" and "rootDesc.xml".
    static QStringList locationsIn(const QByteArray &datagram);
    // The entry of a device description, or nothing when it does not read or has no device.
    static std::optional<QVariantMap> entryFromDescription(const QString &location, const QByteArray &xml);

    // Starts a round (closing the previous one's socket); it ends by itself after the round time.
    void routerConnectedWifiDevices();
    void closeconnection();
    bool isSearching() const { return mSocket != nullptr; }
    QSet<QString> mediaServerDetails() const { return mLocations; }

signals:
    // A description pass ended with these new entries (possibly none).
    void devicesFound(const QList<QVariantMap> &entries);
    void searchEnded();

private:
    void readReplies();
    void invokeMediaServices();

    Options mOptions;
    std::unique_ptr<QUdpSocket> mSocket;
    QTimer *mRoundTimer = nullptr;
    QNetworkAccessManager *mNetwork = nullptr;
    QSet<QString> mLocations;
};
