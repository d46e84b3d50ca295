#pragma once

#include "network/URLError.h"
#include "network/URLRequest.h"
#include "network/URLResponse.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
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
    // Without a request the wrapper never retries.
    explicit URLConnection(const std::optional<URLRequest> &request = std::nullopt);
    ~URLConnection();
    URLConnection(const URLConnection &) = delete;
    URLConnection &operator=(const URLConnection &) = delete;

    void setShouldRetry(bool value) { mShouldRetry = value; }
    bool shouldRetry() const { return mShouldRetry; }
    // Proxy credentials, the password in plain form.
    void SetUserName(const QString &userName, const QString &password);
    // Kept for callers that set it; the server's certificate is verified all the same.
    void setShouldHAndleServerTrust() { mShouldHandleServerTrust = true; }

    // The body, or nothing when the send failed (then `error` tells why). With an answer whose
    // status is not 200 the body is given only once the retries are used up (see the class note).
    std::optional<QByteArray> sendSynchronousRequest(const URLRequest &request, URLResponse *response,
                                                     URLError *error);
    void waitForConnectionToFinishLoading();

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
