#include "standins/service/ServiceInstance.h"

#include "standins/service/ServiceInfo.h"
#include "standins/service/ServiceTls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

ServiceInstance::ServiceInstance(Options options)
    : mOptions(std::move(options)), mAccounts(mOptions.storeDir), mFaults(mOptions.storeDir),
      mStore(mOptions.storeDir, mOptions.maxVersions), mApi(mOptions.storeDir, &mAccounts, &mStore, &mFaults),
      mWebApi(mOptions.storeDir, &mAccounts, &mFaults), mListingApi(mOptions.storeDir, &mAccounts)
{
    mApi.registerRoutes(&mRouter);
    mWebApi.setFileStore(&mStore);
    mWebApi.setUpdateOffer(mOptions.appVersion, mOptions.appSetup, mOptions.appSignature);
    mWebApi.registerRoutes(&mRouter);
    mListingApi.registerRoutes(&mRouter);
    // A request's changes are in the buckets' indexes before it is answered, so whoever reads the
    // store next (another process too) finds them there.
    mRouter.setAfterEach([this]() { mStore.commitChanges(); });
}

ServiceInstance::~ServiceInstance()
{
    stop();
}

bool ServiceInstance::start(QString *error)
{
    if (!QDir().mkpath(mOptions.storeDir)) {
        if (error)
            *error = QStringLiteral("cannot create the store folder %1").arg(mOptions.storeDir);
        return false;
    }
    QFile::setPermissions(mOptions.storeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ServiceTls tls(mOptions.storeDir);
    if (!tls.ensure(error))
        return false;
    mCaPath = tls.caCertificatePath();
    if (!mAccounts.reloadIfChanged(error))
        return false;
    std::shared_ptr<SSL_CTX> context = tls.serverContext(error);
    if (!context)
        return false;
    mServer = std::make_unique<ServiceHttpServer>(std::move(context), &mRouter);
    if (!mServer->listen(mOptions.port, error))
        return false;
    mWebApi.setStoragePort(mServer->ports().value(0));
    for (quint16 extra : mOptions.extraPorts)
        if (!mServer->listen(extra, error))
            return false;
    mConsole = std::make_unique<ServiceConsoleServer>(mOptions.storeDir, tls.serverConfiguration());
    mConsole->setTimeoutSeconds(mOptions.consoleTimeoutSeconds);
    if (!mConsole->listen(mOptions.consolePort, error))
        return false;
    const QString trustDir = mOptions.trustDir.isEmpty() ? ServiceInfo::defaultTrustDir() : mOptions.trustDir;
    if (!ServiceInfo::registerTrust(trustDir, mOptions.storeDir, mCaPath, error))
        return false;
    mTrustFile = ServiceInfo::trustFileFor(trustDir, mOptions.storeDir);
    ServiceInfo info;
    info.ports = mServer->ports();
    info.caPath = mCaPath;
    info.pid = QCoreApplication::applicationPid();
    info.consolePort = mConsole->port();
    return info.write(mOptions.storeDir, error);
}

void ServiceInstance::stop()
{
    if (!mServer)
        return;
    mConsole.reset();
    mServer.reset();
    if (!mTrustFile.isEmpty())
        QFile::remove(mTrustFile);
    ServiceInfo::remove(mOptions.storeDir);
}

quint16 ServiceInstance::port() const
{
    return mServer ? mServer->ports().value(0) : 0;
}

quint16 ServiceInstance::consolePort() const
{
    return mConsole ? mConsole->port() : 0;
}

QString ServiceInstance::caPath() const
{
    return mCaPath;
}
