#include "operations/QuarvelRsyncTransport.h"

#include "operations/QuarvelRestoreEngineArguments.h"
#include "operations/QuarvelSSLTunnel.h"
#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"
#include "runner/QuarvelUserData.h"

bool QuarvelRsyncTransport::shouldEnableSSL()
{
    const QVariantMap preferences = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeamonPreferencePath"))));
    if (!preferences.contains(QStringLiteral("SKeyL")))
        return true;
    return preferences.value(QStringLiteral("SKeyL")).toBool();
}

void QuarvelRsyncTransport::checkForSSL(QuarvelUserData &account, const QVariantMap &proxySettings,
                                        const std::function<void(const QString &)> &trace)
{
    account.setIsSSL(shouldEnableSSL());
    account.setPort(QStringLiteral("--port=%1")
                        .arg(account.isSSL()
                                 ? QString::number(QuarvelSSLTunnel::ports().accept)
                                 : QString::fromLatin1(QuarvelRestoreEngineArguments::kRsyncPlainPort)));
    cleanExecutables(account);
    if (!account.isSSL())
        return;
    QString error;
    if (!QuarvelSSLTunnel::launch(account.vornServerIP(), proxySettings, QuarvelSSLTunnel::enginePaths(),
                                  &error)) {
        if (trace)
            trace(QStringLiteral("SSL tunnel not started: %1").arg(error));
        account.setIsSSL(shouldEnableSSL());
    }
}

void QuarvelRsyncTransport::cleanExecutables(const QuarvelUserData &account)
{
    if (account.isSSL())
        QuarvelSSLTunnel::stop();
}

void QuarvelRsyncTransport::disableSSLAndKillSSLExe(const std::function<void(const QString &)> &trace)
{
    if (trace)
        trace(QStringLiteral("SSL runs keep failing: this operation goes on without the tunnel"));
    QuarvelSSLTunnel::stop();
}
