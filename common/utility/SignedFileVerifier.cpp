#include "common/utility/SignedFileVerifier.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool openRegular(const QString &path, Fd *out, struct stat *info)
{
    out->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return out->fd >= 0 && ::fstat(out->fd, info) == 0 && S_ISREG(info->st_mode);
}

bool readAll(int fd, QByteArray *bytes, qint64 limit)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes->append(buffer, n);
        if (limit > 0 && bytes->size() > limit)
            return false;
    }
}

void say(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

} // namespace

SignedFileVerifier::SignedFileVerifier(QString publicKeyPath, uid_t keyOwner)
    : mKeyPath(std::move(publicKeyPath)), mKeyOwner(keyOwner)
{
}

SignedFileVerifier::Outcome SignedFileVerifier::verify(const QString &file, const QString &signatureFile,
                                                       QString *why) const
{
    Fd signatureFd;
    struct stat signatureInfo {};
    QByteArray signature;
    const bool signed_ = openRegular(signatureFile, &signatureFd, &signatureInfo) &&
                         readAll(signatureFd.fd, &signature, kMaxSmallFile) && !signature.isEmpty();
    Fd dataFd;
    struct stat dataInfo {};
    const bool readable = openRegular(file, &dataFd, &dataInfo);
    return verifyStream(
        signed_ ? signature : QByteArray(),
        [&](const Chunk &chunk) {
            if (!readable)
                return false;
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(dataFd.fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return false;
                if (n == 0)
                    return true;
                if (!chunk(QByteArrayView(buffer, n)))
                    return false;
            }
        },
        why);
}

SignedFileVerifier::Outcome SignedFileVerifier::verifyStream(const QByteArray &signature, const Reader &read,
                                                             QString *why) const
{
    Fd keyFd;
    struct stat keyInfo {};
    if (mKeyPath.isEmpty() || !openRegular(mKeyPath, &keyFd, &keyInfo)) {
        say(why, QStringLiteral("the public key is missing or not a regular file"));
        return Outcome::KeyRefused;
    }
    if (keyInfo.st_uid != mKeyOwner || (keyInfo.st_mode & (S_IWGRP | S_IWOTH))) {
        say(why, QStringLiteral("the public key may be changed by others"));
        return Outcome::KeyRefused;
    }
    QByteArray pem;
    if (!readAll(keyFd.fd, &pem, kMaxSmallFile)) {
        say(why, QStringLiteral("the public key cannot be read"));
        return Outcome::KeyRefused;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key) {
        say(why, QStringLiteral("the public key is not a PEM public key"));
        return Outcome::KeyRefused;
    }
    if (signature.isEmpty() || signature.size() > kMaxSmallFile) {
        say(why, QStringLiteral("no signature"));
        return Outcome::NoSignature;
    }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 and Ed448 sign a message whole; what they sign here is the file's SHA-256 digest,
    // streamed like the others', so a package of any size costs one buffer, never its size.
    const bool ofDigest = EVP_PKEY_is_a(key.get(), "ED25519") || EVP_PKEY_is_a(key.get(), "ED448");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || !digest || (ofDigest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) ||
        EVP_DigestVerifyInit(context.get(), nullptr, ofDigest ? nullptr : EVP_sha256(), nullptr, key.get()) !=
            1) {
        say(why, QStringLiteral("the key cannot verify"));
        return Outcome::KeyRefused;
    }
    const bool read_ = read([&](QByteArrayView chunk) {
        if (ofDigest)
            EVP_DigestUpdate(digest.get(), chunk.data(), size_t(chunk.size()));
        else
            EVP_DigestVerifyUpdate(context.get(), chunk.data(), size_t(chunk.size()));
        return true;
    });
    if (!read_) {
        say(why, QStringLiteral("the file cannot be read"));
        return Outcome::Unreadable;
    }
    const auto *sig = reinterpret_cast<const unsigned char *>(signature.constData());
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sumLength = 0;
    const int verdict =
        ofDigest ? (EVP_DigestFinal_ex(digest.get(), sum, &sumLength) == 1
                        ? EVP_DigestVerify(context.get(), sig, size_t(signature.size()), sum, sumLength)
                        : 0)
                 : EVP_DigestVerifyFinal(context.get(), sig, size_t(signature.size()));
    if (verdict != 1) {
        say(why, QStringLiteral("the signature does not match"));
        return Outcome::Mismatch;
    }
    return Outcome::Verified;
}
