#pragma once

#include "common/network/URLError.h"
#include "common/utility/ChannelParams.h"

#include <QJsonValue>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The base of the channels that poll the remote-management server with form POSTs (the polling
// flow's command, request and progress channels, the propagation channel and the admin channel).
// Each runs its cycles on a thread of its own; the pause between cycles is a wait that a stop
// ends at once, so a stopped channel leaves within the request it is in. Cycles are public so
// that one can be driven by hand.
class PollingChannel {
public:
    // The POST of the polling flow: URL, form body ("?" included) -> the JSON reply or nothing,
    // with the failure in `error`.
    using Poster = std::function<std::optional<QJsonValue>(const QString &url, const QString &body, URLError *error)>;

    explicit PollingChannel(const ChannelParams &params);
    virtual ~PollingChannel();
    PollingChannel(const PollingChannel &) = delete;
    PollingChannel &operator=(const PollingChannel &) = delete;

    // Starts the loop on the channel's thread; a second call does nothing.
    void start();
    // Ends the loop after the request in flight; does not wait. `join` waits for the thread
    // (returns at once on the loop's own thread).
    void setStopOperation(bool stop);
    bool stopOperation() const { return mStop; }
    void join();
    bool isRunning() const;

    // The reachability of the remote-management server (true at creation).
    void setRemoteReachability(bool reachable) { mReachable = reachable; }
    bool isRemoteReachability() const { return mReachable; }

    // One pass of the loop; the pause before the next.
    virtual std::chrono::milliseconds cycle() = 0;

    QString userName() const { return mParams.userName(); }
    QString profileName() const { return mParams.profileName(); }
    QString serverIP() const { return mParams.serverIP(); }
    QString portNo() const { return mParams.portNo(); }
    QString macId() const { return mParams.machineID(); }
    QString browserId() const { return mParams.browserID(); }
    QString machineName() const { return mParams.machineName(); }

    // Tests: the POST used (SessionHttpCall by default) and a scale for every pause.
    void setPoster(Poster poster) { mPoster = std::move(poster); }
    void setPauseScale(double scale) { mPauseScale = scale; }

    // Whether the calling thread is the loop of some channel (which must not wait for channels).
    static bool isLoopThread();

    // "https://<server>:<port>/<path>".
    static QString url(const QString &server, const QString &port, const QString &path);
    // A form value: letters, digits and "-_.*" kept, the rest percent-escaped in UTF-8.
    static QString escaped(const QString &text);
    static Poster defaultPoster();

protected:
    std::optional<QJsonValue> post(const QString &url, const QString &body, URLError *error) const;
    // Trace lines of the loop's start and end.
    virtual QString startLine() const = 0;
    virtual QString stopLine() const = 0;
    // Runs when the loop has ended, on the channel's thread.
    virtual void loopEnded() {}
    // Stops the loop and waits for it; every subclass calls it first in its destructor, since
    // the loop calls the subclass. When the channel is destroyed by its own loop (its last owner
    // let go inside a cycle) the thread is let go instead and the loop ends after that cycle
    // without touching the channel again.
    void endLoop();
    // Waits the pause (scaled); false when the channel was stopped meanwhile.
    bool pause(std::chrono::milliseconds duration);

    const ChannelParams mParams;

private:
    void run();

    Poster mPoster;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mReachable{true};
    double mPauseScale = 1.0;
    mutable std::mutex mLock;
    std::condition_variable mWake;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    // Set when the channel was destroyed on its loop's thread; the loop holds its own copy.
    std::shared_ptr<std::atomic<bool>> mGone = std::make_shared<std::atomic<bool>>(false);
};
