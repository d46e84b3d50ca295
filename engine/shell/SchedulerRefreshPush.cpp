#include "shell/SchedulerRefreshPush.h"

#include "shell/ZazivurAvevezController.h"

#include "foundation/UserDS.h"
#include "logging/ZPBackupProgressLogger.h"
#include "remote/RemoteAccessControl.h"

#include <QThreadPool>

void SchedulerRefreshPush::send(ZazivurAvevezController &controller, const QVariantMap &record)
{
    const auto remote = controller.messageHandlers().remote;
    if (!remote) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("No console channels: the scheduler change is not pushed"), true);
        return;
    }
    QThreadPool::globalInstance()->start([remote, record] {
        const QString profile = record.value(QStringLiteral("Profile")).toString();
        remote->invokeConnectedChannels(UserDS::userDsObject()->connChannelForProfile(profile), record);
    });
}
