#pragma once

#include "network/URLError.h"
#include "network/URLRequest.h"
#include "network/URLResponse.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// The engine's request wrapper for remote-management calls and status posts. A blocking send
// with proxy credentials retries like URLConnection but gives a body only for status 200, and
// never a response together with an error; without credentials it is one plain send. The
// asynchronous send applies the proxy settings file itself. It answers proxies only: no client
// identity is offered.
class ProxySupportURLConnection {
public:
    using Completion = std::function<void(const std::optional<QByteArray> &data, const URLResponse &response,
                                          const URLError &error)>;

    explicit ProxySupportURLConnection(const std::optional<URLRequest> &request = std::nullopt);
    ProxySupportURLConnection(const ProxySupportURLConnection &) = delete;
    ProxySupportURLConnection &operator=(const ProxySupportURLConnection &) = delete;

    void setShouldRetry(bool value) { mShouldRetry = value; }
    // Proxy credentials, the password in plain form.
    void SetUserName(const QString &userName, const QString &password);

    std::optional<QByteArray> sendSynchronousRequest(const URLRequest &request, URLResponse *response,
                                                     URLError *error);
    void waitForConnectionToFinishLoading();
    // Returns at once; the completion runs on a private thread with (body, response, error).
    static void sendAsynchronousRequest(const URLRequest &request, Completion handler);

    int retryCount() const { return mRetryCount; }

private:
    struct Send;
    void startAttempt(Send &send, const URLRequest &request);
    void didFinish(Send &send);
    void didFail(Send &send, const URLError &error);
    void end(Send &send, const std::optional<URLError> &error);

    int mRetryCount = 0;
    URLRequest mRetryRequest;
    QString mUserName;
    QString mPassword;
    bool mShouldRetry = true;

    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mConnectionDidFinishLoading = false;
    std::optional<URLResponse> mResponseValue;
    std::optional<URLResponse> mResponse;
    std::optional<QByteArray> mResponseData;
    std::optional<URLError> mError;
};
