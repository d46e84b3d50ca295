#include "common/network/DomainResponseHandler.h"

#include "common/network/NSURLSessionPinning.h"
#include "common/network/ProxyController.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

QString fileForKey(const QString &key)
{
    return StandardPath::standardize(ZPLocalizedString(key));
}

QByteArray readProcess(QProcess &process)
{
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

} // namespace

bool DomainResponseHandler::isValidResponse()
{
    const QVariantMap current = getProxySettings(QStringLiteral("ProxySetting")).value_or(QVariantMap());
    if (PlistValue::intValue(current.value(ProxyController::PROXY_ENABLE)) == 0) {
        trace(QStringLiteral("QUARVEL-DOMAIN-CHEDCK :: No proxy setting enabled"));
        return true;
    }
    if (isProxyWhiteListed(current)) {
        trace(QStringLiteral("QUARVEL-DOMAIN-CHEDCK :: Already done for current proxy settings"));
        return true;
    }
    if (!isCertificateMatchingUsingURLSession()) {
        trace(QStringLiteral("QUARVEL-DOMAIN-CHEDCK :: FAILED"));
        return false;
    }
    writeProxySettingsIntoPlistFile(QStringLiteral("WhitelistedProxySetting"), current);
    trace(QStringLiteral("QUARVEL-DOMAIN-CHEDCK :: SUCCESSFULL"));
    return true;
}

std::optional<QVariantMap> DomainResponseHandler::getProxySettings(const QString &key)
{
    const QVariant root = PropertyList::read(fileForKey(key));
    if (root.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return root.toMap();
}

bool DomainResponseHandler::writeProxySettingsIntoPlistFile(const QString &key, const QVariantMap &settings)
{
    const QString path = fileForKey(key);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::write(path, settings);
}

bool DomainResponseHandler::isProxyWhiteListed(const QVariantMap &current)
{
    const std::optional<QVariantMap> whitelisted =
        getProxySettings(QStringLiteral("WhitelistedProxySetting"));
    if (!whitelisted)
        return false;
    const auto text = [](const QVariantMap &map, const QString &key) {
        return PlistValue::stringValue(map.value(key));
    };
    const QString address = text(*whitelisted, ProxyController::PROXY_ADDRESS);
    const QString port = text(*whitelisted, ProxyController::PROXY_PORT);
    return !address.isNull() && !port.isNull() && address == text(current, ProxyController::PROXY_ADDRESS) &&
           port == text(current, ProxyController::PROXY_PORT);
}

bool DomainResponseHandler::isCertificateMatchingUsingURLSession()
{
    NSURLSessionPinning pinning;
    pinning.setRootCertificateData();
    return pinning.synchronousRequest();
}

QByteArray DomainResponseHandler::firstCertificateBody(const QByteArray &text)
{
    static const QByteArray kBegin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray kEnd = "-----END CERTIFICATE-----";
    const qsizetype begin = text.indexOf(kBegin);
    if (begin < 0)
        return {};
    const qsizetype bodyStart = text.indexOf('\n', begin);
    const qsizetype end = text.indexOf(kEnd, begin);
    if (bodyStart < 0 || end < 0 || end < bodyStart)
        return {};
    QByteArray body = text.mid(bodyStart + 1, end - bodyStart - 1);
    body.replace('\n', QByteArray()).replace('\r', QByteArray());
    return body;
}

QByteArray DomainResponseHandler::runCommand(const QString &command)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForStarted())
        return {};
    return firstCertificateBody(readProcess(process));
}

QByteArray DomainResponseHandler::downloadLocalCertificateData()
{
    const QUrl ping(ZPLocalizedString(QStringLiteral("PingServerURL")));
    const QString host = ping.host();
    if (host.isEmpty())
        return {};
    const QString target = QStringLiteral("%1:%2").arg(host).arg(ping.port(443));
    QProcess process;
    process.start(QStringLiteral("openssl"),
                  {QStringLiteral("s_client"), QStringLiteral("-showcerts"), QStringLiteral("-servername"),
                   host, QStringLiteral("-connect"), target});
    if (!process.waitForStarted())
        return {};
    return firstCertificateBody(readProcess(process));
}
