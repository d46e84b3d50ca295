#include "remote/ConsoleRemoteAccess.h"

#include "remote/ConsoleLocalChanges.h"
#include "remote/ConsoleSession.h"
#include "remote/RemoteTrace.h"

void ConsoleRemoteAccess::invokeConnectedChannels(const std::shared_ptr<ConnectedChannels> &channel,
                                                  const QVariantMap &data)
{
    ConsoleLocalChanges::invokeConnectedChannels(std::dynamic_pointer_cast<ConsoleSession>(channel), data);
}

void ConsoleRemoteAccess::stopConnectedChannelForUser(const QString &user)
{
    remoteTrace(QStringLiteral("Stop of the console channels of user %1 not served").arg(user));
}

void ConsoleRemoteAccess::stopAdminChannelForUser(const QString &user)
{
    remoteTrace(QStringLiteral("Stop of the admin channel of user %1 not served").arg(user));
}

void ConsoleRemoteAccess::removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage)
{
    (void)shouldSendLogoutMessage;
    remoteTrace(QStringLiteral("Removal of the setting files of user %1 not served").arg(user));
}
