#include "common/network/URLExchange.h"

#include "common/network/ClientIdentityProvider.h"
#include "common/network/ProxyController.h"
#include "common/network/TrustedCertificates.h"
#include "common/platform/GuardedValue.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslKey>

namespace {

GuardedValue<std::shared_ptr<const ClientIdentityProvider>> gIdentityProvider;

// Errors below 200 are the transport's and the proxy's: no complete answer came.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

QNetworkRequest networkRequest(const URLRequest &request)
{
    QNetworkRequest out(request.URL());
    for (const auto &header : request.allHTTPHeaderFields())
        out.setRawHeader(header.first.toLatin1(), header.second.toUtf8());
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    out.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    out.setTransferTimeout(int(request.timeoutInterval() * 1000));
    return out;
}

} // namespace

URLExchange::URLExchange(const URLRequest &request, Hooks hooks, bool offerClientIdentity, QObject *parent)
    : QObject(parent), mRequest(request), mHooks(std::move(hooks)), mOfferIdentity(offerClientIdentity)
{
}

URLExchange::~URLExchange()
{
    mEnded = true;
    if (mReply)
        mReply->abort();
}

void URLExchange::setIdentityProvider(std::shared_ptr<const ClientIdentityProvider> provider)
{
    gIdentityProvider.set(std::move(provider));
}

URLError URLExchange::cancelledError()
{
    return URLError(QString::fromLatin1(URLError::kNetworkDomain), QNetworkReply::OperationCanceledError,
                    QStringLiteral("cancelled"));
}

GuardedValue<std::shared_ptr<const URLExchange::NetworkReplacement>> URLExchange::sNetworkReplacement;

void URLExchange::start()
{
    if (const auto replacement = sNetworkReplacement.get()) {
        // Answered later on this thread, as the wire would: callers set up their waits after start().
        QMetaObject::invokeMethod(
            this, [this, answer = (*replacement)(mRequest)] { deliverCanned(answer); }, Qt::QueuedConnection);
        return;
    }
    mManager = std::make_unique<QNetworkAccessManager>();
    mManager->setProxy(ProxyController::networkProxyForURL(mRequest.URL()));
    connect(mManager.get(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &URLExchange::onProxyAuthentication);

    QNetworkRequest request = networkRequest(mRequest);
    if (mRequest.URL().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = TrustedCertificates::configuration();
        const auto provider = gIdentityProvider.get();
        if (mOfferIdentity && provider) {
            if (const auto identity = provider->clientIdentity()) {
                tls.setLocalCertificateChain(identity->localCertificateChain());
                tls.setPrivateKey(identity->privateKey());
                mIdentityOffered = true;
            }
        }
        request.setSslConfiguration(tls);
    }

    const QByteArray method = mRequest.HTTPMethod().toLatin1();
    mReply = method == "GET" && mRequest.HTTPBody().isEmpty()
                 ? mManager->get(request)
                 : mManager->sendCustomRequest(request, method, mRequest.HTTPBody());
    connect(mReply, &QNetworkReply::readyRead, this, &URLExchange::onReadyRead);
    connect(mReply, &QNetworkReply::finished, this, &URLExchange::onFinished);
    connect(mReply, &QNetworkReply::encrypted, this, &URLExchange::onEncrypted);
}

void URLExchange::cancel()
{
    mEnded = true;
    if (mReply)
        mReply->abort();
}

void URLExchange::deliverResponse()
{
    if (mResponded || !mReply)
        return;
    const QVariant status = mReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    mResponded = true;
    if (mHooks.response)
        mHooks.response(URLResponse(mReply->url(), status.toInt(), mReply->rawHeaderPairs()));
}

void URLExchange::deliverCanned(const std::optional<CannedAnswer> &answer)
{
    if (mEnded)
        return;
    mEnded = true;
    if (!answer) {
        if (mHooks.failed)
            mHooks.failed(URLError(QString::fromLatin1(URLError::kNetworkDomain), QNetworkReply::HostNotFoundError,
                                   QStringLiteral("Host %1 not found").arg(mRequest.URL().host())));
        return;
    }
    if (mHooks.response)
        mHooks.response(URLResponse(mRequest.URL(), answer->status));
    if (!answer->body.isEmpty() && mHooks.data)
        mHooks.data(answer->body);
    if (mHooks.finished)
        mHooks.finished();
}

void URLExchange::onReadyRead()
{
    if (mEnded || !mReply)
        return;
    // Intermediate answers (a redirect, a proxy's refusal) are not the answer.
    if (isTransportError(mReply->error()))
        return;
    deliverResponse();
    if (!mResponded)
        return;
    const QByteArray bytes = mReply->readAll();
    if (!bytes.isEmpty() && mHooks.data)
        mHooks.data(bytes);
}

void URLExchange::onFinished()
{
    if (mEnded || !mReply)
        return;
    mEnded = true;
    QNetworkReply *reply = mReply;
    reply->deleteLater();
    if (mCancelledByCheck) {
        if (mHooks.failed)
            mHooks.failed(cancelledError());
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (answered && !isTransportError(error)) {
        deliverResponse();
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty() && mHooks.data)
            mHooks.data(rest);
        if (mHooks.finished)
            mHooks.finished();
        return;
    }
    if (error == QNetworkReply::SslHandshakeFailedError && mOfferIdentity && !mIdentityOffered &&
        mHooks.identityUnavailable)
        mHooks.identityUnavailable();
    if (mHooks.failed)
        mHooks.failed(
            URLError(QString::fromLatin1(URLError::kNetworkDomain), int(error), reply->errorString()));
}

void URLExchange::onEncrypted()
{
    if (mEnded || !mReply || !mHooks.serverTrust)
        return;
    const QSslConfiguration tls = mReply->sslConfiguration();
    const QList<QSslCertificate> chain =
        TrustedCertificates::completedChain(tls.peerCertificateChain(), tls.caCertificates());
    if (mHooks.serverTrust(chain))
        return;
    mCancelledByCheck = true;
    mReply->abort();
}

void URLExchange::onProxyAuthentication(const QNetworkProxy &, QAuthenticator *authenticator)
{
    const int previousFailures = mProxyChallenges++;
    if (mEnded || !mHooks.proxyChallenge)
        return;
    const auto answer = mHooks.proxyChallenge(previousFailures);
    if (!answer)
        return;
    authenticator->setUser(answer->first);
    authenticator->setPassword(answer->second);
}
