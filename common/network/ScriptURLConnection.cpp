#include "common/network/ScriptURLConnection.h"

#include "common/network/URLExchange.h"
#include "common/logging/ZPBackupProgressLogger.h"

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, false);
}

} // namespace

void ScriptURLConnection::DeleteLater::operator()(URLExchange *exchange) const
{
    exchange->cancel();
    exchange->deleteLater();
}

ScriptURLConnection::ScriptURLConnection() = default;

ScriptURLConnection::ScriptURLConnection(const URLRequest &request) : mRequest(request) {}

ScriptURLConnection::ScriptURLConnection(const URLRequest &request,
                                         const std::optional<URLRequest> &retryRequest)
    : mRequest(request), mRetryRequest(retryRequest), mRetryCount(retryRequest ? 0 : 4)
{
}

ScriptURLConnection::~ScriptURLConnection() = default;

void ScriptURLConnection::SetUserName(const QString &userName, const QString &password)
{
    mUserName = userName;
    mPassword = password;
}

bool ScriptURLConnection::isOutPutInJSONFormat() const
{
    return mOutputFormat == JSONFORMAT;
}

void ScriptURLConnection::appendData(const QByteArray &data)
{
    if (!mData)
        mData = data;
    else
        mData->append(data);
}

void ScriptURLConnection::startLoading()
{
    const URLRequest request = mRetryCount == 2 && mRetryRequest ? *mRetryRequest : mRequest;
    URLExchange::Hooks hooks;
    hooks.response = [this](const URLResponse &r) { didReceiveResponse(r); };
    hooks.data = [this](const QByteArray &d) { appendData(d); };
    hooks.finished = [this]() { didFinish(); };
    hooks.failed = [this](const URLError &e) { didFail(e); };
    hooks.proxyChallenge = [this](int previousFailures) -> std::optional<std::pair<QString, QString>> {
        if (mUserName.isNull() || mPassword.isNull()) {
            trace(QStringLiteral("Proxy credentials could not create solve this protection space"));
            return std::nullopt;
        }
        if (previousFailures >= 3)
            return std::nullopt;
        return std::make_pair(mUserName, mPassword);
    };
    // Without the query: some scripts take their credentials there.
    const QString address = request.URL().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    hooks.identityUnavailable = [address]() {
        trace(
            QStringLiteral("Authentication challenge in Scripturlconnection cancelled for: %1").arg(address));
    };
    mAttempts.emplace_back(new URLExchange(request, std::move(hooks)));
    mAttempts.back()->start();
}

void ScriptURLConnection::stopLoading()
{
    if (!mAttempts.empty())
        mAttempts.back()->cancel();
}

void ScriptURLConnection::didReceiveResponse(const URLResponse &response)
{
    mResponse = response;
    if (!mData)
        mData = QByteArray();
}

void ScriptURLConnection::didFail(const URLError &error)
{
    const QString line =
        QStringLiteral("\nConnection failed on retry error:%1 \n").arg(error.localizedDescription());
    trace(line);
    if (mRetryCount < 2) {
        ++mRetryCount;
        // What a failed attempt left behind is no part of the next attempt's body.
        mData.reset();
        startLoading();
        return;
    }
    if (mDelegate)
        mDelegate->connectionFailedWithError(error, this);
}

void ScriptURLConnection::didFinish()
{
    if (mResponse.statusCode() != 200 && mRetryCount < 2) {
        if (mData && !mResponse.isNull()) {
            mData.reset();
            mResponse = URLResponse();
        }
        ++mRetryCount;
        startLoading();
        return;
    }
    if (mDelegate)
        mDelegate->ConnectionDidReceivedData(data(), this);
}
