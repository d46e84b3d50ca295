#pragma once

#include <QString>

#include <optional>

// The console servers' side of the texts the computer and the console share: the server-time
// token (decimal seconds and six zero digits, every whole group of four rearranged), the client
// identifier the computer's sockets announce, and the path escape standing for "/" inside the
// base64 segments of socket paths.
class ServiceConsoleToken {
public:
    static QString encode(qint64 secondsSince1970);
    // Nothing for a text that is no token.
    static std::optional<qint64> decode(const QString &token);

    static QString clientIdentifier();
    // The text of a base64 path segment whose "/" were escaped.
    static QString decodeSegment(const QString &segment);
};
