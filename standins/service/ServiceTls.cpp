#include "standins/service/ServiceTls.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

PKey newKey()
{
    return PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

Cert makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, bool isCa)
{
    Cert cert(X509_new(), &X509_free);
    if (!cert)
        return cert;
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Quarvel stand-ins"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    X509 *issuerCert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    bool ok = true;
    if (isCa) {
        ok = addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    } else {
        ok = addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), issuerCert, NID_key_usage,
                          "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always") &&
             addExtension(cert.get(), issuerCert, NID_subject_alt_name,
                          "DNS:localhost,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1");
    }
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return Cert(nullptr, &X509_free);
    return cert;
}

QByteArray keyPem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}

QByteArray certPem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}

PKey readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PKey(nullptr, &EVP_PKEY_free);
    const QByteArray pem = file.readAll();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    PKey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), &EVP_PKEY_free);
    BIO_free(bio);
    return key;
}

Cert readCert(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Cert(nullptr, &X509_free);
    const QByteArray pem = file.readAll();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), &X509_free);
    BIO_free(bio);
    return cert;
}

bool writeFile(const QString &path, const QByteArray &data, bool secret)
{
    QFile file(path);
    // A key file is created owner-only before any byte of it is written.
    const QFile::Permissions perms =
        secret ? (QFile::ReadOwner | QFile::WriteOwner)
               : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, perms))
        return false;
    file.setPermissions(perms);
    return file.write(data) == data.size();
}

} // namespace

ServiceTls::ServiceTls(QString storeDir) : mDir(std::move(storeDir) + QStringLiteral("/tls")) {}

QString ServiceTls::caCertificatePath() const
{
    return mDir + QStringLiteral("/ca.pem");
}
QString ServiceTls::serverCertificatePath() const
{
    return mDir + QStringLiteral("/server.pem");
}
QString ServiceTls::serverKeyPath() const
{
    return mDir + QStringLiteral("/server.key");
}

bool ServiceTls::ensure(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(mDir))
        return fail(QStringLiteral("cannot create %1").arg(mDir));
    QFile::setPermissions(mDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString caKeyPath = mDir + QStringLiteral("/ca.key");
    if (!QFile::exists(caKeyPath) || !QFile::exists(caCertificatePath())) {
        PKey key = newKey();
        if (!key)
            return fail(QStringLiteral("cannot make the CA key"));
        // Each store has an authority of its own name: clients trust several stores' authorities
        // at once and pick the issuer by name.
        unsigned char id[6];
        RAND_bytes(id, sizeof id);
        const QByteArray name =
            "Quarvel stand-in test CA " + QByteArray(reinterpret_cast<const char *>(id), 6).toHex();
        Cert cert = makeCertificate(key.get(), name.constData(), nullptr, nullptr, true);
        if (!cert)
            return fail(QStringLiteral("cannot make the CA certificate"));
        if (!writeFile(caKeyPath, keyPem(key.get()), true) ||
            !writeFile(caCertificatePath(), certPem(cert.get()), false))
            return fail(QStringLiteral("cannot write the CA files"));
        QFile::remove(serverCertificatePath());
    }
    if (QFile::exists(serverKeyPath()) && QFile::exists(serverCertificatePath()))
        return true;
    PKey caKey = readKey(caKeyPath);
    Cert caCert = readCert(caCertificatePath());
    if (!caKey || !caCert)
        return fail(QStringLiteral("cannot read the CA files"));
    PKey key = newKey();
    if (!key)
        return fail(QStringLiteral("cannot make the server key"));
    Cert cert = makeCertificate(key.get(), "localhost", caCert.get(), caKey.get(), false);
    if (!cert)
        return fail(QStringLiteral("cannot make the server certificate"));
    if (!writeFile(serverKeyPath(), keyPem(key.get()), true) ||
        !writeFile(serverCertificatePath(), certPem(cert.get()), false))
        return fail(QStringLiteral("cannot write the server files"));
    return true;
}

QSslConfiguration ServiceTls::serverConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile keyFile(serverKeyPath());
    if (keyFile.open(QIODevice::ReadOnly))
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    const auto certs = QSslCertificate::fromPath(serverCertificatePath());
    if (!certs.isEmpty())
        config.setLocalCertificate(certs.first());
    // Clients may present a certificate (the applications' built-in identity); none is required.
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

std::shared_ptr<SSL_CTX> ServiceTls::serverContext(QString *error) const
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
    const QByteArray certificate = QFile::encodeName(serverCertificatePath());
    const QByteArray key = QFile::encodeName(serverKeyPath());
    if (!context || SSL_CTX_use_certificate_chain_file(context.get(), certificate.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        ERR_clear_error();
        if (error)
            *error = QStringLiteral("cannot load the server certificate: %1").arg(QString::fromLatin1(text));
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Clients may present a certificate (the applications' built-in identity): it is asked for only to
    // be recorded, so whatever one is presented, or none, the handshake goes on.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX *) { return 1; });
    // A client may resume a session this service handed out (a transfer engine's second
    // connection does); with peers asked for a certificate, OpenSSL refuses that without a context.
    static constexpr unsigned char kSessionContext[] = "standin-service";
    SSL_CTX_set_session_id_context(context.get(), kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A client that hangs up without a close notice has hung up.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    return context;
}
