#include "engine/shell/ZazivurAvevezController.h"

#include "engine/driver/DriverState.h"

#include "engine/database/DataBaseController.h"
#include "engine/foundation/ArchiveCleanupDBRecreateController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/NotificationCenter.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/shell/LocalMessageConnection.h"
#include "engine/shell/ReportSupport.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/account/ZPUtility.h"

#include <QLocale>

#include <atomic>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

} // namespace

ZazivurAvevezController::ZazivurAvevezController(QObject *parent)
    : QObject(parent), d(std::make_unique<PrivateState>()), mDriverState(std::make_shared<DriverState>())
{
    // A new engine's runs read their files (an earlier one's stop in the same process ended that).
    QuarvelCoreOperationProcessLib::resumeReadsAfterEngineStop();
    setTempPeriodicCleanupFilePath(QStringLiteral(""));
}

ZazivurAvevezController::~ZazivurAvevezController()
{
    // Ticks call into parts that go with (or before) the controller: none may run while it ends.
    stopTimers();
    ZazivurAvevezController *self = this;
    sSharedController.compare_exchange_strong(self, nullptr);
    // The account files' lookup of profiles reads this controller's record of sign-ins.
    ProfileAccountFiles::installProfileLookup(nullptr);
    removePortFile();
    // The coordinator only borrows the controller.
    QuarvelCoreOperationsCoordinator *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    if (const auto daemon = coordinator->daemonController(); daemon.get() == static_cast<DaemonOperationServices *>(this))
        coordinator->setDaemonController(nullptr);
}

void ZazivurAvevezController::setSharedObj()
{
    sSharedController.store(this);
}

void ZazivurAvevezController::installRegistryHooks()
{
    UserDS *registry = UserDS::userDsObject();
    registry->setDatabaseControllerFactory(
        [registry](const QString &user, const QString &profile, bool isDedupUser) {
            DataBaseController::AccountServices services;
            services.homeFolder = SystemLocations::homeDirectoryForProfile(profile);
            services.typeOfUser = [registry, user] { return registry->typeOfUser(user); };
            services.currentMPCName = [registry, user, profile] { return registry->currentMPCNameForUser(user, profile); };
            auto controller = std::make_shared<DataBaseController>(user, profile, services);
            if (!controller->initializeMainDataBase(isDedupUser))
                trace(QStringLiteral("Could not open the backup-state database of user %1 profile %2")
                          .arg(user, profile));
            return controller;
        });
    registry->setNotificationPoster([](const QString &name, const QVariantMap &userInfo) {
        NotificationCenter::defaultCenter().postNotification(name, nullptr, userInfo);
    });
}

void ZazivurAvevezController::setArchiveCleanupDBRecreateControllerFactory(
    ArchiveCleanupDBRecreateControllerFactory factory)
{
    d->archiveCleanupFactory.set(std::move(factory));
}

// ---- Senders ----

void ZazivurAvevezController::writeFrame(const QList<std::shared_ptr<LocalMessageSocket>> &targets,
                                         const QVariantMap &data, long tag)
{
    if (targets.isEmpty())
        return;
    const QByteArray frame = UserDS::frameForMessage(data);
    for (const auto &socket : targets)
        socket->writeData(frame, tag);
}

void ZazivurAvevezController::sendDataTagToProfile(const QVariantMap &data, long tag, const QString &profile)
{
    UserDS::userDsObject()->sendDataTagToProfile(data, tag, profile);
}

void ZazivurAvevezController::sendDataTagToProfileForUser(const QVariantMap &data, long tag,
                                                          const QString &profile, const QString &user)
{
    UserDS::userDsObject()->sendDataTagToProfileForUser(data, tag, profile, user);
}

void ZazivurAvevezController::sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag,
                                                                      const QString &profile,
                                                                      const QString &user)
{
    UserDS *registry = UserDS::userDsObject();
    if (profile.isNull()) {
        registry->sendDataTagToProfileForUser(data, tag, QString(), user);
        return;
    }
    if (registry->userLoggedInProfile(profile) != user)
        return;
    if (const auto socket = registry->socketOnProfile(profile))
        writeFrame({socket}, data, tag);
}

// ---- Small queries ----

QString ZazivurAvevezController::getConsoleUserName() const
{
    const QString console = ZPUtility::currentConsoleUserName();
    if (!console.isEmpty() && !SystemLocations::homeDirectoryForProfile(console).isEmpty())
        return console;
    return ZPUtility::lastConsoleUserName();
}

QString ZazivurAvevezController::scheduleTimeString(const QDateTime &scheduleTime) const
{
    return scheduleTimeString(scheduleTime, ZPUtility::is24HourTimeFormatEnabled());
}

QString ZazivurAvevezController::scheduleTimeString(const QDateTime &scheduleTime, bool use24Hour)
{
    // A fixed format, its digits and its "AM"/"PM" too: only the choice of clock is the user's.
    return QLocale::c().toString(scheduleTime, use24Hour ? QStringLiteral("MM/dd/yyyy HH:mm")
                                                         : QStringLiteral("MM/dd/yyyy hh:mm AP"));
}

QString ZazivurAvevezController::nextScheduledItemText(const QString &profile) const
{
    if (profile.isEmpty())
        return {};
    QList<ReportSupport::ScheduledJob> jobs;
    // The schedule list is the profile's own file.
    runWithProfileUserRights(profile, [&] {
        jobs = ReportSupport::scheduledJobs(QuarvelScheduleFile::pathForProfile(profile));
        return true;
    });
    const auto next = ReportSupport::nextScheduledItem(jobs, QDateTime::currentDateTime());
    return next ? scheduleTimeString(next->scheduleTime) : QString();
}
