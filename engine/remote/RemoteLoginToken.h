#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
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

private:
    friend class RemoteLoginTokenTestAccess;
    // The pause between the retrying fetch's tries.
    static inline std::atomic<std::chrono::milliseconds::rep> sRetryPause{120000};
    // When the last request for each "<account>_<profile>" was sent.
    static inline std::mutex sTimesLock;
    static inline QMap<QString, QDateTime> sFetchTimes;
};
