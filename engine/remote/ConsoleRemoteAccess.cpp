#include "engine/remote/ConsoleRemoteAccess.h"

#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsoleComputerDeletion.h"
#include "engine/remote/ConsoleLocalChanges.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/remote/RemoteTrace.h"

void ConsoleRemoteAccess::invokeConnectedChannels(const std::shared_ptr<ConnectedChannels> &channel,
                                                  const QVariantMap &data)
{
    ConsoleLocalChanges::invokeConnectedChannels(std::dynamic_pointer_cast<ConsoleSession>(channel), data);
}

void ConsoleRemoteAccess::stopConnectedChannelForUser(const QString &user)
{
    if (user.isEmpty())
        return;
    for (const QString &profile : ConsoleComputerDeletion::endSessionsForUser(user))
        remoteTrace(QStringLiteral("Machine adopted :stopping and removing connected channel for User:%1 in Profile:%2 ")
                        .arg(user, profile));
    // With the account's sessions gone, its propagation channel is the last user of it.
    PropagationChannels::instance().stopForUser(user);
}

void ConsoleRemoteAccess::stopAdminChannelForUser(const QString &user)
{
    if (user.isEmpty())
        return;
    if (RemoteChannelsControl::instance().stopAdminChannelForUser(user))
        remoteTrace(
            QStringLiteral("Machine adopted :stopping and removing Admin channel for User:%1 ").arg(user));
}

void ConsoleRemoteAccess::removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage,
                                                       const std::optional<QStringList> &onlyProfiles)
{
    // The removal waits for the account's work to stop: never on the caller's thread.
    if (!ConsoleComputerDeletion::removeAllSettingFilesForUserInBackground(user, shouldSendLogoutMessage, onlyProfiles))
        remoteTrace(QStringLiteral("Computer deleted from the account of user %1: no engine services to remove its settings")
                        .arg(user));
}
