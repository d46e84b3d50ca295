#include "foundation/ProxySupportURLConnection.h"

#include "network/PrivateRunLoop.h"
#include "network/ProxyController.h"
#include "network/URLExchange.h"
#include "network/URLLoader.h"
#include "logging/ZPBackupProgressLogger.h"

#include <vector>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, false);
}

} // namespace

struct ProxySupportURLConnection::Send {
    PrivateRunLoop::Finish finish;
    std::vector<std::unique_ptr<URLExchange>> attempts;
};

ProxySupportURLConnection::ProxySupportURLConnection(const std::optional<URLRequest> &request)
{
    if (request)
        mRetryRequest = *request;
    else
        mRetryCount = 4;
}

void ProxySupportURLConnection::SetUserName(const QString &userName, const QString &password)
{
    mUserName = userName;
    mPassword = password;
}

std::optional<QByteArray> ProxySupportURLConnection::sendSynchronousRequest(const URLRequest &request,
                                                                            URLResponse *response,
                                                                            URLError *error)
{
    if (mUserName.isNull() && mPassword.isNull())
        return URLLoader::sendSynchronousRequest(request, response, error);
    {
        std::lock_guard lock(mMutex);
        mConnectionDidFinishLoading = false;
        mResponseData = QByteArray();
        mError.reset();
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
    if (!mError) {
        if (response)
            *response = mResponse.value_or(URLResponse());
        if (error)
            *error = URLError();
        return mResponseData;
    }
    if (response)
        *response = URLResponse();
    if (error)
        *error = *mError;
    return std::nullopt;
}

void ProxySupportURLConnection::waitForConnectionToFinishLoading()
{
    std::unique_lock lock(mMutex);
    mCondition.wait(lock, [this]() { return mConnectionDidFinishLoading; });
}

void ProxySupportURLConnection::startAttempt(Send &send, const URLRequest &request)
{
    URLExchange::Hooks hooks;
    hooks.response = [this](const URLResponse &r) {
        std::lock_guard lock(mMutex);
        mResponseValue = r;
        mResponse = r;
    };
    hooks.data = [this](const QByteArray &d) {
        std::lock_guard lock(mMutex);
        if (!mResponseData)
            mResponseData = QByteArray();
        mResponseData->append(d);
    };
    hooks.finished = [this, &send]() { didFinish(send); };
    hooks.failed = [this, &send](const URLError &e) { didFail(send, e); };
    hooks.proxyChallenge = [this](int previousFailures) -> std::optional<std::pair<QString, QString>> {
        if (mUserName.isNull() || mPassword.isNull() || previousFailures >= 3)
            return std::nullopt;
        return std::make_pair(mUserName, mPassword);
    };
    send.attempts.push_back(std::make_unique<URLExchange>(request, std::move(hooks), false));
    send.attempts.back()->start();
}

void ProxySupportURLConnection::didFail(Send &send, const URLError &error)
{
    const QString line =
        QStringLiteral("\nConnection failed on retry error:%1 \n").arg(error.localizedDescription());
    trace(line);
    if (mRetryCount < 2 && mShouldRetry) {
        ++mRetryCount;
        {
            std::lock_guard lock(mMutex);
            mResponseData = QByteArray();
        }
        startAttempt(send, mRetryRequest);
        return;
    }
    end(send, error);
}

void ProxySupportURLConnection::didFinish(Send &send)
{
    bool notOk = false;
    {
        std::lock_guard lock(mMutex);
        notOk = !mResponseValue || mResponseValue->statusCode() != 200;
        // Only a 200 answer gives a body here.
        if (notOk && mResponseData && mResponseValue) {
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

void ProxySupportURLConnection::end(Send &send, const std::optional<URLError> &error)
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

void ProxySupportURLConnection::sendAsynchronousRequest(const URLRequest &request, Completion handler)
{
    const QVariantMap settings = ProxyController::currentSettings();
    if (settings.isEmpty() || !ProxyController::isAuthenticationEnabled(settings)) {
        URLLoader::sendAsynchronousRequest(request, handler);
        return;
    }
    // A proxy with authentication: the stored credentials answer the proxy's first challenge.
    PrivateRunLoop::detach([request, handler](const PrivateRunLoop::Finish &finish) {
        struct Outcome {
            std::optional<QByteArray> data;
            URLResponse response;
        };
        auto outcome = std::make_shared<Outcome>();
        URLExchange::Hooks hooks;
        hooks.response = [outcome](const URLResponse &r) {
            outcome->response = r;
            outcome->data = QByteArray();
        };
        hooks.data = [outcome](const QByteArray &d) { outcome->data->append(d); };
        hooks.finished = [outcome, handler, finish]() {
            if (handler)
                handler(outcome->data, outcome->response, URLError());
            finish();
        };
        hooks.failed = [handler, finish](const URLError &error) {
            if (handler)
                handler(std::nullopt, URLResponse(), error);
            finish();
        };
        hooks.proxyChallenge = [](int previousFailures) -> std::optional<std::pair<QString, QString>> {
            if (previousFailures > 0 ||
                !ProxyController::isAuthenticationEnabled(ProxyController::currentSettings()))
                return std::nullopt;
            const auto credentials = ProxyController::storedCredentials();
            if (!credentials || credentials->password.isEmpty())
                return std::nullopt;
            return std::make_pair(credentials->userName, credentials->password);
        };
        auto exchange = std::make_shared<URLExchange>(request, std::move(hooks), false);
        exchange->start();
        return exchange;
    });
}
