#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// One reply of the remote-management server's polling paths ("sub", "websockr", ...): a JSON
// object, or a list whose first element is the object. The kind and the sequence number may come
// under the plain keys or under the server's obfuscated ones.
struct PollReply {
    enum class Kind {
        Data,         // the console sent something
        File,         // a pull's propagated data
        Acknowledged, // nothing to do ("ok", "noop", "4008")
        AuthFailed,   // the server refused the token
        Other,
    };

    Kind kind = Kind::Other;
    // "7a36226d" when it is not 0, else "seq".
    qint64 sequence = 0;
    // The data in the channel encoding ("730c560e", else "content"); null when absent.
    QString encoded;
    // The reply's object, for callers that read more keys.
    QJsonValue object;

    // Nothing for a reply that is neither an object nor a non-empty list (or whose first element
    // is no object).
    static std::optional<PollReply> read(const std::optional<QJsonValue> &reply);
    // The data decoded from the channel encoding; nothing when it is missing or not decodable.
    std::optional<QString> decoded() const;
    // A pull's propagated data: the decoded data of a "file" reply, nothing for any other reply.
    static std::optional<QString> fileData(const std::optional<QJsonValue> &reply);
};
