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

    static void install(std::shared_ptr<RemoteEngineServices> services);
    static std::shared_ptr<RemoteEngineServices> installed();
};
