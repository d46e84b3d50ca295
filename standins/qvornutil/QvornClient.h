#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// HTTPS requests to the stand-in service, one at a time and synchronous, over one kept-alive
// connection. Only 127.0.0.1 is ever addressed, never through a proxy, and the server must present
// a certificate of one of the trusted authorities. Each request leaves in one write on a socket
// without Nagle's delay, so a body never waits for the server's delayed acknowledgement. A request
// the server closed the connection on before answering is sent again up to twice, as a browser
// would. A request gives up when the cancel check says so (checked every 50 ms) or when no byte
// moved for the timeout. TLS is OpenSSL's own on a plain socket: a run of the engine is short and
// many are made, and what a framework's network stack costs to load and set up at each start
// outweighed the run's own work.
class QvornClient {
public:
    using Query = QList<QPair<QString, QString>>;
    enum class NetworkError {
        NoError,
        ConnectionRefused,
        RemoteHostClosed,
        SslHandshakeFailed,
        ProtocolFailure,
        Other
    };
    struct Reply {
        int status = 0; // HTTP status; 0 when no answer came
        QByteArray body;
        bool jsonBody = false; // the body is JSON by its content type
        NetworkError networkError = NetworkError::NoError;
        QString networkErrorText;
        bool timedOut = false;
        bool cancelled = false;
        bool ok() const
        {
            return status == 200 && networkError == NetworkError::NoError && !timedOut && !cancelled;
        }
        // The JSON body's object, read when first asked for (empty for any other body): the
        // busiest answers are read field by field instead, which costs far less.
        const QVariantMap &json() const;

    private:
        mutable std::optional<QVariantMap> mJson;
    };

    // `authorities` are PEM texts, each of one or more certificates.
    QvornClient(quint16 port, QByteArrayList authorities, int timeoutSeconds,
                std::function<bool()> cancelCheck);
    ~QvornClient();

    void setToken(const QString &token) { mToken = token; }
    // A second connection of the same session with a cancel check of its own. Its socket is made
    // by its first request: the twin is then used, and ended, on that request's thread alone.
    std::unique_ptr<QvornClient> twin(std::function<bool()> cancelCheck) const;
    Reply get(const QString &path, const Query &query);
    Reply post(const QString &path, const Query &query, const QByteArray &body,
               const QByteArray &contentType = "application/octet-stream");
    // A body given in parts, sent back to back.
    Reply postParts(const QString &path, const Query &query, const QByteArrayList &body,
                    const QByteArray &contentType = "application/octet-stream");

    // Several requests on the connection at once: `next` gives the next request's parts (nullopt
    // when none is left) and is called while fewer than `depth()` are unanswered; each answer goes,
    // in order, to `take`, which returns false to stop. The answer that failed (or was refused by
    // `take`) comes back; an ok() one once all were answered. A broken connection is not tried
    // again: the requests after the last answer are unknown to have been done.
    struct Request {
        QByteArray method;
        QString path;
        Query query;
        QByteArray body;
    };
    Reply pipeline(const std::function<int()> &depth, const std::function<std::optional<Request>()> &next,
                   const std::function<bool(const Reply &)> &take);

    // The authorities registered by running services in the trust folder beside the executable.
    static QString defaultTrustDir();
    static QByteArrayList loadAuthorities(const QString &trustDir);
    // "localhost" or a loopback address.
    static bool isLoopbackHost(const QString &host);

    struct Tls;
    class Connection;

private:
    enum class Attempt { Answered, Failed, ClosedUnanswered };
    Reply send(const QByteArray &method, const QString &path, const Query &query, const QByteArrayList &body,
               const QByteArray &contentType);
    QByteArray requestBytes(const QByteArray &method, const QString &path, const Query &query,
                            const QByteArrayList &body, const QByteArray &contentType) const;
    Attempt attempt(const QByteArray &request, Reply *result);
    // The kept connection, made (and its handshake done) when there is none; null with `failure`
    // filled in when it could not be.
    Connection *connection(Reply *failure);

    quint16 mPort;
    // Shared with the twins: one TLS context a run.
    std::shared_ptr<Tls> mTls;
    int mTimeoutSeconds;
    std::function<bool()> mCancelCheck;
    QString mToken;
    std::unique_ptr<Connection> mConnection;
};
