#include "engine/operations/QuarvelRsyncTransport.h"
#include "common/account/RsyncPlainPort.h"

#include "engine/operations/QuarvelRestoreEngineArguments.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelUserData.h"

bool QuarvelRsyncTransport::shouldEnableSSL()
{
    const QVariantMap preferences = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeamonPreferencePath"))));
    if (!preferences.contains(QStringLiteral("SKeyL")))
        return true;
    return preferences.value(QStringLiteral("SKeyL")).toBool();
}

void QuarvelRsyncTransport::checkForSSL(QuarvelUserData &account, const QVariantMap &proxySettings,
                                        const std::function<void(const QString &)> &trace,
                                        QuarvelSSLTunnel::Kind kind)
{
    account.setIsSSL(shouldEnableSSL());
    account.setPort(QStringLiteral("--port=%1")
                        .arg(account.isSSL()
                                 ? QString::number(QuarvelSSLTunnel::ports(kind).accept)
                                 : QString::number(RsyncPlainPort::number())));
    cleanExecutables(account, kind);
    if (!account.isSSL())
        return;
    if (const Result<bool> started = QuarvelSSLTunnel::launch(account.vornServerIP(), proxySettings,
                                                              QuarvelSSLTunnel::enginePaths(kind), kind);
        !started) {
        if (trace)
            trace(QStringLiteral("SSL tunnel not started: %1").arg(started.error()));
        account.setIsSSL(shouldEnableSSL());
    }
}

void QuarvelRsyncTransport::cleanExecutables(const QuarvelUserData &account, QuarvelSSLTunnel::Kind kind)
{
    if (account.isSSL())
        QuarvelSSLTunnel::stop(kind);
}

void QuarvelRsyncTransport::disableSSLAndKillSSLExe(const std::function<void(const QString &)> &trace,
                                                    QuarvelSSLTunnel::Kind kind)
{
    if (trace)
        trace(QStringLiteral("SSL runs keep failing: this operation goes on without the tunnel"));
    QuarvelSSLTunnel::stop(kind);
}
