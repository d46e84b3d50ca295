#pragma once

#include "engine/remote/ConsoleItemQueue.h"
#include "engine/remote/OwnedThreads.h"
#include "engine/remote/PollingChannel.h"
#include "engine/remote/PollingChannelOwner.h"
#include "engine/remote/RepeatingTimerThread.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ConsolePollingStatus;
class PollingFlowSession;
class ConsoleProgressChannel;
class ProgressChannel;

// The polling flow of one console session: the computer's registration ("cdpush"), the browser
// monitor that polls the account's "<account>_browser" channel every 10 s, opens the command,
// request and progress channels of each fresh console page viewing this computer and profile,
// stops those of pages gone quiet (300 s without a sign) and keeps the alive pings going (every
// 25 s) while a page is open; and the drain of the session's items to their server channels.
class ConsolePollingFlow : public PollingChannelOwner, public std::enable_shared_from_this<ConsolePollingFlow> {
public:
    static std::shared_ptr<ConsolePollingFlow> create(std::weak_ptr<PollingFlowSession> session);
    ~ConsolePollingFlow() override;

    // Starts the monitor, registers (unless disabled) and queues the profile's items.
    void startRemoteAccess();
    // Ends the monitor, the pings and every page's channels.
    void stop();
    // The computer's registration; false when the request failed.
    bool registerMac();
    // The same registration ("cdpush") for any session, through the given POST; the machine's
    // entry in the profile's list of deleted machines goes in every case.
    static bool registerMac(PollingFlowSession &session, const PollingChannel::Poster &poster);
    // The trace of a failed push of a configuration item (settings, schedules, a set, the cleanup
    // settings); empty for another kind, whose failures get the transport's own line.
    static std::function<void(int)> pushFailure(const QString &type, const QString &account,
                                                const QString &profile);
    // Sends the queued items to their channels; items without one are dropped.
    void drain(ConsoleItemQueue &queue);
    // Stops the alive pings and every page's channels (the session was switched off).
    void removeAllBrowsers();

    // One pass of the browser monitor; the pause before the next.
    std::chrono::milliseconds monitorCycle();
    // The browser entries of one poll ({"bid", "time", "stage"}) against the server's seconds.
    // `recordRemovals`: a page gone quiet is removed with its own record ("cbpush").
    void setMachineList(const QVariantList &browsers, qint64 serverSeconds, bool recordRemovals = true);
    // The list form of a poll's reply: "###"-separated pieces, each an encoded XML "item" with
    // "browserid", "time" and "stage"; pages gone quiet are cleared together ("clear").
    void setMachineListFromPieces(const QString &text, qint64 serverSeconds);
    bool isAliveRunning() const { return mAlive.isValid(); }
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const;

    // PollingChannelOwner
    QString pollingServerTime() const override;
    void parsePolledData(const QString &text) override;
    QString parsePolledCommand(const QString &text) override;

    // Tests: the POST, the pause scale of the channels it opens, and the alive period (25 s).
    void setPoster(PollingChannel::Poster poster) { mPoster = std::move(poster); }
    void setAlivePeriod(std::chrono::milliseconds period) { mAlivePeriod = period; }

    // Whether a page's last sign of life is recent (under 300 s), stale (300 s or more) or
    // neither (a zero time on either side).
    enum class Freshness { Fresh, Stale, Unknown };
    static Freshness freshness(qint64 browserTime, qint64 serverSeconds);

private:
    friend class ConsolePollingFlowTestAccess;
    // The scale of every pause of the flows made from now on (monitor, channels, pings).
    static std::atomic<double> &sPauseScale;

    class Monitor;
    explicit ConsolePollingFlow(std::weak_ptr<PollingFlowSession> session);
    void startOperationChannels(const QString &browserId);
    // The session's status requests through this flow's POST.
    std::unique_ptr<ConsolePollingStatus> pollingStatus(const PollingFlowSession &session) const;
    // The final "stop" items of both progress kinds for the browser's page.
    void pushFinalStops(const PollingFlowSession &session, const QString &browserId) const;
    void stopChannelsOf(const QString &browserId);
    void joinReleases();
    void removeInactiveBrowsers(const QVariantList &entries);
    void startMachineChannels();
    void writeActiveTimeInServer();
    void askForPropagationChannel(const QString &browserId);
    std::optional<QJsonValue> post(const QString &path, const QString &body, URLError *error) const;

    std::weak_ptr<PollingFlowSession> mSession;
    PollingChannel::Poster mPoster;
    std::unique_ptr<Monitor> mMonitor;
    RepeatingTimerThread mAlive;
    std::chrono::milliseconds mAlivePeriod{25000};
    mutable std::mutex mLock;
    QStringList mConnected;
    QMap<QString, QList<std::shared_ptr<PollingChannel>>> mChannels;
    qint64 mAuthFailures = 0;
    // Threads letting stopped channels go (their loops may be inside a request); all of them
    // joined at the flow's stop.
    OwnedThreads mReleases;
};
