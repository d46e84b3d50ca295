#pragma once

#include <QList>
#include <QString>

#include <memory>

class ProgressChannel;
class WebSocketChannel;

// The remote-management channel of one profile: its session with the web console, over a web
// socket or, in the older flow, by polling over HTTPS.
class ConnectedChannels {
public:
    virtual ~ConnectedChannels() = default;
    // Tells the channel's session to stop; does not wait.
    virtual void setStopOperation(bool stop) = 0;

    // The older polling flow in place of the web socket.
    virtual bool shouldFollowPollingFlow() const { return false; }
    virtual std::shared_ptr<WebSocketChannel> webSocketChannel() const { return nullptr; }
    // The progress channels of the polling flow's operations.
    virtual QList<std::shared_ptr<ProgressChannel>> progressChannels() const { return {}; }
    // The server-time token last received, the console server's address and the machine
    // identifier used in channel names.
    virtual QString serverTime() const { return {}; }
    virtual QString serverIP() const { return {}; }
    virtual QString macID() const { return {}; }
    // The account whose session this is.
    virtual QString userName() const { return {}; }
    // Sends the profile's current settings, schedules, backup sets and cleanup settings to the
    // console's store again (after propagated changes were applied).
    virtual void initializePersistence() {}
    // A backup set's sizes (online or local) are known: queued and sent to the console's store
    // (`updateStore`) and told to the console's pages.
    virtual void backupSetSizesKnown(bool online, bool updateStore)
    {
        (void)online;
        (void)updateStore;
    }
    // Records the account's backup status on the console.
    virtual void updateBackupStatusInDashboard(const QString &status, bool inProgress, bool isLastActivity)
    {
        (void)status;
        (void)inProgress;
        (void)isLastActivity;
    }
};
