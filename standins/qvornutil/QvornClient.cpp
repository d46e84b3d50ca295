#include "standins/qvornutil/QvornClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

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

// How long a wait for the socket lasts before the cancel check and the idle time are looked at.
constexpr int kTickMs = 50;

// Read at most this much at once: a TLS record is at most 16 KiB, so a read takes several.
constexpr qsizetype kReadPiece = 64 * 1024;
// What OpenSSL reads from the socket at once.
constexpr size_t kReadAhead = 64 * 1024;

QString sslErrorText()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("The TLS/SSL connection has been closed");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

const QVariantMap &QvornClient::Reply::json() const
{
    if (!mJson)
        mJson = jsonBody ? QJsonDocument::fromJson(body).object().toVariantMap() : QVariantMap();
    return *mJson;
}

// The run's TLS context: the trusted authorities, peer verification on, and the last session the
// service handed out, which the run's next connection resumes: the service then sends no
// certificate, and decoding and checking it again was most of a handshake's cost.
struct QvornClient::Tls {
    explicit Tls(QByteArrayList pems) : authorities(std::move(pems)) {}
    ~Tls()
    {
        if (session)
            SSL_SESSION_free(session);
        if (context)
            SSL_CTX_free(context);
    }
    // Made at the first connection, whichever thread makes it.
    SSL_CTX *get()
    {
        std::call_once(made, [this]() { context = make(); });
        return context;
    }
    // Offers the kept session, if any, to a connection about to shake hands.
    void resume(SSL *ssl)
    {
        const std::lock_guard lock(sessionLock);
        if (session && SSL_SESSION_is_resumable(session))
            SSL_set_session(ssl, session);
    }

private:
    static int keep(SSL *ssl, SSL_SESSION *given)
    {
        auto *tls = static_cast<Tls *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        const std::lock_guard lock(tls->sessionLock);
        if (tls->session)
            SSL_SESSION_free(tls->session);
        tls->session = given;
        return 1; // the reference is kept
    }
    SSL_CTX *make()
    {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            return nullptr;
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_app_data(ctx, this);
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(ctx, &Tls::keep);
        // A write the socket could not take is tried again after more requests were added to the
        // same buffer, which may then lie elsewhere: OpenSSL refuses that retry ("bad write retry")
        // unless told the buffer may move. The bytes it had been given stay as they were.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // A server that hangs up without a close notice has hung up, as a browser takes it.
        SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
        // Records are read from the socket several at once, not a header and a body at a time:
        // a chunk's answer is some thirty records. Whole records waiting there are read before
        // any wait for the socket, as every read runs until OpenSSL wants more.
        SSL_CTX_set_read_ahead(ctx, 1);
        SSL_CTX_set_default_read_buffer_len(ctx, kReadAhead);
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        for (const QByteArray &pem : authorities) {
            BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
            while (X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, cert);
                X509_free(cert);
            }
            BIO_free(bio);
        }
        ERR_clear_error(); // the end of each text reads as an error
        return ctx;
    }

    QByteArrayList authorities;
    std::once_flag made;
    SSL_CTX *context = nullptr;
    std::mutex sessionLock;
    SSL_SESSION *session = nullptr;
};

// One TLS connection on a non-blocking socket. Waits are cut into ticks so that the cancel check
// and the idle time are looked at while nothing moves.
class QvornClient::Connection {
public:
    Connection(int timeoutSeconds, const std::function<bool()> &cancelCheck)
        : mTimeoutSeconds(timeoutSeconds), mCancelCheck(cancelCheck)
    {
    }
    ~Connection()
    {
        if (mSsl) {
            if (mHandshakeDone)
                SSL_shutdown(mSsl);
            SSL_free(mSsl);
        }
        if (mFd >= 0)
            ::close(mFd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool handshakeDone() const { return mHandshakeDone; }

    // Connects to 127.0.0.1 and finishes the handshake; the reply gets the failure otherwise.
    bool open(quint16 port, Tls &tls, Reply *failure)
    {
        SSL_CTX *context = tls.get();
        // A write on a connection the server closed is an error to report, not a signal that ends
        // the program.
        static std::once_flag quietPipes;
        std::call_once(quietPipes, []() { std::signal(SIGPIPE, SIG_IGN); });
        mIdle.start();
        mTick.start();
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (mFd < 0 || !context)
            return fail(failure, NetworkError::Other, QString::fromLocal8Bit(std::strerror(errno)));
        // Each request leaves in one write; without this its end waits for the delayed
        // acknowledgement of the part before.
        const int on = 1;
        ::setsockopt(mFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(mFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            if (errno != EINPROGRESS)
                return connectFailed(failure, errno);
            for (;;) {
                const int ready = waitFor(POLLOUT, failure);
                if (ready < 0)
                    return false;
                if (ready > 0)
                    break;
            }
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(mFd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0)
                return connectFailed(failure, error);
        }
        mSsl = SSL_new(context);
        if (!mSsl)
            return fail(failure, NetworkError::Other, sslErrorText());
        SSL_set_fd(mSsl, mFd);
        // The service's certificate has to name the address dialled.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(mSsl), "127.0.0.1");
        tls.resume(mSsl);
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_connect(mSsl);
            if (rc == 1)
                break;
            const int error = SSL_get_error(mSsl, rc);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                const int saved = errno;
                if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 &&
                                                       (saved == 0 || saved == ECONNRESET)))
                    return fail(failure, NetworkError::RemoteHostClosed, QStringLiteral("Connection closed"));
                const long verified = SSL_get_verify_result(mSsl);
                const QString why = verified != X509_V_OK
                                        ? QString::fromLatin1(X509_verify_cert_error_string(verified))
                                        : sslErrorText();
                return fail(failure, NetworkError::SslHandshakeFailed,
                            QStringLiteral("SSL handshake failed: ") + why);
            }
            if (waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, failure) < 0)
                return false;
        }
        mHandshakeDone = true;
        return true;
    }

    // Sends `out` from `*sent` on while reading into `in`, until `enough` says the bytes read are
    // enough (it may add to `out`). False with the reply's failure filled in otherwise; `closed`
    // tells a hang-up from the server.
    bool pump(QByteArray *out, qsizetype *sent, QByteArray *in, const std::function<bool()> &enough,
              Reply *failure, bool *closed)
    {
        for (;;) {
            short events = POLLIN;
            int error = 0;
            while (*sent < out->size()) {
                ERR_clear_error();
                const int n = SSL_write(mSsl, out->constData() + *sent,
                                        int(qMin<qsizetype>(out->size() - *sent, 1 << 30)));
                const Step step = stepOf(n, &events, &error);
                if (step == Step::Broken)
                    return broken(error, failure, closed);
                if (step == Step::Wait)
                    break;
                *sent += n;
            }
            if (*sent == out->size()) {
                out->clear();
                *sent = 0;
            }
            for (;;) {
                const qsizetype before = in->size();
                in->resize(before + kReadPiece);
                ERR_clear_error();
                const int n = SSL_read(mSsl, in->data() + before, int(kReadPiece));
                in->resize(before + qMax(n, 0));
                const Step step = stepOf(n, &events, &error);
                // Answers are taken as soon as they are whole, so the buffer holds one at a time
                // and what follows an answer is little.
                if (step == Step::More) {
                    if (enough())
                        return true;
                    continue;
                }
                // What came before a hang-up may be all that was waited for.
                if (step == Step::Broken)
                    return enough() || broken(error, failure, closed);
                break;
            }
            if (enough())
                return true;
            if (*sent < out->size())
                continue; // what `enough` added goes out first
            if (waitFor(events, failure) < 0)
                return false;
        }
    }

private:
    enum class Step { More, Wait, Broken };
    // After an SSL_read or SSL_write that gave `n`: go on, wait for the socket (what for is added to
    // `events`), or give up with `error`.
    Step stepOf(int n, short *events, int *error)
    {
        if (n > 0) {
            mIdle.restart();
            return Step::More;
        }
        *error = SSL_get_error(mSsl, n);
        if (*error == SSL_ERROR_WANT_WRITE)
            *events |= POLLOUT;
        else if (*error != SSL_ERROR_WANT_READ)
            return Step::Broken;
        return Step::Wait;
    }
    bool fail(Reply *failure, NetworkError error, const QString &text)
    {
        failure->networkError = error;
        failure->networkErrorText = text;
        return false;
    }
    bool connectFailed(Reply *failure, int error)
    {
        if (error == ECONNREFUSED)
            return fail(failure, NetworkError::ConnectionRefused, QStringLiteral("Connection refused"));
        return fail(failure, NetworkError::Other, QString::fromLocal8Bit(std::strerror(error)));
    }
    bool broken(int error, Reply *failure, bool *closed)
    {
        const int saved = errno;
        if (error == SSL_ERROR_ZERO_RETURN ||
            (error == SSL_ERROR_SYSCALL && (saved == 0 || saved == ECONNRESET || saved == EPIPE))) {
            *closed = true;
            return fail(failure, NetworkError::RemoteHostClosed, QStringLiteral("Connection closed"));
        }
        if (error == SSL_ERROR_SYSCALL)
            return fail(failure, NetworkError::Other, QString::fromLocal8Bit(std::strerror(saved)));
        return fail(failure, NetworkError::Other, sslErrorText());
    }
    // 1 when the socket is ready, 0 after a tick of nothing, -1 when the wait ends the request.
    int waitFor(short events, Reply *failure)
    {
        pollfd one{mFd, events, 0};
        const int ready = ::poll(&one, 1, kTickMs);
        if (ready < 0 && errno != EINTR) {
            fail(failure, NetworkError::Other, QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        if (ready <= 0 || mTick.elapsed() >= kTickMs) {
            mTick.restart();
            if (mCancelCheck && mCancelCheck()) {
                failure->cancelled = true;
                return -1;
            }
            if (mTimeoutSeconds > 0 && mIdle.elapsed() >= qint64(mTimeoutSeconds) * 1000) {
                failure->timedOut = true;
                return -1;
            }
        }
        return ready > 0 ? 1 : 0;
    }

    int mTimeoutSeconds;
    const std::function<bool()> &mCancelCheck;
    int mFd = -1;
    SSL *mSsl = nullptr;
    bool mHandshakeDone = false;
    QElapsedTimer mIdle;
    QElapsedTimer mTick;
};

QvornClient::QvornClient(quint16 port, QByteArrayList authorities, int timeoutSeconds,
                         std::function<bool()> cancelCheck)
    : mPort(port), mTls(std::make_shared<Tls>(std::move(authorities))), mTimeoutSeconds(timeoutSeconds),
      mCancelCheck(std::move(cancelCheck))
{
}

QvornClient::~QvornClient() = default;

std::unique_ptr<QvornClient> QvornClient::twin(std::function<bool()> cancelCheck) const
{
    auto client =
        std::make_unique<QvornClient>(mPort, QByteArrayList(), mTimeoutSeconds, std::move(cancelCheck));
    client->mTls = mTls;
    client->setToken(mToken);
    return client;
}

QString QvornClient::defaultTrustDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/standins/trust"));
}

QByteArrayList QvornClient::loadAuthorities(const QString &trustDir)
{
    QByteArrayList pems;
    const QDir dir(trustDir);
    for (const QString &name : dir.entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            pems.append(file.readAll());
    }
    return pems;
}

bool QvornClient::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray name = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, name.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, name.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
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
        result.networkError = NetworkError::NoError;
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

QvornClient::Connection *QvornClient::connection(Reply *failure)
{
    if (!mConnection) {
        auto made = std::make_unique<Connection>(mTimeoutSeconds, mCancelCheck);
        if (!made->open(mPort, *mTls, failure))
            return nullptr;
        mConnection = std::move(made);
    }
    return mConnection.get();
}

QvornClient::Attempt QvornClient::attempt(const QByteArray &request, Reply *result)
{
    Connection *socket = connection(result);
    if (!socket)
        return Attempt::Failed;
    QByteArray out = request;
    qsizetype sent = 0;
    QByteArray answer;
    std::optional<AnswerHead> head;
    const auto enough = [&]() {
        if (!head) {
            head = parseHead(answer);
            // A long answer (a batch of contents) then grows in place instead of being copied on.
            if (head && head->status != 0)
                answer.reserve(head->headLength + qBound<qsizetype>(0, head->contentLength, kReserveLimit) +
                               kReadPiece);
        }
        return head && (head->status == 0 || answer.size() >= head->headLength + head->contentLength);
    };
    bool closed = false;
    const bool answered = socket->pump(&out, &sent, &answer, enough, result, &closed);
    if (!answered) {
        mConnection.reset();
        if (result->cancelled || result->timedOut)
            return Attempt::Failed;
        // A kept connection the server let go of before it read this request: it goes again.
        return closed && answer.isEmpty() ? Attempt::ClosedUnanswered : Attempt::Failed;
    }
    if (head->status == 0) { // an answer that is no HTTP
        mConnection.reset();
        result->networkError = NetworkError::ProtocolFailure;
        result->networkErrorText = QStringLiteral("Error communicating with HTTP server: invalid answer");
        return Attempt::Failed;
    }
    result->status = head->status;
    // Taking the head off the front moves no bytes.
    answer.remove(0, head->headLength);
    answer.truncate(head->contentLength);
    result->body = std::move(answer);
    result->jsonBody = head->contentType.startsWith("application/json");
    if (head->close)
        mConnection.reset();
    return Attempt::Answered;
}

QvornClient::Reply QvornClient::pipeline(const std::function<int()> &depth,
                                         const std::function<std::optional<Request>()> &next,
                                         const std::function<bool(const Reply &)> &take)
{
    Reply result;
    Connection *socket = connection(&result);
    if (!socket)
        return result;
    result.status = 200;
    bool ended = false;
    bool exhausted = false;
    int inFlight = 0;
    QByteArray out;
    qsizetype sent = 0;
    QByteArray buffer;
    const auto end = [&](Reply reply) {
        ended = true;
        result = std::move(reply);
    };
    const auto fill = [&]() {
        while (!ended && !exhausted && inFlight < qMax(1, depth())) {
            std::optional<Request> request = next();
            if (!request) {
                exhausted = true;
                break;
            }
            out += requestBytes(request->method, request->path, request->query, {request->body},
                                request->method == "GET" ? QByteArray()
                                                         : QByteArray("application/octet-stream"));
            ++inFlight;
        }
        if (exhausted && inFlight == 0)
            ended = true;
    };
    bool closedAfter = false;
    // The head of the answer at the buffer's front, once it is all in.
    std::optional<AnswerHead> head;
    const auto enough = [&]() {
        while (!ended) {
            if (!head) {
                head = parseHead(buffer);
                if (!head)
                    return false;
                // The body then grows in place up to its end.
                if (head->status != 0)
                    buffer.reserve(head->headLength +
                                   qBound<qsizetype>(0, head->contentLength, kReserveLimit) + kReadPiece);
            }
            if (head->status == 0) {
                Reply reply;
                reply.networkError = NetworkError::ProtocolFailure;
                reply.networkErrorText =
                    QStringLiteral("Error communicating with HTTP server: invalid answer");
                end(std::move(reply));
                break;
            }
            const qsizetype whole = head->headLength + head->contentLength;
            if (buffer.size() < whole)
                return false;
            Reply reply;
            reply.status = head->status;
            if (buffer.size() - whole < head->contentLength) {
                // The body keeps the buffer (taking the head off its front moves no bytes); the
                // lesser part, the start of the next answer, is what is copied.
                QByteArray next = buffer.mid(whole);
                buffer.truncate(whole);
                buffer.remove(0, head->headLength);
                reply.body = std::move(buffer);
                buffer = std::move(next);
            } else {
                reply.body = buffer.mid(head->headLength, head->contentLength);
                buffer.remove(0, whole);
            }
            reply.jsonBody = head->contentType.startsWith("application/json");
            const AnswerHead answered = *std::exchange(head, std::nullopt);
            --inFlight;
            closedAfter = answered.close;
            // An answer that closes the connection ends the train, whatever was still to come.
            if (!reply.ok() || !take(reply) || (answered.close && (inFlight > 0 || !exhausted))) {
                end(std::move(reply));
                break;
            }
            fill();
        }
        return true;
    };
    fill();
    if (!ended) {
        Reply failure;
        bool closed = false;
        if (!socket->pump(&out, &sent, &buffer, enough, &failure, &closed))
            end(std::move(failure));
    }
    // Answers still owed would be taken for those of the next requests.
    if (inFlight > 0 || !result.ok() || closedAfter)
        mConnection.reset();
    if (result.status >= 400)
        result.networkError = NetworkError::NoError;
    return result;
}
