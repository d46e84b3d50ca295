#include "tests/support/TestCertificates.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

bool addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

X509 *newCertificate(EVP_PKEY *key, const char *commonName, long serial)
{
    X509 *certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    return certificate;
}

QByteArray certificatePem(X509 *certificate)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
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

} // namespace

QByteArray TestCertificates::makeIdentity(const QByteArray &passphrase, const char *commonName)
{
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *certificate = newCertificate(key, commonName, 1);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    X509_sign(certificate, key, EVP_sha256());
    PKCS12 *bundle =
        PKCS12_create(passphrase.constData(), "client", key, certificate, nullptr, 0, 0, 0, 0, 0);
    unsigned char *der = nullptr;
    const int length = bundle ? i2d_PKCS12(bundle, &der) : 0;
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    PKCS12_free(bundle);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}

TestCertificates::Authority TestCertificates::makeAuthority(const char *commonName)
{
    EVP_PKEY *caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509 *ca = newCertificate(caKey, commonName, 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    X509_sign(ca, caKey, EVP_sha256());

    EVP_PKEY *serverKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509 *server = newCertificate(serverKey, "localhost", 2);
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    addExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server, ca, NID_ext_key_usage, "serverAuth");
    addExtension(server, ca, NID_authority_key_identifier, "keyid:always");
    addExtension(server, ca, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1");
    X509_sign(server, caKey, EVP_sha256());

    Authority authority;
    authority.ca = QSslCertificate(certificatePem(ca), QSsl::Pem);
    authority.server = QSslCertificate(certificatePem(server), QSsl::Pem);
    authority.serverKey = QSslKey(keyPem(serverKey), QSsl::Ec, QSsl::Pem);
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
    return authority;
}

bool TestCertificates::writePem(const QString &path, const QList<QSslCertificate> &certificates)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QSslCertificate &certificate : certificates)
        file.write(certificate.toPem());
    return true;
}
