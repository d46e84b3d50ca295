#include "engine/remote/ServerTimeClock.h"

#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/urlEncode.h"

#include <QJsonDocument>
#include <QJsonObject>

ServerTimeClock::ServerTimeClock(Identity identity, bool webSocketFlow)
    : mIdentity(std::move(identity)), mWebSocketFlow(webSocketFlow)
{
}

ServerTimeClock::~ServerTimeClock()
{
    invalidateTimer();
}

void ServerTimeClock::start(const QString &token)
{
    invalidateTimer();
    setTime(urlEncode::decrtyptServerTime(token).toLongLong());
    std::lock_guard lock(mLock);
    mStop = false;
    mThread = std::thread([this] { run(); });
}

void ServerTimeClock::run()
{
    std::unique_lock lock(mLock);
    while (!mStop) {
        if (mWake.wait_for(lock, mTickInterval, [this] { return mStop; }))
            break;
        lock.unlock();
        tick();
        lock.lock();
    }
}

void ServerTimeClock::invalidateTimer()
{
    std::thread thread;
    {
        std::lock_guard lock(mLock);
        mStop = true;
        thread = std::move(mThread);
    }
    mWake.notify_all();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    else if (thread.joinable())
        thread.detach();
}

QString ServerTimeClock::getServerTime() const
{
    std::lock_guard lock(mLock);
    return mServerTime;
}

void ServerTimeClock::tick()
{
    std::lock_guard lock(mLock);
    mSeconds += 10;
    mServerTime = urlEncode::encryptServerTime(mSeconds);
}

void ServerTimeClock::setTime(qint64 seconds)
{
    std::lock_guard lock(mLock);
    mSeconds = seconds;
    mServerTime = urlEncode::encryptServerTime(seconds);
}

void ServerTimeClock::failed(const QString &reason)
{
    remoteTrace(reason);
    std::this_thread::sleep_for(mFailurePause);
}

bool ServerTimeClock::resetServerTime()
{
    const QString who = QStringLiteral("User: %1 Profile: %2").arg(mIdentity.account, mIdentity.profile);
    if (mWebSocketFlow) {
        std::lock_guard lock(mLock);
        const QDateTime now = QDateTime::currentDateTime();
        if (mLastRenewal.isValid() && mLastRenewal.secsTo(now) <= 120) {
            const QString line = QStringLiteral("ResetServer timecalled in  less than 120 seconds found for user %1 profile %2\n")
                                     .arg(mIdentity.account, mIdentity.profile);
            remoteTrace(line);
            ZPLogger::logDaemonTrace(line);
            return false;
        }
        remoteTrace(QStringLiteral("ResetServer timecalled for more than 120 seconds"));
        mLastRenewal = now;
    }
    try {
        if (!DomainResponseHandler::isValidResponse()) {
            ZPLogger::logDaemonTrace(QStringLiteral("Proxy Failure:reset ST failed for Connected channel"));
            failed(QStringLiteral(
                       "Reset Server time called due to user Auth failed. RemoteLogin User: %1 Profile: %2")
                       .arg(mIdentity.account, mIdentity.profile));
            return false;
        }
        int errorCode = 0;
        const std::optional<QByteArray> data =
            RemoteLoginToken::request(mIdentity.account, mIdentity.scrambledPassword, &errorCode);
        if (errorCode != 0)
            remoteTrace(QStringLiteral("Error occurred while trying to reset ST after auth failed error : %1 %2")
                            .arg(errorCode)
                            .arg(who));
        remoteTrace(QStringLiteral(
                        "Reset Server time called due to user Auth failed. RemoteLogin User: %1 Profile: %2")
                        .arg(mIdentity.account, mIdentity.profile));
        if (!data || data->isEmpty()) {
            failed(QStringLiteral("Reset Server time: no reply ") + who);
            return false;
        }
        QJsonParseError parse;
        const QJsonObject reply = QJsonDocument::fromJson(*data, &parse).object();
        const QString token = reply.value(QStringLiteral("token")).toString();
        if (!token.isEmpty()) {
            bool ok = false;
            const qint64 seconds = urlEncode::decrtyptServerTime(
                                       urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong()))
                                       .toLongLong(&ok);
            if (ok && seconds > 0) {
                // The reply in the channel encoding, as the remote trace keeps replies.
                remoteTrace(QStringLiteral("Token recieved %1 User: %2 Profile: %3")
                                .arg(urlEncode::encodePerRequirement(QString::fromUtf8(*data)),
                                     mIdentity.account, mIdentity.profile));
                setTime(seconds);
                return true;
            }
        }
        if (parse.error != QJsonParseError::NoError)
            remoteTrace(QStringLiteral("Error occurred while trying to reset ST after auth failed ENCODE ERROR : %1 %2")
                            .arg(parse.errorString(), who));
        failed(QStringLiteral("Reset Server time: no token in the reply ") + who);
        return false;
    } catch (const std::exception &e) {
        failed(QStringLiteral("Resetting server time: %1 User: %2 Profile: %3")
                   .arg(QString::fromUtf8(e.what()), mIdentity.account, mIdentity.profile));
        return false;
    }
}
