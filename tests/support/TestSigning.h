#pragma once

#include <QByteArray>
#include <QString>

// Signing keys made at run time for the tests of signed downloads: a key pair as PEM and detached
// signatures as `openssl dgst -sha256 -sign` (or, for Ed25519, `pkeyutl -sign -rawin`) makes them.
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
