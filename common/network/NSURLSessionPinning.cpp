#include "common/network/NSURLSessionPinning.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/PrivateRunLoop.h"
#include "common/network/ProxyController.h"
#include "common/network/URLExchange.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, false);
}

QUrl pingHostRoot()
{
    QUrl url(ZPLocalizedString(QStringLiteral("PingServerURL")));
    url.setPath(QStringLiteral("/"));
    return url;
}

} // namespace

QString NSURLSessionPinning::base64Certificate(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.toDer().toBase64());
}

void NSURLSessionPinning::setRootCertificateData()
{
    const QString setting = ZPLocalizedString(QStringLiteral("PinnedRootCertificatePath"));
    QFile file(StandardPath::standardize(setting));
    if (setting.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        mRootCertificateData.clear();
        return;
    }
    const QByteArray bytes = file.readAll();
    QList<QSslCertificate> certificates = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromData(bytes, QSsl::Der);
    mRootCertificateData = certificates.isEmpty() ? QString() : base64Certificate(certificates.constFirst());
}

bool NSURLSessionPinning::synchronousRequest()
{
    URLRequest request(pingHostRoot());
    request.setReloadIgnoringLocalCacheData(true);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));

    const QByteArray pinned = mRootCertificateData.toUtf8();
    bool result = false;
    std::unique_ptr<QThread> thread = PrivateRunLoop::start([&result, request,
                                                             pinned](const PrivateRunLoop::Finish &finish) {
        auto status = std::make_shared<int>(0);
        const auto complete = [&result, status, finish]() {
            if (*status == 200) {
                trace(QStringLiteral("QUARVEL-SSL-PINNING :: Successs with statuscode : %1 ").arg(*status));
                result = true;
            } else {
                trace(QStringLiteral("QUARVEL-SSL-PINNING :: Failed with statuscode : %1 ").arg(*status));
            }
            finish();
        };
        URLExchange::Hooks hooks;
        hooks.response = [status](const URLResponse &response) { *status = response.statusCode(); };
        hooks.finished = complete;
        hooks.failed = [status, complete](const URLError &) {
            *status = 0;
            complete();
        };
        hooks.serverTrust = [pinned](const QList<QSslCertificate> &chain) {
            trace(QStringLiteral("QUARVEL-SSL-PINNING :: Auth challenge method: %1")
                      .arg(QStringLiteral("NSURLAuthenticationMethodServerTrust")));
            return !chain.isEmpty() && !pinned.isEmpty() &&
                   base64Certificate(chain.constLast()).toUtf8() == pinned;
        };
        hooks.proxyChallenge = [](int previousFailures) -> std::optional<std::pair<QString, QString>> {
            trace(QStringLiteral("QUARVEL-SSL-PINNING :: Auth challenge method: %1")
                      .arg(QStringLiteral("NSURLAuthenticationMethodHTTPBasic")));
            const auto credentials = ProxyController::storedCredentials();
            if (credentials && previousFailures < 3) {
                trace(QStringLiteral("QUARVEL-SSL-PINNING :: Proxy Challenge Succesful"));
                return std::make_pair(credentials->userName, credentials->password);
            }
            trace(QStringLiteral("QUARVEL-SSL-PINNING :: Default Handling"));
            return std::nullopt;
        };
        auto exchange = std::make_shared<URLExchange>(request, std::move(hooks));
        exchange->start();
        return exchange;
    });
    thread->wait();
    return result;
}
