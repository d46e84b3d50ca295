#include "app/shell/QVFormRequest.h"

#include "common/account/ZPUtility.h"
#include "common/network/ProxyController.h"
#include "common/network/ScriptURLConnection.h"
#include "common/network/URLRequest.h"

QVFormRequest::QVFormRequest(QUrl url, QUrl retryUrl, QString form, int timeoutSeconds)
    : mUrl(std::move(url)), mRetryUrl(std::move(retryUrl)), mForm(std::move(form)), mTimeout(timeoutSeconds)
{
}

QVFormRequest::~QVFormRequest() = default;

void QVFormRequest::start(Reply reply, Failure failure)
{
    mReply = std::move(reply);
    mFailure = std::move(failure);
    URLRequest request{mUrl};
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setTimeoutInterval(mTimeout);
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(mForm.toUtf8());
    URLRequest retry = request;
    retry.setURL(mRetryUrl);
    mConnection = std::make_unique<ScriptURLConnection>(request, retry);
    if (const auto credentials = ProxyController::wrapperCredentials())
        mConnection->SetUserName(credentials->userName, credentials->password);
    mConnection->setDelegate(this);
    mConnection->startLoading();
}

void QVFormRequest::ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    // The answer may destroy this object: nothing of it is touched after the call-back.
    std::unique_ptr<ScriptURLConnection> done = std::move(mConnection);
    Reply reply = std::move(mReply);
    mFailure = nullptr;
    if (reply)
        reply(data);
    (void)done;
}

void QVFormRequest::connectionFailedWithError(const URLError &error, ScriptURLConnection *connection)
{
    if (connection != mConnection.get())
        return;
    std::unique_ptr<ScriptURLConnection> done = std::move(mConnection);
    Failure failure = std::move(mFailure);
    mReply = nullptr;
    if (failure)
        failure(error.localizedDescription());
    (void)done;
}
