#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

// Whom HTTPS trusts: the system's certificate store plus the certificates of the file or folder
// named by "TrustedCACertificatesPath" (PEM or DER; an installation's own authorities, the
// stand-in service's test authority in tests). Every request verifies the server's chain and
// host name against them; nothing here ever relaxes that.
class TrustedCertificates {
public:
    TrustedCertificates() = delete;

    // The configured extra authorities, read afresh on every call; none when the setting is
    // empty or names nothing readable.
    static QList<QSslCertificate> configuredAuthorities();
    // The system's store of authorities, read once and again only after the store changed.
    static QList<QSslCertificate> systemAuthorities();
    // A client configuration that verifies the peer against the system store and the configured
    // authorities, TLS 1.2 or later.
    static QSslConfiguration configuration();
    // The chain as the trust store completes it: from the server's own certificate to the trusted
    // root the presented chain leads to. Where no trusted root is reached, as far as the chain
    // could be built (at least what was presented).
    static QList<QSslCertificate> completedChain(const QList<QSslCertificate> &presented,
                                                 const QList<QSslCertificate> &authorities);
};
