#include "engine/shell/PerAccountRequestHandler.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/QVSizeCalculator.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/ArchiveCleanupController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileCopies.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/BackupSetSizeTrigger.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/ProfileFileWriter.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr long kClientTag = 100;

void daemonTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

QString text(const QVariantMap &data, const char *key)
{
    return data.value(QString::fromLatin1(key)).toString();
}

QString formatted(const QString &key, const QVariantList &arguments)
{
    const QString value = ZPLocalizedString(key);
    if (value.isEmpty() || value == key)
        return {};
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(value, arguments));
}

} // namespace

PerAccountRequestHandler::PerAccountRequestHandler(ZazivurAvevezController &controller)
    : mController(controller), mQueue(std::make_unique<SerialQueue>(QStringLiteral("per-account requests"))),
      mSchedules([&controller] {
          if (const auto scheduler = controller.schedulerController())
              return scheduler->profiles();
          return controller.homeDirProfile().keys();
      })
{
}

PerAccountRequestHandler::~PerAccountRequestHandler()
{
    waitForQueuedWork();
}

void PerAccountRequestHandler::waitForQueuedWork()
{
    mQueue->sync([] {});
}

void PerAccountRequestHandler::stopAllOperationsForUser(const QString &user, const QString &profile)
{
    UserDS *registry = UserDS::userDsObject();
    const QString online = QStringLiteral("Online");
    if (registry->isDedupServerForUserName(user)) {
        const auto enumeration = registry->getEnumerationControllerForProfile(profile, user, online);
        if (enumeration && enumeration->userName() == user) {
            registry->RemoveTimerDataForProfile(profile);
            enumeration->stopEnumeration();
            registry->removeEnumerationControllerForProfile(profile, online);
        }
    }
    // The account's continuous-protection watch on this profile ends with its operations.
    const auto cdp = mController.vornCDPBackupController();
    if (cdp && cdp->watchedUserName() == user && cdp->watchedProfileName() == profile)
        cdp->stopCDPController();
    if (const auto scheduler = mController.schedulerController())
        scheduler->removeAllSchJobFromAllProfileForAUserFromPlist(user, profile);
    else
        daemonTrace(QStringLiteral("No scheduler: the schedules of %1 on %2 stay").arg(user, profile));
    stopAllCoreOperationsForUser(mController, user, profile);
}

void PerAccountRequestHandler::deleteScheduleJobsForUser(const QString &user, const QString &profile) const
{
    mSchedules.deleteScheduleJobsForUser(user, profile);
}

void PerAccountRequestHandler::updateLoginDetailsForUser(const QString &user, const QString &profile,
                                                         const QString &address)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty() || !isOnePathComponent(user))
        return;
    const QStringList paths{ZPUtility::pathForApplicationFile(profile),
                            formatted(QStringLiteral("LoginDetailsFilePath"), {home, user}),
                            ProfileAccountFiles::path(QStringLiteral("UserInfoPath"), profile, user)};
    QList<QVariantMap> files;
    QList<bool> present;
    for (int i = 0; i < paths.size(); ++i) {
        bool found = false;
        // All three are the profile's own files.
        files.append(ProfileFiles::readDictionary(paths.at(i), profile, &found));
        present.append(found);
    }
    if (text(files.at(0), "QuarvelUsername") != user)
        return;
    QString key;
    QString line;
    if (files.at(0).contains(QStringLiteral("parent_remote_manage_server_https"))) {
        key = QStringLiteral("parent_remote_manage_server_https");
        line = QStringLiteral("Updating Parent Remote Manage Ip for User = %1 Profile = %2\n");
    } else if (files.at(0).contains(QStringLiteral("remote_manage_server_https"))) {
        key = QStringLiteral("remote_manage_server_https");
        line = QStringLiteral("Updating Remote Manage Ip (Admin account acse)for User = %1 Profile = %2\n");
    } else {
        return;
    }
    bool same = true;
    for (const QVariantMap &file : files)
        same = same && file.value(key).toString() == address;
    if (same)
        return;
    ZPBackupProgressLogger::progressLogger()->logRemoteTrace(line.arg(user, profile), true);
    for (int i = 0; i < paths.size(); ++i) {
        if (!present.at(i))
            continue;
        QVariantMap file = files.at(i);
        file.insert(key, address);
        const QString path = paths.at(i);
        if (!ProfileFileWriter::write(profile, path, PropertyList::toData(file)))
            daemonTrace(QStringLiteral("Could not write %1 as the user of profile %2").arg(path, profile));
    }
}

void PerAccountRequestHandler::CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin(const QString &user)
{
    // The flag files are the account's own, in its machine-wide folder; they tell the background
    // size calculators which account to size. A calculator that is busy keeps its pass.
    const auto trigger = BackupSetSizeTrigger::installed();
    for (const bool local : {false, true}) {
        if (trigger && trigger->calculator(local).isBackupSetSizeCalculationGoingOn())
            continue;
        daemonTrace(local ? QStringLiteral("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin Recalcualte for local backup")
                          : QStringLiteral("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin Recalcualte for online backup"));
        if (isOnePathComponent(user)) {
            const QString flag = formatted(local ? QStringLiteral("LocalBackupsetSizeFlagPath")
                                                 : QStringLiteral("BackupsetSizeFlagPath"),
                                           {user});
            if (!SafeFile::replace(flag, user.toUtf8(), 0644))
                daemonTrace(QStringLiteral("Could not write %1").arg(flag));
        }
        if (!trigger)
            continue;
        // The application shows every item's size: the set is sized whole.
        if (local)
            trigger->calculator(true).setShouldLocalBackupsetChanged(false);
        else
            trigger->calculator(false).setShouldOnlineBackupsetChanged(false);
        trigger->setShouldCalculateSizeForUIDisplay(local, true);
    }
    daemonTrace(QStringLiteral("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin"));
}

void PerAccountRequestHandler::StopSizeCalculationOfUIDisplay()
{
    daemonTrace(QStringLiteral("StopSizeCalculationOfUIDisplay"));
    const auto trigger = BackupSetSizeTrigger::installed();
    if (!trigger)
        return;
    for (const bool local : {false, true}) {
        // Only a pass the application is shown is ended; from now on only unknown sizes are sized.
        if (!trigger->shouldCalculateSizeForUIDisplay(local))
            continue;
        daemonTrace(local ? QStringLiteral("StopSizeCalculationOfUIDisplay local backup stop calculation")
                          : QStringLiteral("StopSizeCalculationOfUIDisplay online backup stop calculation"));
        trigger->calculator(local).setShouldStopSizeCalculation(true);
    }
    trigger->setShouldCalculateSizeForUIDisplay(false, false);
    trigger->setShouldCalculateSizeForUIDisplay(true, false);
}

void PerAccountRequestHandler::saveDeviceInfoWithDict(const QVariantMap &deviceInfo)
{
    const QString path = pathForApplicationFile(mController, EngineFile::RootDeviceInfoPath);
    if (path.isEmpty())
        return;
    QVariantMap stored = PropertyList::readDictionary(path);
    for (auto it = deviceInfo.cbegin(); it != deviceInfo.cend(); ++it)
        stored.insert(it.key(), it.value());
    if (!SafeFile::replace(path, PropertyList::toData(stored), 0600))
        daemonTrace(QStringLiteral("Could not write the root device information %1").arg(path));
    // Each account's own device information: the engine's file in the account's root-only folder
    // (made by the account's sign-in), and the copy every profile signed in with the account reads.
    for (auto it = deviceInfo.cbegin(); it != deviceInfo.cend(); ++it) {
        const QString account = it.key();
        if (it.value().typeId() != QMetaType::QVariantMap || account.isEmpty() ||
            account.contains(QLatin1Char('/')) || account.startsWith(QLatin1Char('.')))
            continue;
        const QVariantMap info = it.value().toMap();
        const QString own = StandardPath::standardize(
            ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("DeviceInfoPath")), {account}));
        if (QFileInfo(own).dir().exists() && !SafeFile::replace(own, PropertyList::toData(info), 0600))
            daemonTrace(QStringLiteral("Could not write the device information %1").arg(own));
        if (!ProfileCopies::deviceInformation(account, info))
            daemonTrace(QStringLiteral("The device information of %1 reached no profile").arg(account));
    }
}

void PerAccountRequestHandler::performArchiveCleanup(const QVariantMap &data)
{
    const QString profile = text(data, "Profile");
    const QString user = text(data, "UserName");
    const QString state = text(data, "state");
    const auto cleanup = UserDS::userDsObject()->getArchiveControllerForProfile(profile, user);
    if (state == QLatin1String("start")) {
        mController.sendTCPToClientSpecifiedProfileWithData(
            {{QStringLiteral("type"), QStringLiteral("archiveCleanup")},
             {QStringLiteral("data"),
              QVariantMap{{QStringLiteral("profile"), profile},
                          {QStringLiteral("UserName"), user},
                          {QStringLiteral("backuptype"), QStringLiteral("Online")},
                          {QStringLiteral("state"), QStringLiteral("FetchStart")}}}},
            kClientTag, profile, user);
        // The fetch is long work: it leaves the main thread, after the answer above.
        const bool selective = data.contains(QStringLiteral("selectiveCleanup"));
        const QStringList chosen = data.value(QStringLiteral("selectiveCleanup")).toStringList();
        ZazivurAvevezController *controller = &mController;
        mQueue->async([cleanup, user, profile, selective, chosen, controller] {
            if (!cleanup) {
                daemonTrace(QStringLiteral("Archive cleanup of user %1 in profile %2: no archive-cleanup controller")
                                .arg(user, profile));
                return;
            }
            cleanup->setProfileName(profile);
            cleanup->setUserName(user);
            cleanup->setMessageSender([controller](const QVariantMap &message, const QString &p, const QString &u) {
                controller->sendTCPToClientSpecifiedProfileWithData(message, kClientTag, p, u);
            });
            if (selective)
                cleanup->performSelectiveCleanupForArchiveCleanup(chosen);
            else
                cleanup->performCleanupForArchiveCleanup(true);
        });
        return;
    }
    if (state == QLatin1String("deleted") && cleanup && UserDS::userDsObject()->typeOfUser(user) != AccountType::Rsync) {
        const QString path = data.contains(QStringLiteral("filePath")) ? text(data, "filePath") : QString();
        mQueue->async([cleanup, path] { cleanup->completeCleanupOperationForFilePath(path); });
    }
}

void PerAccountRequestHandler::resetBackupStatusForAllFilesForUserProfile(const QVariantMap &data)
{
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database || !database->resetBackupStatusForAllFilesInZpfileForProfileForBackupType(profile, QStringLiteral("Online")))
        daemonTrace(QStringLiteral("Could not reset the backup states of user %1 in profile %2").arg(user, profile));
}
