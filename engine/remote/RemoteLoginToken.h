#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <optional>

// The first server-time token of a profile's console session: the service's remote-login script
// asked with the profile's signed-in account. In the web-socket flow one request per account and
// profile is sent at most every 120 s (a failed one counts); a retrying fetch waits 120 s between
// its three tries. The request's reply is never traced: it carries the token.
class RemoteLoginToken {
public:
    RemoteLoginToken() = delete;

    // One remote-login request with the account and its password as the sign-in details keep it
    // (scrambled). The reply bytes, or nothing (with the error code) when none came.
    static std::optional<QByteArray> request(const QString &account, const QString &scrambledPassword,
                                             int *errorCode = nullptr);

    // The request for the profile's signed-in account: the parsed reply (a JSON value of any
    // kind), or nothing when the rate limit, the sign-in file, the proxy gate or the reply said no.
    static std::optional<QJsonValue> fetch(const QString &account, const QString &profile);
    // Up to three fetches, 120 s apart, until one gives a usable token; the last reply otherwise.
    static std::optional<QJsonValue> fetchWithRetry(const QString &account, const QString &profile);
    // The "token" text of a reply; empty when there is none.
    static QString tokenOf(const std::optional<QJsonValue> &reply);

    // Forgets every request time (the console deleted this computer).
    static void clearFetchTimes();
    // When the last request for the account and profile was sent; invalid when none.
    static QDateTime lastFetch(const QString &account, const QString &profile);

    // Tests: the pause between the retrying fetch's tries (120 s).
    static void setRetryPause(std::chrono::milliseconds pause);
};
