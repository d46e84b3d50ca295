#pragma once

#include <QString>

// The engine's encoded form of a password or private key, as written into the files that
// "--password-file=" and "--pvt-key=" name: "QVE1" and the Base64 of the UTF-8 text. It keeps a
// secret off the screen, nothing more; the files themselves are owner-only.
class QvornSecret {
public:
    static QString encode(const QString &plain);
    // Text that is not in the encoded form is taken as it is.
    static QString decode(const QString &encoded);
    // The value held by a secret file, without a trailing line end; false when it cannot be read.
    static bool readFile(const QString &path, bool encoded, QString *value, QString *error = nullptr);
};
