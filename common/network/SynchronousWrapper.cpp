#include "common/network/SynchronousWrapper.h"

#include "common/network/URLExchange.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QEventLoop>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, false);
}

} // namespace

SynchronousWrapper::SynchronousWrapper(SynchronousWrapperDelegate *delegate) : mDelegate(delegate) {}

void SynchronousWrapper::SetUserName(const QString &userName, const QString &password)
{
    mUserName = userName;
    mPassword = password;
}

QByteArray SynchronousWrapper::sendSynchronousRequest(const URLRequest &request, URLError *error)
{
    mOutputData.clear();
    mInProgress = true;
    run(request, Kind::Synchronous);
    if (error)
        *error = mError;
    mInProgress = false;
    return mOutputData;
}

void SynchronousWrapper::ConnectRequest(const URLRequest &request, URLError *error)
{
    run(request, Kind::Forwarded);
    if (error)
        *error = mError;
}

void SynchronousWrapper::run(const URLRequest &request, Kind kind)
{
    mError = URLError();
    QEventLoop loop;
    bool ended = false;
    bool authCancelled = false;
    const bool forwarded = kind == Kind::Forwarded;
    const auto stop = [&loop, &ended]() {
        ended = true;
        loop.quit();
    };

    URLExchange::Hooks hooks;
    hooks.response = [this, forwarded](const URLResponse &response) {
        if (forwarded && mDelegate)
            mDelegate->didReceiveResponse(this, response);
    };
    hooks.data = [this, forwarded](const QByteArray &data) {
        if (!forwarded)
            mOutputData.append(data);
        else if (mDelegate)
            mDelegate->didReceiveData(this, data);
    };
    hooks.finished = [this, forwarded, stop]() {
        if (forwarded && mDelegate)
            mDelegate->connectionDidFinishLoading(this);
        if (!forwarded)
            mInProgress = false;
        stop();
    };
    hooks.failed = [this, forwarded, stop, &authCancelled, &request](const URLError &failure) {
        URLError error = failure;
        if (authCancelled)
            error = URLError(
                QString::fromLatin1(URLError::kAuthDomain), URLError::kAuthCancelledCode,
                QStringLiteral("The proxy refused the credentials"),
                {{QStringLiteral("challenge"),
                  QStringLiteral("proxy for %1").arg(request.URL().toString(QUrl::RemoveUserInfo))}});
        if (!forwarded)
            mInProgress = false;
        trace(QStringLiteral("\nConnection failed on retry \n"));
        mError = error;
        if (forwarded && mDelegate)
            mDelegate->didFailWithError(this, error);
        stop();
    };
    hooks.proxyChallenge =
        [this, &authCancelled](int previousFailures) -> std::optional<std::pair<QString, QString>> {
        if (mUserName.isNull() || mPassword.isNull()) {
            trace(QStringLiteral("Proxy credentials could not create solve this protection space"));
            authCancelled = true;
            return std::nullopt;
        }
        if (previousFailures >= 3) {
            authCancelled = true;
            return std::nullopt;
        }
        return std::make_pair(mUserName, mPassword);
    };
    const QString address = request.URL().toString(QUrl::RemoveUserInfo);
    hooks.identityUnavailable = [address]() {
        trace(
            QStringLiteral("Authentication challenge in synchronouswrapper cancelled for: %1").arg(address));
    };

    URLExchange exchange(request, std::move(hooks));
    exchange.start();
    if (!ended)
        loop.exec();
}
