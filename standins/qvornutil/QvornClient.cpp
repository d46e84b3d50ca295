#include "standins/qvornutil/QvornClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace {

// Tries of one request when the server closes the connection before answering it.
constexpr int kSendTries = 3;

// The most room made ahead for an answer's body, whatever length its head announces.
constexpr qsizetype kReserveLimit = 64 * 1024 * 1024;

struct AnswerHead {
    int status = 0;
    qsizetype headLength = 0;
    qsizetype contentLength = 0;
    QByteArray contentType;
    bool close = false;
};

// The status line and headers of an answer once they are all in; nullopt until then, or when
// they make no sense (status 0).
std::optional<AnswerHead> parseHead(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    AnswerHead head;
    head.headLength = end + 4;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine.at(0).startsWith("HTTP/1."))
        return head;
    head.status = statusLine.at(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        if (name == "content-length")
            head.contentLength = value.toLongLong();
        else if (name == "content-type")
            head.contentType = value;
        else if (name == "connection")
            head.close = value.toLower() == "close";
    }
    return head;
}

QNetworkReply::NetworkError networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

const QVariantMap &QvornClient::Reply::json() const
{
    if (!mJson)
        mJson = jsonBody ? QJsonDocument::fromJson(body).object().toVariantMap() : QVariantMap();
    return *mJson;
}

QvornClient::QvornClient(quint16 port, QList<QSslCertificate> authorities, int timeoutSeconds,
                         std::function<bool()> cancelCheck)
    : mPort(port), mAuthorities(std::move(authorities)), mTimeoutSeconds(timeoutSeconds),
      mCancelCheck(std::move(cancelCheck))
{
}

QvornClient::~QvornClient() = default;

std::unique_ptr<QvornClient> QvornClient::twin(std::function<bool()> cancelCheck) const
{
    auto client = std::make_unique<QvornClient>(mPort, mAuthorities, mTimeoutSeconds, std::move(cancelCheck));
    client->setToken(mToken);
    return client;
}

QString QvornClient::defaultTrustDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/standins/trust"));
}

QList<QSslCertificate> QvornClient::loadAuthorities(const QString &trustDir)
{
    QList<QSslCertificate> certificates;
    const QDir dir(trustDir);
    for (const QString &name : dir.entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Name))
        certificates += QSslCertificate::fromPath(dir.filePath(name));
    return certificates;
}

QvornClient::Reply QvornClient::get(const QString &path, const Query &query)
{
    return send("GET", path, query, {}, {});
}

QvornClient::Reply QvornClient::post(const QString &path, const Query &query, const QByteArray &body,
                                     const QByteArray &contentType)
{
    return send("POST", path, query, QByteArrayList{body}, contentType);
}

QvornClient::Reply QvornClient::postParts(const QString &path, const Query &query, const QByteArrayList &body,
                                          const QByteArray &contentType)
{
    return send("POST", path, query, body, contentType);
}

QvornClient::Reply QvornClient::send(const QByteArray &method, const QString &path, const Query &query,
                                     const QByteArrayList &body, const QByteArray &contentType)
{
    const QByteArray request = requestBytes(method, path, query, body, contentType);
    Reply result;
    for (int tries = 1;; ++tries) {
        if (attempt(request, &result) != Attempt::ClosedUnanswered || tries == kSendTries)
            break;
        result = Reply();
    }
    // An HTTP error status is an answer, not a broken connection.
    if (result.status >= 400)
        result.networkError = QNetworkReply::NoError;
    return result;
}

QByteArray QvornClient::requestBytes(const QByteArray &method, const QString &path, const Query &query,
                                     const QByteArrayList &body, const QByteArray &contentType) const
{
    qsizetype bodySize = 0;
    for (const QByteArray &part : body)
        bodySize += part.size();
    QByteArray target = QUrl::toPercentEncoding(path, "/");
    for (qsizetype i = 0; i < query.size(); ++i) {
        target += (i == 0 ? '?' : '&') + QUrl::toPercentEncoding(query.at(i).first) + '=' +
                  QUrl::toPercentEncoding(query.at(i).second);
    }
    QByteArray out;
    // Room for the head and the body at once: a chunk's body is copied once, not again on growth.
    out.reserve(target.size() + mToken.size() + contentType.size() + 256 + bodySize);
    out += method + ' ' + target + " HTTP/1.1\r\n";
    out += "Host: 127.0.0.1:" + QByteArray::number(mPort) + "\r\n";
    if (!mToken.isEmpty())
        out += "Authorization: Bearer " + mToken.toLatin1() + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    if (method != "GET" || bodySize > 0)
        out += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    out += "Connection: Keep-Alive\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
    for (const QByteArray &part : body)
        out += part;
    return out;
}

void QvornClient::openSocket()
{
    mSocket = std::make_unique<QSslSocket>();
    mSocket->setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(mAuthorities);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    mSocket->setSslConfiguration(tls);
    QSslSocket *socket = mSocket.get();
    QObject::connect(socket, &QSslSocket::connected, socket,
                     [socket]() { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    mSocket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), mPort);
}

QvornClient::Attempt QvornClient::attempt(const QByteArray &request, Reply *result)
{
    if (!mSocket || mSocket->state() != QAbstractSocket::ConnectedState)
        openSocket();
    QSslSocket *socket = mSocket.get();
    if (socket->isEncrypted())
        socket->write(request);
    else
        QObject::connect(socket, &QSslSocket::encrypted, socket,
                         [socket, request]() { socket->write(request); });

    QEventLoop loop;
    // Only a request sent over a finished handshake is sent again when the server hangs up.
    bool encrypted = socket->isEncrypted();
    QObject::connect(socket, &QSslSocket::encrypted, &loop, [&encrypted]() { encrypted = true; });
    QByteArray answer;
    std::optional<AnswerHead> head;
    bool done = false;
    bool closed = false;
    QElapsedTimer idle;
    idle.start();
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, &loop, [&idle]() { idle.restart(); });
    QObject::connect(socket, &QSslSocket::readyRead, &loop, [&]() {
        idle.restart();
        answer += socket->readAll();
        if (!head) {
            head = parseHead(answer);
            // A long answer (a batch of contents) then grows in place instead of being copied on.
            if (head && head->status != 0)
                answer.reserve(head->headLength + qBound<qsizetype>(0, head->contentLength, kReserveLimit));
        }
        if (head && (head->status == 0 || answer.size() >= head->headLength + head->contentLength)) {
            done = true;
            loop.quit();
        }
    });
    QObject::connect(socket, &QSslSocket::disconnected, &loop, [&]() {
        closed = true;
        loop.quit();
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, &loop, [&]() { loop.quit(); });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (mCancelCheck && mCancelCheck()) {
            result->cancelled = true;
            loop.quit();
        } else if (mTimeoutSeconds > 0 && idle.elapsed() >= qint64(mTimeoutSeconds) * 1000) {
            result->timedOut = true;
            loop.quit();
        }
    });
    tick.start(50);
    loop.exec();
    tick.stop();
    QObject::disconnect(socket, nullptr, &loop, nullptr);
    QObject::disconnect(socket, &QSslSocket::encrypted, socket, nullptr);

    if (result->cancelled || result->timedOut) {
        mSocket.reset();
        return Attempt::Failed;
    }
    if (done && head && head->status != 0) {
        result->status = head->status;
        // Taking the head off the front moves no bytes.
        answer.remove(0, head->headLength);
        answer.truncate(head->contentLength);
        result->body = std::move(answer);
        result->jsonBody = head->contentType.startsWith("application/json");
        if (head->close)
            mSocket.reset();
        return Attempt::Answered;
    }
    const QAbstractSocket::SocketError error = socket->error();
    const QString errorText = socket->errorString();
    mSocket.reset();
    if (done) { // an answer that is no HTTP
        result->networkError = QNetworkReply::ProtocolFailure;
        result->networkErrorText = QStringLiteral("Error communicating with HTTP server: invalid answer");
        return Attempt::Failed;
    }
    result->networkError = networkErrorOf(error);
    if (closed && error == QAbstractSocket::UnknownSocketError)
        result->networkError = QNetworkReply::RemoteHostClosedError;
    switch (result->networkError) {
    case QNetworkReply::SslHandshakeFailedError:
        result->networkErrorText = QStringLiteral("SSL handshake failed: ") + errorText;
        break;
    case QNetworkReply::RemoteHostClosedError:
        result->networkErrorText = QStringLiteral("Connection closed");
        break;
    case QNetworkReply::ConnectionRefusedError:
        result->networkErrorText = QStringLiteral("Connection refused");
        break;
    default:
        result->networkErrorText = errorText;
    }
    const bool hungUp = result->networkError == QNetworkReply::RemoteHostClosedError;
    return hungUp && encrypted && answer.isEmpty() ? Attempt::ClosedUnanswered : Attempt::Failed;
}

QvornClient::Reply QvornClient::pipeline(const std::function<int()> &depth,
                                         const std::function<std::optional<Request>()> &next,
                                         const std::function<bool(const Reply &)> &take)
{
    if (!mSocket || mSocket->state() != QAbstractSocket::ConnectedState)
        openSocket();
    QSslSocket *socket = mSocket.get();
    QEventLoop loop;
    Reply result;
    result.status = 200;
    bool ended = false;
    bool exhausted = false;
    int inFlight = 0;
    QByteArray buffer;
    QElapsedTimer idle;
    idle.start();
    const auto end = [&](Reply reply) {
        if (ended)
            return;
        ended = true;
        result = std::move(reply);
        loop.quit();
    };
    const auto fill = [&]() {
        while (!ended && !exhausted && inFlight < qMax(1, depth())) {
            std::optional<Request> request = next();
            if (!request) {
                exhausted = true;
                break;
            }
            socket->write(requestBytes(request->method, request->path, request->query, {request->body},
                                       request->method == "GET" ? QByteArray() : QByteArray("application/octet-stream")));
            ++inFlight;
        }
        if (exhausted && inFlight == 0)
            end(result);
    };
    const auto failed = [&](QNetworkReply::NetworkError error, const QString &text) {
        Reply reply;
        reply.networkError = error;
        reply.networkErrorText = text;
        end(std::move(reply));
    };
    QObject::connect(socket, &QSslSocket::encrypted, &loop, [&]() { fill(); });
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, &loop, [&idle]() { idle.restart(); });
    QObject::connect(socket, &QSslSocket::readyRead, &loop, [&]() {
        idle.restart();
        buffer += socket->readAll();
        while (!ended) {
            const std::optional<AnswerHead> head = parseHead(buffer);
            if (!head)
                return;
            if (head->status == 0) {
                failed(QNetworkReply::ProtocolFailure,
                       QStringLiteral("Error communicating with HTTP server: invalid answer"));
                return;
            }
            if (buffer.size() < head->headLength + head->contentLength)
                return;
            Reply reply;
            reply.status = head->status;
            reply.body = buffer.mid(head->headLength, head->contentLength);
            buffer.remove(0, head->headLength + head->contentLength);
            reply.jsonBody = head->contentType.startsWith("application/json");
            --inFlight;
            // An answer that closes the connection ends the train, whatever was still to come.
            if (!reply.ok() || !take(reply) || (head->close && (inFlight > 0 || !exhausted))) {
                end(std::move(reply));
                return;
            }
            fill();
        }
    });
    QObject::connect(socket, &QSslSocket::disconnected, &loop, [&]() {
        failed(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, &loop, [&]() {
        failed(networkErrorOf(socket->error()), socket->errorString());
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (mCancelCheck && mCancelCheck()) {
            Reply reply;
            reply.cancelled = true;
            end(std::move(reply));
        } else if (mTimeoutSeconds > 0 && idle.elapsed() >= qint64(mTimeoutSeconds) * 1000) {
            Reply reply;
            reply.timedOut = true;
            end(std::move(reply));
        }
    });
    tick.start(50);
    if (socket->isEncrypted())
        fill();
    if (!ended)
        loop.exec();
    tick.stop();
    QObject::disconnect(socket, nullptr, &loop, nullptr);
    // Answers still owed would be taken for those of the next requests.
    if (inFlight > 0 || !result.ok())
        mSocket.reset();
    if (result.status >= 400)
        result.networkError = QNetworkReply::NoError;
    return result;
}
