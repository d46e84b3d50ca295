#include "standins/service/ServiceHttpServer.h"

#include "standins/service/ServiceHttpParser.h"

#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <condition_variable>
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

// One connection on its own thread: the socket lives and dies inside run(), so nothing of it is
// touched from another thread.
class ServiceHttpServer::Connection : public QThread {
public:
    Connection(ServiceHttpServer *owner, qintptr descriptor) : mOwner(owner), mDescriptor(descriptor) {}

protected:
    void run() override
    {
        QSslSocket socket;
        if (!socket.setSocketDescriptor(mDescriptor))
            return;
        // Answers go out in one write; without this the last part of each waits for the
        // client's delayed acknowledgement.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Read in pieces, as answers are written: the socket's buffers then stay small enough to be
        // reused instead of being made and freed, at the size of what is waiting, at every read.
        socket.setReadBufferSize(kPiece);
        socket.setSslConfiguration(mOwner->mTls);
        QObject::connect(&socket, &QSslSocket::disconnected, &socket, [this]() { exit(); });
        // The service asks for a client certificate only to record it (see serve), so complaints
        // about the one presented do not stop the handshake.
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                         [&socket](const QList<QSslError> &) { socket.ignoreSslErrors(); });
        auto state = std::make_shared<State>();
        // Answers come back to this thread through its event loop; one still on its way when the
        // socket goes is dropped with it.
        Answerer answerer(mOwner->mRouter, &state->pool, [&socket, state, this](Answerer::Answer answer) {
            QMetaObject::invokeMethod(
                &socket, [&socket, state, this, answer = std::move(answer)]() mutable {
                    deliver(&socket, state.get(), std::move(answer));
                },
                Qt::QueuedConnection);
        });
        state->answerer = &answerer;
        serve(&socket, state);
        socket.startServerEncryption();
        exec();
        state->answerer = nullptr;
    }

private:
    // Answers leave in pieces as the socket drains: handed over whole, a restore's answer of
    // several MiB would be encrypted into one growing buffer and copied several times over.
    // An answer up to one piece still leaves in one write. A piece stays below the size from which
    // the allocator maps a block on its own (see main), so the buffers it passes through are reused.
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
        int waiting = 0; // requests handed over and not answered yet
        // A held connection (the "hang" fault) reads nothing more and is never answered.
        bool held = false;
        bool closing = false;
        std::deque<Outgoing> out;
    };

    static void pump(QSslSocket *socket, State *state)
    {
        while (!state->out.empty() && socket->bytesToWrite() + socket->encryptedBytesToWrite() < kPiece) {
            Outgoing &next = state->out.front();
            const qsizetype piece = qMin(kPiece, next.bytes.size() - next.sent);
            if (next.sent == 0 && piece == next.bytes.size())
                socket->write(next.bytes);
            else
                socket->write(next.bytes.constData() + next.sent, piece);
            next.sent += piece;
            if (next.sent < next.bytes.size())
                continue;
            const bool close = next.closeAfter;
            state->out.pop_front();
            if (close) {
                state->out.clear();
                socket->disconnectFromHost();
                return;
            }
        }
    }

    // Hands the requests read so far over to be answered, a few ahead of their answers.
    static void take(QSslSocket *socket, State *state)
    {
        if (!state->answerer)
            return;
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
            request.clientCertificate =
                socket->peerCertificate().subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(' '));
            // Nothing after a request that closes the connection is read.
            if (!request.keepAlive())
                state->closing = true;
            state->answerer->answer(std::move(request));
            ++state->waiting;
        }
    }

    void deliver(QSslSocket *socket, State *state, Answerer::Answer answer)
    {
        --state->waiting;
        if (answer.action == ServiceHttpResponse::Action::Drop) {
            socket->abort();
            exit();
            return;
        }
        if (answer.action == ServiceHttpResponse::Action::Hold) {
            state->held = true;
            return;
        }
        for (qsizetype i = 0; i < answer.parts.size(); ++i)
            state->out.push_back({answer.parts.at(i), 0, answer.closeAfter && i == answer.parts.size() - 1});
        take(socket, state);
        pump(socket, state);
    }

    void serve(QSslSocket *socket, const std::shared_ptr<State> &state)
    {
        const auto drained = [socket, state]() { pump(socket, state.get()); };
        QObject::connect(socket, &QSslSocket::bytesWritten, socket, drained);
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, drained);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, state]() {
            if (state->held || state->closing) {
                socket->readAll();
                return;
            }
            state->parser.readFrom(socket);
            take(socket, state.get());
        });
    }

    ServiceHttpServer *mOwner;
    qintptr mDescriptor;
};

ServiceHttpServer::ServiceHttpServer(QSslConfiguration tls, const ServiceRouter *router, QObject *parent)
    : QObject(parent), mTls(std::move(tls)), mRouter(router)
{
}

ServiceHttpServer::~ServiceHttpServer()
{
    mListeners.clear();
    for (const auto &connection : mConnections)
        connection->exit();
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
