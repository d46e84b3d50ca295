#pragma once

#include "common/network/ScriptURLConnectionDelegate.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class URLExchange;

// An asynchronous form call: callbacks come on the event loop of the thread that started it,
// which must keep running. Up to three attempts: the request, the request again, then the retry
// request; a failure or an answer whose status is not 200 moves on to the next attempt, and the
// outcome of the last one goes to the delegate. Made without a retry request the wrapper sends
// the request three times; made with an explicitly missing one it reports the first outcome.
// The wrapper may be destroyed from within its delegate's callback.
class ScriptURLConnection {
public:
    static inline const QString XMLFORMAT = QStringLiteral("XMLFORMAT");
    static inline const QString JSONFORMAT = QStringLiteral("JSONFORMAT");

    ScriptURLConnection();
    explicit ScriptURLConnection(const URLRequest &request);
    ScriptURLConnection(const URLRequest &request, const std::optional<URLRequest> &retryRequest);
    ~ScriptURLConnection();
    ScriptURLConnection(const ScriptURLConnection &) = delete;
    ScriptURLConnection &operator=(const ScriptURLConnection &) = delete;

    // Proxy credentials, the password in plain form.
    void SetUserName(const QString &userName, const QString &password);
    void setRetyRequest(const URLRequest &request) { mRetryRequest = request; }
    void setRequest(const URLRequest &request) { mRequest = request; }
    void setDelegate(ScriptURLConnectionDelegate *delegate) { mDelegate = delegate; }
    void setResponse(const URLResponse &response) { mResponse = response; }
    void setOutPutFormat(const QString &format) { mOutputFormat = format; }
    // Kept for callers that set it; the server's certificate is verified all the same.
    void setShouldHAndleServerTrust() { mShouldHandleServerTrust = true; }

    std::optional<URLRequest> retryRequest() const { return mRetryRequest; }
    URLRequest request() const { return mRequest; }
    QByteArray data() const { return mData.value_or(QByteArray()); }
    QString outPutFormat() const { return mOutputFormat; }
    ScriptURLConnectionDelegate *delegate() const { return mDelegate; }
    URLResponse response() const { return mResponse; }
    int retryCount() const { return mRetryCount; }
    bool isOutPutInJSONFormat() const;

    void appendData(const QByteArray &data);
    void startLoading();
    void stopLoading();

private:
    struct DeleteLater {
        void operator()(URLExchange *exchange) const;
    };
    void didReceiveResponse(const URLResponse &response);
    void didFinish();
    void didFail(const URLError &error);

    URLRequest mRequest;
    std::optional<URLRequest> mRetryRequest;
    std::optional<QByteArray> mData;
    QString mOutputFormat;
    QString mUserName;
    QString mPassword;
    int mRetryCount = 0;
    ScriptURLConnectionDelegate *mDelegate = nullptr;
    URLResponse mResponse;
    bool mShouldHandleServerTrust = false;
    std::vector<std::unique_ptr<URLExchange, DeleteLater>> mAttempts;
};
