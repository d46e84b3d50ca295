#include "standins/service/ServiceHttpServer.h"

#include "standins/service/ServiceHttpParser.h"

#include <QThread>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ServiceHttpServer::Listener : public QTcpServer {
public:
    explicit Listener(ServiceHttpServer *owner) : mOwner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { mOwner->accept(descriptor); }

private:
    ServiceHttpServer *mOwner;
};

// Answers one connection's requests in the order they came, on a thread of its own, while the
// connection's thread takes the next ones off TLS: a large upload's chunks are hashed and written
// here while the next chunk is decrypted and read there. Once an answer ends the connection (a
// dropped, held or closing one), the requests read after it are never answered, as they would not
// be had they waited their turn on one thread.
class ServiceHttpServer::Answerer {
public:
    struct Answer {
        ServiceHttpResponse::Action action = ServiceHttpResponse::Action::Send;
        QList<QByteArray> parts;
        bool closeAfter = false;
    };
    using Deliver = std::function<void(Answer)>;

    // Bodies answered go back to `pool`, which must outlive the answerer.
    Answerer(const ServiceRouter *router, ServiceBodyPool *pool, Deliver deliver)
        : mRouter(router), mPool(pool), mDeliver(std::move(deliver)), mThread([this]() { work(); })
    {
    }
    // Answers what was handed over before it returns.
    ~Answerer()
    {
        {
            const std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_one();
        mThread.join();
    }
    void answer(ServiceHttpRequest request) { push({std::move(request), {}}); }
    // An answer made already (the reader's own complaint), sent in its turn and closing the connection.
    void send(QByteArray made) { push({{}, std::move(made)}); }

private:
    struct Job {
        ServiceHttpRequest request;
        QByteArray made;
    };
    void push(Job job)
    {
        {
            const std::lock_guard lock(mMutex);
            if (mEnded)
                return;
            mJobs.push_back(std::move(job));
        }
        mWake.notify_one();
    }
    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mMutex);
                mWake.wait(lock, [this]() { return mStopping || !mJobs.empty(); });
                if (mJobs.empty())
                    return;
                job = std::move(mJobs.front());
                mJobs.pop_front();
            }
            Answer answer;
            if (!job.made.isEmpty()) {
                answer.parts = {std::move(job.made)};
                answer.closeAfter = true;
            } else {
                const ServiceHttpResponse response = mRouter->dispatch(job.request);
                mPool->giveBack(std::move(job.request.body));
                answer.action = response.action;
                if (answer.action == ServiceHttpResponse::Action::Send) {
                    const bool keepAlive = job.request.keepAlive();
                    answer.parts = response.wireParts(keepAlive);
                    answer.closeAfter = !keepAlive;
                }
            }
            if (answer.closeAfter || answer.action != ServiceHttpResponse::Action::Send) {
                const std::lock_guard lock(mMutex);
                mEnded = true;
                mJobs.clear();
            }
            mDeliver(std::move(answer));
        }
    }

    const ServiceRouter *mRouter;
    ServiceBodyPool *mPool;
    Deliver mDeliver;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    bool mStopping = false;
    bool mEnded = false;
    std::thread mThread; // last: it starts once everything it uses is made
};

// One connection on its own thread, speaking TLS on a non-blocking socket through the server's one
// context: nothing of the certificate, the key or the context's set-up is redone per connection.
// Answers come back from the answerer through an event descriptor that wakes the thread's wait.
class ServiceHttpServer::Connection : public QThread {
public:
    Connection(ServiceHttpServer *owner, qintptr descriptor)
        : mOwner(owner), mFd(int(descriptor)), mWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }
    ~Connection() override
    {
        if (mWake >= 0)
            ::close(mWake);
    }
    // Ends the connection as it stands; safe from any thread.
    void stop()
    {
        mStopping = true;
        wake();
    }

protected:
    void run() override
    {
        ++mOwner->mServing;
        serveConnection();
        // What the connections of a run left in the allocator's heaps goes back once none is
        // served: the service runs for days beside many backups and would otherwise keep growing.
        if (--mOwner->mServing == 0)
            ::malloc_trim(0);
    }

private:
    void serveConnection()
    {
        SSL *ssl = mWake >= 0 ? SSL_new(mOwner->mTls.get()) : nullptr;
        if (ssl) {
            ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL) | O_NONBLOCK);
            // Answers go out in one write; without this the last part of each waits for the
            // client's delayed acknowledgement.
            const int on = 1;
            ::setsockopt(mFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            SSL_set_fd(ssl, mFd);
            SSL_set_accept_state(ssl);
            State state;
            {
                // Bodies answered go back to the pool, which outlives the answerer.
                Answerer answerer(mOwner->mRouter, &state.pool, [this](Answerer::Answer answer) {
                    {
                        const std::lock_guard lock(mAnswersMutex);
                        mAnswers.push_back(std::move(answer));
                    }
                    wake();
                });
                state.answerer = &answerer;
                serve(ssl, &state);
                state.answerer = nullptr;
            } // the answerer answers what it was handed, for nobody, before it goes
            if (state.shutDown)
                SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ::close(mFd);
    }

    // Answers leave in pieces as the socket drains: an answer up to one piece leaves in one write.
    static constexpr qsizetype kPiece = 64 * 1024;
    // Requests read ahead of their answers: enough to keep both threads busy, few enough that a
    // client sending without waiting is held back by the socket rather than by memory here.
    static constexpr int kAhead = 4;
    struct Outgoing {
        QByteArray bytes;
        qsizetype sent = 0;
        bool closeAfter = false;
    };
    struct State {
        ServiceBodyPool pool;
        ServiceHttpParser parser{&pool};
        Answerer *answerer = nullptr;
        QString clientCertificate; // the common name of the certificate presented, read once
        int waiting = 0;           // requests handed over and not answered yet
        // A held connection (the "hang" fault) reads nothing more and is never answered.
        bool held = false;
        bool closing = false;
        bool shutDown = false; // ends with a close notice
        std::deque<Outgoing> out;
    };
    // In the order of what must happen first when two steps differ.
    enum class Step { Wait, Go, End };

    void wake()
    {
        if (mWake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(mWake, &one, sizeof one);
        }
    }

    // The connection's life: handshake, then reading, answering and writing until either side
    // ends it. Every step runs until it must wait; the wait is for the socket or an answer.
    void serve(SSL *ssl, State *state)
    {
        bool handshaken = false;
        while (!mStopping) {
            short events = 0;
            Step step = Step::Wait;
            if (!handshaken) {
                ERR_clear_error();
                const int rc = SSL_do_handshake(ssl);
                if (rc == 1) {
                    handshaken = true;
                    state->clientCertificate = commonNameOf(ssl);
                    continue;
                }
                step = stepOf(ssl, rc, &events);
            } else {
                step = answered(state);
                if (step != Step::End)
                    step = std::max(step, readSome(ssl, state, &events));
                if (step != Step::End)
                    step = std::max(step, writeSome(ssl, state, &events));
                if (step == Step::Go)
                    continue;
            }
            if (step == Step::End)
                return;
            pollfd fds[2] = {{mFd, events, 0}, {mWake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            // Gone both ways or broken: nothing more can be read or written.
            if (fds[0].revents & (POLLERR | POLLHUP))
                return;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(mWake, &count, sizeof count);
            }
        }
    }

    // After an SSL call that gave `rc` <= 0: wait for what it wants, or end on anything else (the
    // client gone, a broken record).
    static Step stepOf(SSL *ssl, int rc, short *events)
    {
        const int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_READ) {
            *events |= POLLIN;
            return Step::Wait;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            *events |= POLLOUT;
            return Step::Wait;
        }
        return Step::End;
    }

    static QString commonNameOf(SSL *ssl)
    {
        X509 *peer = SSL_get0_peer_certificate(ssl);
        if (!peer)
            return {};
        QStringList names;
        X509_NAME *subject = X509_get_subject_name(peer);
        for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
             i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
            unsigned char *utf8 = nullptr;
            const int size =
                ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
            if (size >= 0)
                names.append(QString::fromUtf8(reinterpret_cast<const char *>(utf8), size));
            OPENSSL_free(utf8);
        }
        return names.join(QLatin1Char(' '));
    }

    // Takes the answers made since the last look into the queue of what is to be written.
    Step answered(State *state)
    {
        std::deque<Answerer::Answer> answers;
        {
            const std::lock_guard lock(mAnswersMutex);
            answers.swap(mAnswers);
        }
        for (Answerer::Answer &answer : answers) {
            --state->waiting;
            if (answer.action == ServiceHttpResponse::Action::Drop)
                return Step::End; // without a close notice: the client sees the connection cut
            if (answer.action == ServiceHttpResponse::Action::Hold) {
                state->held = true;
                continue;
            }
            for (qsizetype i = 0; i < answer.parts.size(); ++i)
                state->out.push_back(
                    {std::move(answer.parts[i]), 0, answer.closeAfter && i == answer.parts.size() - 1});
        }
        return answers.empty() ? Step::Wait : Step::Go;
    }

    // Reads while requests may be handed over, a few ahead of their answers; a held or closing
    // connection reads only to notice the client going. A read that needs a write waits for the
    // socket to take it.
    Step readSome(SSL *ssl, State *state, short *events)
    {
        const bool reading = !state->held && !state->closing;
        // Requests read whole while others waited their answers go first: a client that sent more
        // than the answers it waits for sends nothing more until it has them.
        if (reading)
            take(state);
        if (reading && state->waiting >= kAhead)
            return Step::Wait;
        int rc = 0;
        const ServiceHttpParser::Reader read = [ssl, &rc](char *into, qint64 most) -> qint64 {
            ERR_clear_error();
            rc = SSL_read(ssl, into, int(qMin<qint64>(most, kPiece)));
            return rc;
        };
        for (;;) {
            if (reading && !state->held && !state->closing) {
                if (state->parser.readFrom(read) <= 0)
                    break;
                take(state);
                if (state->waiting >= kAhead)
                    return Step::Wait;
            } else {
                char discarded[4096];
                if (read(discarded, sizeof discarded) <= 0)
                    break;
            }
        }
        return stepOf(ssl, rc, events);
    }

    // Hands the requests read so far over to be answered.
    static void take(State *state)
    {
        ServiceHttpRequest request;
        while (!state->held && !state->closing && state->waiting < kAhead) {
            if (!state->parser.next(&request)) {
                if (state->parser.failed()) {
                    state->answerer->send(ServiceHttpResponse::error(state->parser.errorStatus(),
                                                                     state->parser.error(),
                                                                     QStringLiteral("protocol"))
                                              .serialize(false));
                    ++state->waiting;
                    state->closing = true;
                }
                return;
            }
            request.clientCertificate = state->clientCertificate;
            // Nothing after a request that closes the connection is read.
            if (!request.keepAlive())
                state->closing = true;
            state->answerer->answer(std::move(request));
            ++state->waiting;
        }
    }

    // Writes what is queued, a piece at a time; an answer that closes the connection ends it once
    // written, with a close notice.
    Step writeSome(SSL *ssl, State *state, short *events)
    {
        while (!state->out.empty()) {
            Outgoing &next = state->out.front();
            const qsizetype piece = qMin(kPiece, next.bytes.size() - next.sent);
            if (piece > 0) {
                ERR_clear_error();
                const int rc = SSL_write(ssl, next.bytes.constData() + next.sent, int(piece));
                if (rc <= 0)
                    return stepOf(ssl, rc, events);
                next.sent += rc;
                if (next.sent < next.bytes.size())
                    continue;
            }
            const bool close = next.closeAfter;
            state->out.pop_front();
            if (close) {
                state->shutDown = true;
                return Step::End;
            }
        }
        return Step::Wait;
    }

    ServiceHttpServer *mOwner;
    int mFd;
    int mWake;
    std::atomic<bool> mStopping{false};
    std::mutex mAnswersMutex;
    std::deque<Answerer::Answer> mAnswers;
};

ServiceHttpServer::ServiceHttpServer(std::shared_ptr<SSL_CTX> tls, const ServiceRouter *router,
                                     QObject *parent)
    : QObject(parent), mTls(std::move(tls)), mRouter(router)
{
    // A write to a client that went is an error of that connection, not a signal ending the service.
    static std::once_flag quietPipes;
    std::call_once(quietPipes, []() { std::signal(SIGPIPE, SIG_IGN); });
}

ServiceHttpServer::~ServiceHttpServer()
{
    mListeners.clear();
    for (const auto &connection : mConnections)
        connection->stop();
    for (const auto &connection : mConnections)
        connection->wait();
}

bool ServiceHttpServer::listen(quint16 port, QString *error)
{
    auto listener = std::make_unique<Listener>(this);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = listener->errorString();
        return false;
    }
    mListeners.push_back(std::move(listener));
    return true;
}

QList<quint16> ServiceHttpServer::ports() const
{
    QList<quint16> ports;
    for (const auto &listener : mListeners)
        ports.append(listener->serverPort());
    return ports;
}

void ServiceHttpServer::accept(qintptr descriptor)
{
    std::erase_if(mConnections, [](const auto &connection) { return connection->isFinished(); });
    auto connection = std::make_unique<Connection>(this, descriptor);
    connection->start();
    mConnections.push_back(std::move(connection));
}
