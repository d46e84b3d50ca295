#pragma once

#include "engine/remote/PollingChannel.h"
#include "engine/remote/ServerTimeClock.h"

#include <QStringList>

#include <functional>

// The account's propagation channel of the polling flow: every 5 s it asks the server's
// "<account>_prop" channel for settings propagated from the account and applies new data (by
// sequence number) to every profile with a session of the account. It keeps its own server-time
// clock, which starts with the channel's token and ends with the channel.
class PropagationChannel : public PollingChannel {
public:
    // Applies decoded item lines of the account to the profiles.
    using Applier = std::function<void(const QString &account, const QString &text, const QStringList &profiles)>;

    explicit PropagationChannel(const ChannelParams &params);
    ~PropagationChannel() override;

    // Takes the first token (in canonical form again) and starts the clock.
    void propagationServerTime(const QString &token);
    QString serverTime() const { return mClock.getServerTime(); }
    ServerTimeClock &clock() { return mClock; }

    std::chrono::milliseconds cycle() override;
    qint64 sequence() const { return mSequence; }
    QString channelName() const;

    // The profiles whose sessions are the account's (from the registry).
    static QStringList profilesOfAccount(const QString &account);
    // Tests: what applies the data (the account's item lines by default).
    void setApplier(Applier applier) { mApplier = std::move(applier); }

protected:
    QString startLine() const override;
    QString stopLine() const override;
    void loopEnded() override;

private:
    ServerTimeClock mClock;
    std::atomic<qint64> mSequence{0};
    Applier mApplier;
};
