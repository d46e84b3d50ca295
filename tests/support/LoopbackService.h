#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// The stand-in service process on 127.0.0.1 over a store of its own, for tests of the HTTP layer:
// its address, its test authority, the account web calls it journalled and faults on demand.
class LoopbackService {
public:
    LoopbackService();
    ~LoopbackService();

    // Makes sure a QCoreApplication exists (network classes need one).
    static void ensureApplication();

    bool start();
    void stop();
    // Further "serve" options for the next start (e.g. "--console-timeout", "4").
    void setServeArguments(const QStringList &arguments) { mServeArguments = arguments; }
    // A program of the build's bin folder (the stand-ins).
    static QString standinBinary(const QString &name);
    quint16 port() const { return mPort; }
    // Every port the running service answers on, its main one first (an "--extra-port" after it).
    QList<quint16> ports() const;
    QString url() const;
    QString storeDir() const { return mDir.path() + QStringLiteral("/store"); }
    QString caPath() const { return storeDir() + QStringLiteral("/tls/ca.pem"); }

    // Configuration-table values pointing every service host, the trusted authorities and the
    // pinned root at this service, and the engines' retry port at its second port when it has one.
    QVariantMap bundleOverrides() const;

    bool addAccount(const QString &user, const QString &password, int type = 0,
                    const QString &key = QString(), qint64 quotaBytes = 0);
    // Changes an existing account with the stand-in's "account" options ("--status", "--sync" ...).
    bool changeAccount(const QString &user, const QStringList &options);
    // Appends a fault to the service's plan (see ServiceFaultPlan): the web calls are "webapi".
    void addFault(const QVariantMap &fault);

    // The web calls received so far, oldest first: "method", "path", "query", "contentType",
    // "userAgent", "clientCertificate" as texts and "body" as bytes.
    QList<QVariantMap> journal() const;
    void clearJournal();

    // Whether the account server trusts this computer for the account (the "trust" command).
    bool setTrusted(const QString &user, bool trusted);
    // The one-time codes the service mailed, oldest first: "user", "email", "code".
    QList<QVariantMap> trustedMail() const;

private:
    QTemporaryDir mDir;
    std::unique_ptr<QProcess> mProcess;
    quint16 mPort = 0;
    QStringList mServeArguments;
};
