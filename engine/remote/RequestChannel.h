#pragma once

#include "engine/remote/PollingChannel.h"
#include "engine/remote/PollingChannelOwner.h"

#include <memory>

// The request channel of one console page in the polling flow: every 5 s it asks the server's
// "<account><machine><profile><browser>_req" channel for a console item and hands a new one (by
// sequence number) to the session to apply.
class RequestChannel : public PollingChannel {
public:
    RequestChannel(const ChannelParams &params, std::weak_ptr<PollingChannelOwner> owner);

    // The loop calls this object: it ends before the object does.
    ~RequestChannel() override { endLoop(); }

    std::chrono::milliseconds cycle() override;
    qint64 sequence() const { return mSequence; }
    QString channelName() const;

protected:
    QString startLine() const override;
    QString stopLine() const override;

private:
    std::weak_ptr<PollingChannelOwner> mOwner;
    std::atomic<qint64> mSequence{0};
};
