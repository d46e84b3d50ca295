#pragma once

#include <QSslConfiguration>
#include <QString>

#include <openssl/types.h>

#include <memory>

// The test certificate authority of a store and the server certificate it signs for 127.0.0.1,
// ::1 and localhost. Made on first use into "<store>/tls/"; the keys are owner-only and never
// leave that folder.
class ServiceTls {
public:
    explicit ServiceTls(QString storeDir);

    // Creates whatever is missing; false (with a reason) when OpenSSL refuses.
    bool ensure(QString *error = nullptr);
    QString caCertificatePath() const;
    QString serverCertificatePath() const;
    QString serverKeyPath() const;
    QSslConfiguration serverConfiguration() const;
    // The HTTPS server's one context: the certificate and key read once, shared by every connection.
    // Null (with a reason) when they cannot be read.
    std::shared_ptr<SSL_CTX> serverContext(QString *error = nullptr) const;

private:
    QString mDir;
};
