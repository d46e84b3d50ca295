#pragma once

#include "common/network/ScriptURLConnectionDelegate.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class ScriptURLConnection;

// One form POST of the main controller (the upgrade token, the rsync quota recalculation): the
// application's user agent, the form content type, the proxy's credentials when the proxy asks
// for them, and a retry request. Exactly one of the two call-backs answers, on the thread that
// started it; the object may be destroyed from inside it.
class QVFormRequest : private ScriptURLConnectionDelegate {
public:
    using Reply = std::function<void(const QByteArray &body)>;
    using Failure = std::function<void(const QString &error)>;

    QVFormRequest(QUrl url, QUrl retryUrl, QString form, int timeoutSeconds = 20);
    ~QVFormRequest() override;

    void start(Reply reply, Failure failure);
    bool isRunning() const { return mConnection != nullptr; }
    const QUrl &url() const { return mUrl; }
    const QString &form() const { return mForm; }

private:
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;

    QUrl mUrl;
    QUrl mRetryUrl;
    QString mForm;
    int mTimeout;
    Reply mReply;
    Failure mFailure;
    std::unique_ptr<ScriptURLConnection> mConnection;
};
