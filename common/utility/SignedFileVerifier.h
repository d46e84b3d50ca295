#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

#include <sys/types.h>

// Checks a downloaded file against its detached signature with a public key that ships with the
// program. The key file must be a regular file of the expected owner (root in a real install) that
// nobody else may write; a link, a key anyone can replace or a key OpenSSL cannot read refuses every
// file. Every key verifies a SHA-256 digest streamed over the file, so a file of any size costs one
// buffer: RSA and EC keys a signature of `openssl dgst -sha256 -sign KEY FILE`; Ed25519 and Ed448
// keys, which sign a message whole, a signature of the file's 32-byte digest
// (`openssl dgst -sha256 -binary FILE | openssl pkeyutl -sign -rawin -inkey KEY`).
class SignedFileVerifier {
public:
    enum class Outcome { Verified, KeyRefused, NoSignature, Unreadable, Mismatch };

    explicit SignedFileVerifier(QString publicKeyPath, uid_t keyOwner = 0);

    Outcome verify(const QString &file, const QString &signatureFile, QString *why = nullptr) const;
    bool isVerified(const QString &file, const QString &signatureFile, QString *why = nullptr) const
    {
        return verify(file, signatureFile, why) == Outcome::Verified;
    }

    // The same over bytes a reader hands over a chunk at a time (a file opened with its owner's
    // rights, say): nothing is copied before it is checked. The reader returns false when the
    // bytes cannot be had (or a chunk is refused).
    using Chunk = std::function<bool(QByteArrayView)>;
    using Reader = std::function<bool(const Chunk &)>;
    Outcome verifyStream(const QByteArray &signature, const Reader &read, QString *why = nullptr) const;

    // The largest key and signature files read; anything larger is refused unread.
    static constexpr qint64 kMaxSmallFile = 64 * 1024;

private:
    QString mKeyPath;
    uid_t mKeyOwner;
};
