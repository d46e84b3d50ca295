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

    // The parsed reply, or nothing when none came (with the request's error code).
    static std::optional<QJsonValue> fetch(const QString &account, const QString &scrambledPassword,
                                           const QString &parent, int *errorCode = nullptr);
    // True when the account is the parent itself (the names compared without case).
    static bool isParent(const QString &account, const QString &parent);
};
