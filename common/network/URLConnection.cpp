#include "network/URLConnection.h"

#include "network/PrivateRunLoop.h"
#include "network/URLExchange.h"
#include "logging/ZPBackupProgressLogger.h"

#include <vector>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, false);
}

} // namespace

// The attempts of one send, living on the private thread.
struct URLConnection::Send {
    PrivateRunLoop::Finish finish;
    std::vector<std::unique_ptr<URLExchange>> attempts;
};

URLConnection::URLConnection(const std::optional<URLRequest> &request)
{
    if (request)
        mRetryRequest = *request;
    else
        mRetryCount = 4;
    mResponseData = QByteArray();
}

URLConnection::~URLConnection() = default;

void URLConnection::SetUserName(const QString &userName, const QString &password)
{
    mUserName = userName;
    mPassword = password;
}

URLResponse URLConnection::response() const
{
    std::lock_guard lock(mMutex);
    return mResponse.value_or(URLResponse());
}

URLError URLConnection::error() const
{
    std::lock_guard lock(mMutex);
    return mError.value_or(URLError());
}

std::optional<QByteArray> URLConnection::sendSynchronousRequest(const URLRequest &request,
                                                                URLResponse *response, URLError *error)
{
    {
        std::lock_guard lock(mMutex);
        mConnectionDidFinishLoading = false;
    }
    std::unique_ptr<QThread> thread =
        PrivateRunLoop::start([this, request](const PrivateRunLoop::Finish &finish) {
            auto send = std::make_shared<Send>();
            send->finish = finish;
            startAttempt(*send, request);
            return send;
        });
    waitForConnectionToFinishLoading();
    thread->wait();

    std::lock_guard lock(mMutex);
    if (mResponse) {
        if (response)
            *response = *mResponse;
        return mResponseData;
    }
    if (mError && error)
        *error = *mError;
    return std::nullopt;
}

void URLConnection::waitForConnectionToFinishLoading()
{
    std::unique_lock lock(mMutex);
    mCondition.wait(lock, [this]() { return mConnectionDidFinishLoading; });
}

void URLConnection::startAttempt(Send &send, const URLRequest &request)
{
    URLExchange::Hooks hooks;
    hooks.response = [this](const URLResponse &r) { didReceiveResponse(r); };
    hooks.data = [this](const QByteArray &d) { didReceiveData(d); };
    hooks.finished = [this, &send]() { didFinish(send); };
    hooks.failed = [this, &send](const URLError &e) { didFail(send, e); };
    hooks.proxyChallenge = [this](int previousFailures) -> std::optional<std::pair<QString, QString>> {
        if (mUserName.isNull() || mPassword.isNull() || previousFailures >= 3)
            return std::nullopt;
        return std::make_pair(mUserName, mPassword);
    };
    hooks.identityUnavailable = []() {
        trace(QStringLiteral("Authentication challenge in urlconnection cancelled"));
    };
    send.attempts.push_back(std::make_unique<URLExchange>(request, std::move(hooks)));
    send.attempts.back()->start();
}

void URLConnection::didReceiveResponse(const URLResponse &response)
{
    std::lock_guard lock(mMutex);
    mResponseValue = response;
    mResponse = response;
}

void URLConnection::didReceiveData(const QByteArray &data)
{
    std::lock_guard lock(mMutex);
    if (!mResponseData)
        mResponseData = QByteArray();
    mResponseData->append(data);
}

void URLConnection::didFail(Send &send, const URLError &error)
{
    const QString line =
        QStringLiteral("\nConnection failed on retry error:%1 \n").arg(error.localizedDescription());
    if (mRetryCount < 2 && mShouldRetry) {
        ++mRetryCount;
        trace(line);
        {
            // What a failed attempt left behind is no part of the next attempt's body.
            std::lock_guard lock(mMutex);
            mResponseData = QByteArray();
        }
        startAttempt(send, mRetryRequest);
        return;
    }
    trace(line);
    end(send, error);
}

void URLConnection::didFinish(Send &send)
{
    bool notOk = false;
    {
        std::lock_guard lock(mMutex);
        notOk = !mResponseValue || mResponseValue->statusCode() != 200;
        if (notOk && mRetryCount < 2 && mResponseData && mResponseValue) {
            mResponseData.reset();
            mResponseValue.reset();
        }
    }
    if (notOk && mRetryCount < 2 && mShouldRetry) {
        ++mRetryCount;
        startAttempt(send, mRetryRequest);
        return;
    }
    end(send, std::nullopt);
}

void URLConnection::end(Send &send, const std::optional<URLError> &error)
{
    {
        std::lock_guard lock(mMutex);
        if (error)
            mError = error;
        mConnectionDidFinishLoading = true;
    }
    mCondition.notify_all();
    send.finish();
}
