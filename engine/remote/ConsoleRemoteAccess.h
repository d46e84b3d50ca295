#pragma once

#include "engine/remote/RemoteAccessControl.h"

// The engine shell's way into remote-management control: the clients' "RemoteManage" changes go
// to the profile's console session (`ConsoleLocalChanges`); a computer deleted from the account goes
// to `ConsoleComputerDeletion`; the channel stops end the account's sessions, propagation channel
// and its place in its parent's admin channel.
class ConsoleRemoteAccess : public RemoteAccessControl {
public:
    void invokeConnectedChannels(const std::shared_ptr<ConnectedChannels> &channel, const QVariantMap &data) override;
    void stopConnectedChannelForUser(const QString &user) override;
    void stopAdminChannelForUser(const QString &user) override;
    void removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage,
                                      const std::optional<QStringList> &onlyProfiles) override;
};
