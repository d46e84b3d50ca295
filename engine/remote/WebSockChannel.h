#pragma once

#include "engine/remote/PollingChannel.h"
#include "engine/remote/PollingChannelOwner.h"

#include <memory>
#include <mutex>

// The command channel of one console page in the polling flow. It asks the server's
// "<account><machine><profile><browser>_websock" channel for a command without pause while the
// server is reachable (the server holds each request until it has something or times out), hands
// a new command (by sequence number) to the session and sends the answer with the next request:
// "sub" first, "websock" while an answer waits, "websockr" otherwise.
class WebSockChannel : public PollingChannel {
public:
    WebSockChannel(const ChannelParams &params, std::weak_ptr<PollingChannelOwner> owner);

    // The loop calls this object: it ends before the object does.
    ~WebSockChannel() override { endLoop(); }

    std::chrono::milliseconds cycle() override;

    QString operationType() const;
    QString channelName() const { return mChannelName; }
    QString responseString() const;

protected:
    QString startLine() const override;
    QString stopLine() const override;

private:
    friend class WebSockChannelTestAccess;
    void setQuery(const QString &answer);

    std::weak_ptr<PollingChannelOwner> mOwner;
    const QString mChannelName;
    mutable std::mutex mStateLock;
    qint64 mSequence = 0;
    QString mOperationType = QStringLiteral("sub");
    QString mHttpsMakeUrl;
    QString mResponseString = QStringLiteral("");
};
