#include "engine/shell/CleanupShellServices.h"

#include "engine/cleanup/CleanupDatabaseRebuild.h"
#include "engine/cleanup/CleanupParts.h"
#include "engine/foundation/UserDS.h"
#include "engine/shell/EngineHousekeeping.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QMetaObject>
#include <QPointer>

void installCleanup(ZazivurAvevezController &controller)
{
    PeriodicCleanup::Services services;
    services.profiles = [&controller] {
        const auto profiles = controller.homeDirProfile();
        QStringList names;
        for (auto it = profiles.cbegin(); it != profiles.cend(); ++it)
            if (!names.contains(it.value()))
                names.append(it.value());
        return names;
    };
    services.cleanupLogFiles = [] { EngineHousekeeping::cleanupLogFiles(); };
    const auto periodic = installCleanupParts(*UserDS::userDsObject(), services);
    ZazivurAvevezController::TimerCallbacks callbacks = controller.timerCallbacks();
    callbacks.performPeriodicCleanupOperation = [periodic] { periodic->performPeriodicCleanupOperation(); };
    controller.setTimerCallbacks(callbacks);

    controller.setArchiveCleanupDBRecreateControllerFactory([](const QVariantMap &details,
                                                               ZazivurAvevezController *delegate) {
        const QString profile = details.value(QStringLiteral("ProfileName")).toString();
        const QString user = details.value(QStringLiteral("UserName")).toString();
        QPointer<ZazivurAvevezController> target(delegate);
        return std::make_shared<CleanupDatabaseRebuild>(details, [target, profile, user](bool success) {
            // The answer leaves from the main thread, as every message of the link does.
            QMetaObject::invokeMethod(
                target.data(),
                [target, profile, user, success] {
                    if (!target)
                        return;
                    target->sendTCPToClientSpecifiedProfileWithData(
                        {{QStringLiteral("type"), QStringLiteral("ArchiveCleanupDBRecreationComplete")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("isSuccessFull"), success}}}},
                        100, profile, user);
                    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                        QStringLiteral("ArchiveCleanupDBRecreationComplete"), true);
                    UserDS::userDsObject()->RemoveArchiveCleanupDBRecreateControllerForProfile(profile, user);
                },
                Qt::QueuedConnection);
        });
    });
}
