#include "common/network/URLConnection.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/PrivateRunLoop.h"
#include "common/network/ProxyController.h"
#include "common/network/URLExchange.h"
#include "common/network/URLLoader.h"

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

URLConnection::URLConnection(const std::optional<URLRequest> &request, Flavour flavour) : mFlavour(flavour)
{
    if (request)
        mRetryRequest = *request;
    else
        mRetryCount = 4;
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
    if (mFlavour == Flavour::ProxySupport && mUserName.isNull() && mPassword.isNull())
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
    return outcome(response, error);
}

std::optional<QByteArray> URLConnection::outcome(URLResponse *response, URLError *error) const
{
    if (mFlavour == Flavour::Standard) {
        if (mResponse) {
            if (response)
                *response = *mResponse;
            return mResponseData;
        }
        if (mError && error)
            *error = *mError;
        return std::nullopt;
    }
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
        if (mUserName.isNull() || mPassword.isNull()) {
            trace(QStringLiteral("Proxy credentials could not create solve this protection space"));
            return std::nullopt;
        }
        if (previousFailures >= 3)
            return std::nullopt;
        return std::make_pair(mUserName, mPassword);
    };
    const bool offerIdentity = mFlavour == Flavour::Standard;
    if (offerIdentity) {
        hooks.identityUnavailable = []() {
            trace(QStringLiteral("Authentication challenge in urlconnection cancelled"));
        };
    }
    send.attempts.push_back(std::make_unique<URLExchange>(request, std::move(hooks), offerIdentity));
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
        // The proxy-support flavour gives a body only with a 200 answer.
        const bool dropBody = mFlavour == Flavour::ProxySupport || mRetryCount < 2;
        if (notOk && dropBody && mResponseData && mResponseValue) {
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

void URLConnection::sendAsynchronousRequest(const URLRequest &request, Completion handler)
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
