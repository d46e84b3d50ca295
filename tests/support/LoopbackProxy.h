#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

// A small HTTP proxy on 127.0.0.1, on a thread of its own, that serves CONNECT to loopback
// targets only. It may ask for Basic credentials, and it may intercept TLS instead of tunnelling:
// then it ends the client's TLS itself with a certificate of its own and answers every request
// with status 200 "intercepted".
class LoopbackProxy {
public:
    struct Options {
        QString user; // empty: no credentials asked
        QString password;
        bool intercept = false;
        QSslCertificate certificate; // what an intercepting proxy presents
        QSslKey key;
    };

    // A tunnelling proxy, asking for the credentials when a user is given.
    static Options tunnelling(const QString &user = QString(), const QString &password = QString());
    static Options intercepting(const QSslCertificate &certificate, const QSslKey &key);

    explicit LoopbackProxy(Options options);
    ~LoopbackProxy();

    quint16 port() const { return mPort; }
    // CONNECT requests, those carrying a Proxy-Authorization header, and those refused for it.
    int connectRequests() const { return mConnects; }
    int credentialAttempts() const { return mCredentialAttempts; }
    int refusals() const { return mRefusals; }
    // HTTP requests read inside intercepted tunnels.
    int interceptedRequests() const { return mIntercepted; }
    QStringList targets() const;

    class Server;

private:
    friend class Server;
    Options mOptions;
    std::unique_ptr<QThread> mThread;
    std::atomic<quint16> mPort{0};
    std::atomic<int> mConnects{0};
    std::atomic<int> mCredentialAttempts{0};
    std::atomic<int> mRefusals{0};
    std::atomic<int> mIntercepted{0};
    mutable std::mutex mMutex;
    QStringList mTargets;
    std::atomic<bool> mStop{false};
};
