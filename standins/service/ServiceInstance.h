#pragma once

#include "standins/service/ServiceAccountBook.h"
#include "standins/service/ServiceConsoleServer.h"
#include "standins/service/ServiceFaultPlan.h"
#include "standins/service/ServiceFileStore.h"
#include "standins/service/ServiceHttpServer.h"
#include "standins/service/ServiceListingApi.h"
#include "standins/service/ServiceRouter.h"
#include "standins/service/ServiceTransferApi.h"
#include "standins/service/ServiceWebApi.h"

#include <QString>

#include <memory>

// One running stand-in service over one store folder: the TLS material, the accounts, the files,
// the fault plan, the account web calls and the HTTPS server, on 127.0.0.1 only.
class ServiceInstance {
public:
    struct Options {
        QString storeDir;
        quint16 port = 0;          // 0: a free port
        QList<quint16> extraPorts; // further ports served alike (e.g. the engine's retry port)
        QString trustDir;          // empty: ServiceInfo::defaultTrustDir()
        int maxVersions = ServiceBucket::kDefaultMaxVersions;
        quint16 consolePort = 0;    // the console's web-socket server; 0: a free port
        int consoleTimeoutSeconds = 30;
        // The client update the version script offers: its version, the setup file served under
        // "/downloads/<name>" and its detached signature under "/downloads/<name>.sig".
        QString appVersion;
        QString appSetup;
        QString appSignature;
    };

    explicit ServiceInstance(Options options);
    ~ServiceInstance();

    bool start(QString *error = nullptr);
    void stop();
    quint16 port() const;
    quint16 consolePort() const;
    QString caPath() const;
    ServiceRouter *router() { return &mRouter; }

private:
    Options mOptions;
    ServiceAccountBook mAccounts;
    ServiceFaultPlan mFaults;
    ServiceFileStore mStore;
    ServiceTransferApi mApi;
    ServiceWebApi mWebApi;
    ServiceListingApi mListingApi;
    ServiceRouter mRouter;
    std::unique_ptr<ServiceHttpServer> mServer;
    std::unique_ptr<ServiceConsoleServer> mConsole;
    QString mCaPath;
    QString mTrustFile;
};
