#pragma once

#include "common/network/URLError.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class URLExchange;

// A blocking HTTP send with up to two retries: the caller waits on a condition while the request
// and its retries run on a private thread. A retry follows a failure, and an answer whose status
// is not 200, while retrying is on; a retry sends the request given at creation.
// One wrapper serves one send.
class URLConnection {
public:
    enum class Flavour {
        // Offers the client identity; with an answer whose status is not 200 the body is given
        // once the retries are used up.
        Standard,
        // The engine's wrapper for remote-management calls and status posts: it answers proxies
        // only (no client identity), is one plain send when no proxy credentials were set, gives a
        // body only for status 200 and never a response together with an error.
        ProxySupport,
    };

    using Completion = std::function<void(const std::optional<QByteArray> &data, const URLResponse &response,
                                          const URLError &error)>;

    // Without a request the wrapper never retries.
    explicit URLConnection(const std::optional<URLRequest> &request = std::nullopt,
                           Flavour flavour = Flavour::Standard);
    ~URLConnection();
    URLConnection(const URLConnection &) = delete;
    URLConnection &operator=(const URLConnection &) = delete;

    Flavour flavour() const { return mFlavour; }
    void setShouldRetry(bool value) { mShouldRetry = value; }
    bool shouldRetry() const { return mShouldRetry; }
    // Proxy credentials, the password in plain form.
    void SetUserName(const QString &userName, const QString &password);
    // Kept for callers that set it; the server's certificate is verified all the same.
    void setShouldHAndleServerTrust() { mShouldHandleServerTrust = true; }

    // The body, or nothing when the send failed (then `error` tells why). What a status other
    // than 200 gives depends on the flavour (see there).
    std::optional<QByteArray> sendSynchronousRequest(const URLRequest &request, URLResponse *response,
                                                     URLError *error);
    void waitForConnectionToFinishLoading();
    // Returns at once; the completion runs on a private thread with (body, response, error).
    // It applies the proxy settings file itself and offers no client identity.
    static void sendAsynchronousRequest(const URLRequest &request, Completion handler);

    int retryCount() const { return mRetryCount; }
    URLRequest retryRequest() const { return mRetryRequest; }
    URLResponse response() const;
    URLError error() const;

private:
    struct Send;
    void startAttempt(Send &send, const URLRequest &request);
    void didReceiveResponse(const URLResponse &response);
    void didReceiveData(const QByteArray &data);
    void didFinish(Send &send);
    void didFail(Send &send, const URLError &error);
    void end(Send &send, const std::optional<URLError> &error);
    // Called with the lock held once the send has ended.
    std::optional<QByteArray> outcome(URLResponse *response, URLError *error) const;

    const Flavour mFlavour;
    int mRetryCount = 0;
    URLRequest mRetryRequest;
    QString mUserName;
    QString mPassword;
    bool mShouldRetry = true;
    bool mShouldHandleServerTrust = false;

    mutable std::mutex mMutex;
    std::condition_variable mCondition;
    bool mConnectionDidFinishLoading = false;
    std::optional<URLResponse> mResponseValue;
    std::optional<URLResponse> mResponse;
    std::optional<QByteArray> mResponseData;
    std::optional<URLError> mError;
};
