#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class SerialQueue;

// How the engine reads and writes the console's settings store: over the store web socket (one
// request per connection) or, as the alternative, REST posts to the server's "sub" (reads) and
// "push" (writes) paths whose form body carries the base64 JSON request record. Every call
// carries the session's server-time token; a refused token (close status 4009 on the socket,
// "user authentication failed" from REST) is renewed through the profile's session and the call
// tried again. At most three tries, 2 s apart. Replies are traced by size only: they and the
// tokens stay out of the logs. No state of its own: any thread.
class SettingsStoreTransport {
public:
    SettingsStoreTransport() = delete;

    // The record's JSON text in base64.
    static QString requestData(const QVariantMap &content, const QString &table, const QString &channelType,
                               const QString &readMode);
    // "?endpoint=<endpoint>&data=<request data>"; the token is added by the post.
    static QString restBody(const QVariantMap &content, const QString &endpoint, const QString &table,
                            const QString &channelType, const QString &readMode);

    // REST post with retries; the decoded reply dictionary, or nothing after the third try (or at
    // once for a reply that is base64 of no JSON object).
    static std::optional<QVariantMap> synchronousRestCall(const QString &url, const QString &body, const QString &user,
                                                          const QString &profile, const QString &serverTime,
                                                          int attempt = 0);
    // The same on a background thread; the reply is only traced.
    static void asynchronousRestCall(const QString &url, const QString &body, const QString &user,
                                     const QString &profile, const QString &serverTime, int attempt = 0);

    // Store web socket: insert the content's rows into the table, or read the table (the content's
    // "operation" is the read mode). The reply dictionary, or nothing after the third try.
    static std::optional<QVariantMap> writeToDB(const QString &url, const QVariantMap &content, const QString &table,
                                                const QString &serverTime, int attempt = 0);
    static std::optional<QVariantMap> readFromDB(const QString &url, const QVariantMap &content, const QString &table,
                                                 const QString &serverTime, int attempt = 0);
    // Not synchronous: nothing is returned; a write goes through `inOrder`, a read runs on a
    // background thread.
    static std::optional<QVariantMap> writeToDB(const QString &url, const QVariantMap &content, const QString &table,
                                                const QString &serverTime, bool synchronous);
    static std::optional<QVariantMap> readFromDB(const QString &url, const QVariantMap &content, const QString &table,
                                                 const QString &serverTime, bool synchronous);

    // The polling flow's push of one channel's (already encoded) content; nothing without a token.
    // It goes through `inOrder` with its tries: a push retried after a failure still lands before
    // any push made after it.
    // `failed` (may be empty) is told the error code of each try that failed.
    static void writeToServer(const QString &server, const QString &port, const QString &channel,
                              const QString &content, const QString &serverTime, int attempt = 0,
                              std::function<void(int code)> failed = {});

    // The one queue of the console's store writes, polling pushes and web-socket store rows
    // alike: each write, its retries included, ends before the next starts, so a newer value is
    // never overwritten by an older one that needed another try. Lives as long as the process.
    static SerialQueue &inOrder();

    // A new token for the account and profile: the profile's session renews its own when it is
    // the account's; otherwise the remote-login request. Empty when none came.
    static QString resetServerTimeForUser(const QString &account, const QString &profile);

private:
    friend class SettingsStoreTransportTestAccess;
    // The pause between tries and the wait before a later token renewal.
    static std::atomic<std::chrono::milliseconds::rep> &sRetryPause;
    static std::atomic<std::chrono::milliseconds::rep> &sRenewalWait;
};
