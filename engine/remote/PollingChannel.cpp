#include "engine/remote/PollingChannel.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SessionHttpCall.h"

PollingChannel::PollingChannel(const ChannelParams &params) : mParams(params), mPoster(defaultPoster()) {}

PollingChannel::~PollingChannel()
{
    endLoop();
}

PollingChannel::Poster PollingChannel::defaultPoster()
{
    return [](const QString &url, const QString &body, URLError *error) {
        return SessionHttpCall::httpsCall(url, body, error);
    };
}

QString PollingChannel::url(const QString &server, const QString &port, const QString &path)
{
    return QStringLiteral("https://%1:%2/%3").arg(server, port, path);
}

QString PollingChannel::escaped(const QString &text)
{
    return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text);
}

void PollingChannel::start()
{
    std::lock_guard lock(mLock);
    if (mThread.joinable() || mStop)
        return;
    mRunning = true;
    mThread = std::thread([this] { run(); });
}

void PollingChannel::setStopOperation(bool stop)
{
    {
        std::lock_guard lock(mLock);
        mStop = stop;
    }
    mWake.notify_all();
}

void PollingChannel::join()
{
    std::thread thread;
    {
        std::lock_guard lock(mLock);
        if (mThread.get_id() == std::this_thread::get_id())
            return;
        thread = std::move(mThread);
    }
    if (thread.joinable())
        thread.join();
}

void PollingChannel::endLoop()
{
    setStopOperation(true);
    std::thread thread;
    {
        std::lock_guard lock(mLock);
        if (mThread.joinable() && mThread.get_id() == std::this_thread::get_id()) {
            // A loop cannot wait for itself.
            *mGone = true;
            mThread.detach();
            return;
        }
        thread = std::move(mThread);
    }
    if (thread.joinable())
        thread.join();
}

bool PollingChannel::isRunning() const
{
    return mRunning;
}

std::optional<QJsonValue> PollingChannel::post(const QString &url, const QString &body, URLError *error) const
{
    return mPoster(url, body, error);
}

bool PollingChannel::pause(std::chrono::milliseconds duration)
{
    const auto scaled = std::chrono::milliseconds(qint64(double(duration.count()) * mPauseScale));
    std::unique_lock lock(mLock);
    mWake.wait_for(lock, scaled, [this] { return mStop.load(); });
    return !mStop;
}

namespace {
thread_local bool tLoopThread = false;
} // namespace

bool PollingChannel::isLoopThread()
{
    return tLoopThread;
}

void PollingChannel::run()
{
    tLoopThread = true;
    // The loop's own hold: a cycle may destroy the channel.
    const auto gone = mGone;
    remoteTrace(startLine());
    while (!mStop) {
        const auto wait = cycle();
        if (*gone)
            return;
        if (mStop || !pause(wait))
            break;
    }
    remoteTrace(stopLine());
    loopEnded();
    mRunning = false;
}
