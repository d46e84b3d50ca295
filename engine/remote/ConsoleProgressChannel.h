#pragma once

#include "engine/operations/ProgressChannel.h"
#include "engine/remote/PollingChannel.h"

#include <functional>
#include <memory>
#include <mutex>

class PollingChannelOwner;

// The progress channel of one console page in the polling flow: every 5 s it polls the server's
// "<account><machine><profile><browser>_progress" channel for a backup start ({"backupsetname"}
// in an "item") and sends the oldest waiting progress item, one per pass. The path of the next
// poll is "push" after a pass that sent an item, "sub" otherwise.
class ConsoleProgressChannel : public ProgressChannel, public PollingChannel {
public:
    // Starts the named set's backup (the session's console start).
    using Starter = std::function<void(const QString &backupSetName)>;

    ConsoleProgressChannel(const ChannelParams &params, std::weak_ptr<PollingChannelOwner> owner, Starter starter);

    // The loop calls this object: it ends before the object does.
    ~ConsoleProgressChannel() override { endLoop(); }

    std::chrono::milliseconds cycle() override;
    qint64 sequence() const { return mSequence; }
    QString operationType() const;
    QString channelName() const { return mChannelName; }
    // The set named by the last start command (cleared by an acknowledgement).
    QString backUpSetName() const;
    // A start command's text: its first "item" element's "backupsetname"; empty XML starts the
    // stored set again.
    void parseData(const QString &text);

protected:
    QString startLine() const override;
    QString stopLine() const override;

private:
    std::weak_ptr<PollingChannelOwner> mOwner;
    Starter mStarter;
    const QString mChannelName;
    mutable std::mutex mStateLock;
    qint64 mSequence = 0;
    QString mOperationType = QStringLiteral("sub");
    QString mBackUpSetName;
};
