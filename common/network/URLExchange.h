#pragma once

#include "common/network/URLError.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"
#include "common/platform/GuardedValue.h"

#include <QObject>
#include <QPointer>
#include <QSslCertificate>

#include <functional>
#include <memory>
#include <optional>

class ClientIdentityProvider;
class QAuthenticator;
class QNetworkAccessManager;
class QNetworkProxy;
class QNetworkReply;

// One request on the wire, on the thread that starts it (which must run an event loop): what the
// request wrappers build on in place of the platform's URL-loading classes. Callbacks come in the
// order response, data..., then finished or failed, exactly one of the two.
//
// HTTPS always verifies the server's chain and host name against TrustedCertificates; TLS errors
// are never ignored. The installed client identity is offered with every HTTPS request unless
// told otherwise; TLS presents it only when the server asks for one. The proxy is the one
// ProxyController names for the address. An answer with an HTTP status, whatever the status, ends
// in `finished`; only a request that got no complete answer ends in `failed`.
class URLExchange : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const URLResponse &)> response;
        std::function<void(const QByteArray &)> data;
        std::function<void()> finished;
        std::function<void(const URLError &)> failed;
        // The proxy asks for credentials; `previousFailures` counts its earlier refusals within this
        // exchange. Credentials answer it; nothing cancels the challenge and the exchange fails.
        // Without this hook every proxy challenge is cancelled.
        std::function<std::optional<std::pair<QString, QString>>(int previousFailures)> proxyChallenge;
        // A further check of the verified server chain (own certificate first, trusted root last),
        // before any byte of the request is sent; false cancels the exchange.
        std::function<bool(const QList<QSslCertificate> &chain)> serverTrust;
        // The TLS handshake failed while the client identity could not be offered.
        std::function<void()> identityUnavailable;
    };

    URLExchange(const URLRequest &request, Hooks hooks, bool offerClientIdentity = true,
                QObject *parent = nullptr);
    ~URLExchange() override;

    void start();
    // Stops the request; no callback follows.
    void cancel();
    URLRequest request() const { return mRequest; }

    // The identity every exchange offers from now on; null offers none. Installed once at start-up
    // (UserIdentityProvider::install) by programs whose requests present the built-in identity.
    static void setIdentityProvider(std::shared_ptr<const ClientIdentityProvider> provider);

    // The failure reported when a challenge or the trust check cancelled the exchange.
    static URLError cancelledError();

    // The network hook. Set, no exchange opens a connection: each request goes to the replacement,
    // and its answer (a status and a body; nothing for a host that cannot be reached) comes back
    // through the hooks as an answer from the wire would. The programs never set it; the fuzz
    // targets do (through the test side), so that no input they run can send anything off the
    // machine.
    struct CannedAnswer {
        int status = 200;
        QByteArray body;
    };
    using NetworkReplacement = std::function<std::optional<CannedAnswer>(const URLRequest &)>;

private:
    friend class URLExchangeTestAccess;
    static GuardedValue<std::shared_ptr<const NetworkReplacement>> sNetworkReplacement;

    void onReadyRead();
    void onFinished();
    void onEncrypted();
    void onProxyAuthentication(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void deliverResponse();
    void deliverCanned(const std::optional<CannedAnswer> &answer);

    URLRequest mRequest;
    Hooks mHooks;
    bool mOfferIdentity;
    bool mIdentityOffered = false;
    bool mResponded = false;
    bool mEnded = false;
    bool mCancelledByCheck = false;
    int mProxyChallenges = 0;
    std::unique_ptr<QNetworkAccessManager> mManager;
    QPointer<QNetworkReply> mReply;
};
