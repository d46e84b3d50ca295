#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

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
    // "MachineDelete" (a peer's: only on the given profiles), or the engine told the computer was
    // deleted (every profile that uses the account: no list).
    virtual void removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage,
                                              const std::optional<QStringList> &onlyProfiles) = 0;
};
