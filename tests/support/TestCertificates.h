#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Certificates made at run time for the tests: client identities in PKCS#12 and small
// certificate authorities with a server certificate for 127.0.0.1.
class TestCertificates {
public:
    struct Authority {
        QSslCertificate ca;
        QSslCertificate server; // for 127.0.0.1, ::1 and localhost, signed by `ca`
        QSslKey serverKey;
    };

    // A fresh RSA key and a self-signed certificate of that common name, as PKCS#12 under the passphrase.
    static QByteArray makeIdentity(const QByteArray &passphrase, const char *commonName);
    static Authority makeAuthority(const char *commonName);
    // The certificates as PEM into the file (replaced).
    static bool writePem(const QString &path, const QList<QSslCertificate> &certificates);
};
