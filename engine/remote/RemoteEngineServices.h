#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// What the console session asks of the engine controller above it; the engine shell installs it.
// Until then a console start or stop is traced and dropped, and no message leaves.
class RemoteEngineServices {
public:
    virtual ~RemoteEngineServices() = default;
    // The core-operation routing, as for a client's request (the implementation moves to the main
    // thread).
    virtual void receivedCoreOperationMessageWithDetails(const QVariantMap &details) = 0;
    // One local message to the profile's windowed application signed in with the account
    // (`toMonitor` false) or to the profile's monitor.
    virtual void sendToProfile(const QVariantMap &message, int tag, const QString &profile, const QString &account,
                               bool toMonitor) = 0;
    virtual bool isNetworkReachable() const = 0;

    // One level of the account's backup on the local backup drive, read from the drive's listing
    // as the profile's user: the console's answer text, "ERROR" when there is no listing, "###"
    // when reading it failed. The default has no listing to read.
    struct LocalRestoreListing {
        QString account;
        QString profile;
        QString drive;    // the local backup destination, as its file holds it
        QString rootPath; // as the console sent it ("root" for the top)
        QString deviceId; // the device of a dedup account, when the console named one
    };
    virtual QString localRestoreListing(const LocalRestoreListing &request);
    // Measures the account's local backup on its drive now and reports it to the account server.
    // The default has nothing to measure with and traces that.
    virtual void uploadLocalBackupQuota(const QString &account, const QString &profile);

    static void install(std::shared_ptr<RemoteEngineServices> services);
    static std::shared_ptr<RemoteEngineServices> installed();
};
