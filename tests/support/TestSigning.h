#pragma once

#include <QByteArray>
#include <QString>

// Signing keys made at run time for the tests of signed downloads: a key pair as PEM and detached
// signatures as `openssl dgst -sha256 -sign` makes them (for Ed25519, of the data's SHA-256 digest, as
// `openssl dgst -sha256 -binary | openssl pkeyutl -sign -rawin` makes them).
class TestSigning {
public:
    enum class Kind { Rsa, Ed25519 };
    struct KeyPair {
        QByteArray privatePem;
        QByteArray publicPem;
    };

    static KeyPair makeKeyPair(Kind kind = Kind::Rsa);
    static QByteArray sign(const QByteArray &privatePem, const QByteArray &data);
    // Writes the bytes to the file (replaced) with the mode.
    static bool writeFile(const QString &path, const QByteArray &bytes, int mode = 0644);
};
