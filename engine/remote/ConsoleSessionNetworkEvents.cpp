#include "engine/remote/ConsoleSessionNetworkEvents.h"

#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsolePollingStatus.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionResets.h"
#include "engine/remote/RemoteConnectionFormat.h"

#include <QThreadPool>

namespace {

void react(const std::shared_ptr<ConsoleSession> &session, ConsoleSession::NetworkReaction reaction)
{
    switch (reaction) {
    case ConsoleSession::NetworkReaction::None:
        return;
    case ConsoleSession::NetworkReaction::Restart:
        ConsoleSessionResets::restartRemoteManageAfterNetworkRechability(session->userName(), session->profileName());
        return;
    case ConsoleSession::NetworkReaction::SendStatus:
        if (!session->isPollingFlow()) {
            session->updateLastBackupStatusInDashboard();
            return;
        }
        if (session->stopOperation())
            return;
        // A blocking request: never on the notifying thread.
        QThreadPool::globalInstance()->start([session] {
            ConsolePollingStatus({session->userName(), session->profileName(), session->macID(), session->serverIP(),
                                  session->serverPort(), session->serverTime()})
                .updateLastBackupStatusToServer();
        });
        return;
    }
}

template <typename Ask>
void forEverySession(Ask ask)
{
    for (const auto &channel : UserDS::userDsObject()->allConnectedChannels())
        if (const auto session = std::dynamic_pointer_cast<ConsoleSession>(channel))
            react(session, ask(*session));
}

} // namespace

void ConsoleSessionNetworkEvents::networkReachability(const QVariantMap &info)
{
    forEverySession([&](ConsoleSession &session) { return session.networkReachability(info); });
}

void ConsoleSessionNetworkEvents::machineSleepWake(bool awake)
{
    forEverySession([&](ConsoleSession &session) { return session.machineSleepWake(awake); });
}
