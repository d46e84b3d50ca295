#include "tests/support/TestSigning.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <sys/stat.h>

namespace {

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

} // namespace

TestSigning::KeyPair TestSigning::makeKeyPair(Kind kind)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        kind == Kind::Rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048))
                          : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
        EVP_PKEY_free);
    KeyPair pair;
    if (!key)
        return pair;
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), key.get());
    pair.privatePem = bioText(priv.get());
    pair.publicPem = bioText(pub.get());
    return pair;
}

QByteArray TestSigning::sign(const QByteArray &privatePem, const QByteArray &data)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(privatePem.constData(), int(privatePem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context)
        return {};
    // Ed25519 signs the data's SHA-256 digest, as `dgst -sha256 -binary | pkeyutl -sign -rawin` does.
    const bool ofDigest = EVP_PKEY_is_a(key.get(), "ED25519");
    const QByteArray message = ofDigest ? QCryptographicHash::hash(data, QCryptographicHash::Sha256) : data;
    if (EVP_DigestSignInit(context.get(), nullptr, ofDigest ? nullptr : EVP_sha256(), nullptr, key.get()) !=
        1)
        return {};
    size_t length = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(message.constData());
    if (EVP_DigestSign(context.get(), nullptr, &length, bytes, size_t(message.size())) != 1)
        return {};
    QByteArray signature(int(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, bytes,
                       size_t(message.size())) != 1)
        return {};
    signature.resize(int(length));
    return signature;
}

bool TestSigning::writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}
