#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class ConnectedChannels;

// What the engine shell asks of remote-management control. Called on background threads.
class RemoteAccessControl {
public:
    virtual ~RemoteAccessControl() = default;
    // "RemoteManage": the channel of the data's profile (none when it has no session) and the data.
    virtual void invokeConnectedChannels(const std::shared_ptr<ConnectedChannels> &channel,
                                         const QVariantMap &data) = 0;
    // "StopAllChannel", one after the other.
    virtual void stopConnectedChannelForUser(const QString &user) = 0;
    virtual void stopAdminChannelForUser(const QString &user) = 0;
    // "MachineDelete".
    virtual void removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage) = 0;
};
