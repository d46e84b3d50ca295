#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The server-time token of a parent (business) account's admin channel: the parent itself asks
// the remote-login script; a sub-account asks the enterprise token path naming its parent. The
// reply is never traced: it carries the token.
class AdminChannelToken {
public:
    AdminChannelToken() = delete;

    // What a fetch met, for its trace: the reply's size (never its text), the request's error code
    // and why the reply did not read as JSON.
    struct Outcome {
        qsizetype bytes = 0;
        int errorCode = 0;
        QString parseError;
    };
    // The parsed reply, or nothing when none came or it was not JSON.
    static std::optional<QJsonValue> fetch(const QString &account, const QString &scrambledPassword,
                                           const QString &parent, Outcome *outcome = nullptr);
    // True when the account is the parent itself (the names compared without case).
    static bool isParent(const QString &account, const QString &parent);
};
