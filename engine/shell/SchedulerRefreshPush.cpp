#include "engine/shell/SchedulerRefreshPush.h"

#include "engine/shell/ZazivurAvevezController.h"

#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/remote/RemoteAccessControl.h"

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
