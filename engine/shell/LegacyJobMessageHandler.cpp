#include "engine/shell/LegacyJobMessageHandler.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/TimerData.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/UnavailableLegacyJob.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/CurrentJobsFile.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/StandardPath.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/shell/ClientBindingHooks.h"
#include "engine/shell/ZazivurAvevezController.h"

namespace {

const QString kIntBackup = QStringLiteral("IntBackup");
const QString kIntLocalBackup = QStringLiteral("IntLocalBackup");
const QString kIntRestore = QStringLiteral("IntRestore");
const QString kLocalIntRestore = QStringLiteral("LocalIntRestore");
const QString kVersionRestore = QStringLiteral("VersionRestore");
const QString kOnline = QStringLiteral("Online");

QString text(const QVariantMap &data, const char *key)
{
    return data.value(QLatin1String(key)).toString();
}

bool has(const QVariantMap &data, const char *key)
{
    return data.contains(QLatin1String(key));
}

// The boolean value of a member: a number, a boolean or their text; missing is false.
bool flag(const QVariantMap &data, const char *key)
{
    const QVariant value = data.value(QLatin1String(key));
    if (value.metaType().id() == QMetaType::QString) {
        const QString t = value.toString().trimmed().toLower();
        return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
    }
    return value.toBool();
}

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

void dedupTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, true);
}

bool isDedup(const QString &user)
{
    const AccountType type = UserDS::userDsObject()->typeOfUser(user);
    return type == AccountType::DedupDBFetch || type == AccountType::Dedup;
}

} // namespace

LegacyJobMessageHandler::LegacyJobMessageHandler(ZazivurAvevezController &controller)
    : mController(controller), mReports(controller), mFactory(UnavailableLegacyJob::factory())
{
    mSizeObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("FileSizeDidEndCalculationNotification"), nullptr,
        [this](const Notification &) { mReports.backupsetSizeCalculationDidFinished(); });
}

LegacyJobMessageHandler::~LegacyJobMessageHandler()
{
    NotificationCenter::defaultCenter().removeObserver(mSizeObserver);
}

void LegacyJobMessageHandler::setJobFactory(LegacyJobFactory factory)
{
    std::lock_guard lock(mFactoryLock);
    mFactory = factory ? std::move(factory) : UnavailableLegacyJob::factory();
}

LegacyJobFactory LegacyJobMessageHandler::factory() const
{
    std::lock_guard lock(mFactoryLock);
    return mFactory;
}

bool LegacyJobMessageHandler::isJobRunning(const QVariantMap &data) const
{
    QString type = text(data, "JobType");
    if (type == kVersionRestore)
        type = kIntRestore;
    return UserDS::userDsObject()->doesOperation(type, text(data, "UserName"));
}

void LegacyJobMessageHandler::checkForBackup(const QVariantMap &data)
{
    const QString jobType = text(data, "JobType");
    if (jobType == kIntBackup || jobType == kIntLocalBackup)
        handleBackup(jobType, data);
    else if (jobType == kIntRestore || jobType == kLocalIntRestore || jobType == kVersionRestore)
        handleRestore(jobType, data);
}

void LegacyJobMessageHandler::handleBackup(const QString &jobType, const QVariantMap &data)
{
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const bool reset = has(data, "ResetBackupFlag");
    if (reset) {
        mBackupWillRestart = false;
        dedupTrace(QStringLiteral("ResetBackupFlag as restarting the backup"));
    }
    UserDS *registry = UserDS::userDsObject();
    if (!registry->doesOperation(kIntBackup, user) && !registry->doesOperation(kIntLocalBackup, user)) {
        if (text(data, "State") == QLatin1String("Start") && !isAnyBackupRinning(user, profile))
            startBackup(jobType, data);
        return;
    }
    if (registry->doesOperation(jobType, user))
        control(jobType, jobType, data);
}

bool LegacyJobMessageHandler::startBackup(const QString &jobType, const QVariantMap &data)
{
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    if (mBackupWillRestart && !has(data, "ResetBackupFlag")) {
        mController.sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("BackupWillRestart")}},
                                                            kClientTag, profile, user);
        dedupTrace(QStringLiteral("Skipping backup as backup is about to restart"));
        return false;
    }
    LegacyJobStart start;
    start.jobType = jobType;
    start.user = user;
    start.profile = profile;
    start.mpcName = text(data, "mpcName");
    start.remoteStart = flag(data, "isRemoteStart");
    start.timerBackup = has(data, "isTimerBackup");
    start.dedupAccount = isDedup(user);
    start.request = data;
    if (jobType == kIntLocalBackup) {
        start.driveName = text(data, "DriveName");
        if (drivePermission(profile, start.driveName) == 0) {
            trace(QStringLiteral("Local backup of user %1 to %2 not started: the drive is not permitted")
                      .arg(user, start.driveName));
            mReports.stopProgressChannel(QStringLiteral("Backup"), QStringLiteral("2"), profile, user);
            return false;
        }
        mController.setMIsDiskEjectedWhileBackupIsInprogress(false);
        start.fat32 = flag(data, "isFat32");
        start.wifiDevice = flag(data, "isWifiDevice");
    }
    if (!writeDaemonJobforUser(user, jobType, profile))
        trace(QStringLiteral("The running-jobs entry of %1 for user %2 could not be written").arg(jobType, user));
    if (jobType == kIntBackup) {
        UserDS *registry = UserDS::userDsObject();
        if (registry->GetTimerDataForProfileName(profile))
            registry->RemoveTimerDataForProfile(profile);
        mController.setIsBackupSetModified(false);
        if (start.dedupAccount)
            startChecksumPassForBackup(user, profile);
    }
    const auto job = factory()(start, shared_from_this());
    if (!job) {
        trace(QStringLiteral("No job could be made for %1 of user %2").arg(jobType, user));
        OperationFinishedForUser(user, jobType, profile);
        return false;
    }
    if (start.timerBackup)
        job->setBackupSetChanged(true);
    run(job, jobType, start);
    return true;
}

void LegacyJobMessageHandler::startChecksumPassForBackup(const QString &user, const QString &profile)
{
    UserDS *registry = UserDS::userDsObject();
    const auto database = registry->dbControllerForUser(user, profile);
    if (!database)
        return;
    const qint32 empty = qint32(database->getEmptyChecksumTotalFileCountForProfile(profile, kOnline));
    const auto enumeration = registry->getEnumerationControllerForProfile(profile, user, kOnline);
    if (empty >= 1 && enumeration && enumeration->checksumCreationStatus() != 1)
        enumeration->cdpCheckSumCalculation(false);
}

void LegacyJobMessageHandler::handleRestore(const QString &jobType, const QVariantMap &data)
{
    const QString registeredType = jobType == kVersionRestore ? kIntRestore : jobType;
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    if (UserDS::userDsObject()->doesOperation(registeredType, user)) {
        control(jobType, registeredType, data);
        return;
    }
    if (text(data, "State") != QLatin1String("Start"))
        return;
    if (!writeDaemonJobforUser(user, registeredType, profile))
        trace(QStringLiteral("The running-jobs entry of %1 for user %2 could not be written").arg(registeredType, user));
    LegacyJobStart start;
    start.jobType = registeredType;
    start.versionRestore = jobType == kVersionRestore;
    start.user = user;
    start.profile = profile;
    start.mpcName = text(data, "mpcName");
    start.remoteStart = flag(data, "isRemoteStart");
    start.dedupAccount = isDedup(user);
    start.localDiskRestore = flag(data, "isLocalRestore");
    start.wifiRestore = flag(data, "isWifiRestore");
    start.dedupTrashRestore = has(data, "isDedupTrashRestore");
    start.destDrive = text(data, "destDrive");
    if (start.dedupAccount) {
        start.deviceId = text(data, "device_id");
        start.nickName = text(data, "nick_name");
    }
    start.request = data;
    if (start.versionRestore) {
        start.folderVersionRestore = has(data, "isFolderVersionRestore");
    } else {
        start.searchRestore = flag(data, "isSearchTrash");
        if (has(data, "isSnapShotForDedup")) {
            start.snapshotRestore = true;
            start.snapshotEndDate = text(data, "snapShotEndDate");
        }
        start.folderVersionRestore = flag(data, "isFolderVersionRestore");
        if (has(data, "dragDrop")) {
            const QVariantMap drop = data.value(QStringLiteral("dragDrop")).toMap();
            start.restoreLocation = text(drop, "restoreLocation");
            start.restoreFiles = drop.value(QStringLiteral("restoreFiles"));
            start.restoreFilesSize = drop.value(QStringLiteral("restoreFilesSize"));
        }
    }
    if (start.folderVersionRestore)
        start.folderVersion = data.value(QStringLiteral("folderVersion")).toLongLong();
    const auto job = factory()(start, shared_from_this());
    if (!job) {
        trace(QStringLiteral("No job could be made for %1 of user %2").arg(jobType, user));
        OperationFinishedForUser(user, registeredType, profile);
        return;
    }
    run(job, registeredType, start);
}

void LegacyJobMessageHandler::run(const std::shared_ptr<LegacyJobController> &job, const QString &registeredType,
                                  const LegacyJobStart &start)
{
    // Registered before it starts, so a job that ends at once still finds its own entry to remove.
    UserDS::userDsObject()->addOperation(registeredType, job, start.user, start.profile);
    job->start();
}

void LegacyJobMessageHandler::control(const QString &jobType, const QString &registeredType, const QVariantMap &data)
{
    const QString user = text(data, "UserName");
    const auto job = std::dynamic_pointer_cast<LegacyJobController>(
        UserDS::userDsObject()->controllerForOperation(registeredType, user));
    if (!job)
        return;
    const QString state = text(data, "State");
    if (state == QLatin1String("Stop")) {
        if (jobType == kIntLocalBackup && has(data, "isDiskEjectedWhileBackupIsInProgress")) {
            mController.setMIsDiskEjectedWhileBackupIsInprogress(true);
            job->setDiskEjected(true);
        }
        // A local restore stopped because its drive went away says so in its summary.
        if (registeredType != kIntBackup && registeredType != kIntLocalBackup &&
            has(data, "isDiskEjectedWhileBackupIsInProgress"))
            job->setDiskEjected(true);
        if (jobType == kIntBackup && has(data, "BackupSetChanged")) {
            job->setBackupSetChanged(true);
            if (mVerifyNowButtonPressed.exchange(false)) {
                job->setVerifyNow(true);
            } else if (has(data, "excludeSettingsModified")) {
                job->setExcludeSettingsModified(true);
                mExcludeSettingsModified = false;
            }
        }
        if (jobType == kIntLocalBackup && has(data, "isBackupStoppedDueToTimer"))
            job->setStoppedByTimer(true);
        job->stopProcess();
    } else if (state == QLatin1String("Pause")) {
        job->pauseProcess();
    } else if (state == QLatin1String("Resume")) {
        job->resumeProcess();
    } else if (state == QLatin1String("BandwidthChanged") && registeredType != kIntRestore &&
               registeredType != kLocalIntRestore) {
        job->bandwidthThrottleChange(data.value(QStringLiteral("Bandwidthvalue")));
    }
}

bool LegacyJobMessageHandler::writeDaemonJobforUser(const QString &user, const QString &jobType, const QString &profile)
{
    return CurrentJobsFile::writeLegacyJob(user, jobType, profile);
}

void LegacyJobMessageHandler::OperationFinishedForUser(const QString &user, const QString &jobType,
                                                       const QString &profile)
{
    if (!CurrentJobsFile::removeLegacyJob(user, jobType))
        trace(QStringLiteral("The running-jobs entry of %1 for user %2 could not be removed").arg(jobType, user));
    UserDS *registry = UserDS::userDsObject();
    registry->removeOperation(jobType, user, profile);
    if (jobType == kIntBackup)
        if (const auto enumeration = registry->getEnumerationControllerForProfile(profile, user, kOnline))
            enumeration->performCDPOperationOnBackupOrEnumerationCompletion();
}

void LegacyJobMessageHandler::sendProgress(const QVariantMap &message, const QString &profile, const QString &user)
{
    mController.sendDataTagToProfileForUser(message, kClientTag, profile, user);
}

bool LegacyJobMessageHandler::isAnyBackupRinning(const QString &user, const QString &profile)
{
    const QVariantMap legacy = CurrentJobsFile::legacyJobsForUser(user);
    for (const QString &type : {kIntBackup, kIntLocalBackup})
        if (legacy.contains(type) && legacy.value(type).toString() == profile)
            return true;
    for (const QVariant &job : CurrentJobsFile::jobsForUser(user)) {
        const QVariantMap record = job.toMap();
        const int type = record.value(QStringLiteral("operationType"), -1).toInt();
        if ((type == 0 || type == 1) && record.value(QStringLiteral("profileName")).toString() == profile)
            return true;
    }
    return false;
}

int LegacyJobMessageHandler::drivePermission(const QString &profile, const QString &driveName)
{
    // The profile's application-support folder ("~" is the profile's home).
    const QString folder = QuarvelEngineRunnerServices::profilePath(QStringLiteral("ApplicationSupportFolderPath"), profile, {});
    if (folder.isEmpty() || driveName.isEmpty())
        return -1;
    const QString path = StandardPath::standardize(folder + QStringLiteral("/localDrivesPermissions.plist"));
    const QVariantMap permissions = ProfileFiles::readPropertyList(path, profile).toMap();
    if (!permissions.contains(driveName))
        return -1;
    return permissions.value(driveName).toInt();
}

void installLegacyJobMessages(ZazivurAvevezController &controller, ClientBindingHooks &hooks)
{
    auto &handlers = controller.messageHandlers();
    if (!handlers.legacyJobs)
        handlers.legacyJobs = std::make_shared<LegacyJobMessageHandler>(controller);
    const auto handler = [&controller] {
        return std::dynamic_pointer_cast<LegacyJobMessageHandler>(controller.messageHandlers().legacyJobs);
    };
    hooks.UserpauseState = [handler](const QString &user) {
        if (const auto h = handler())
            h->progressReports().UserpauseState(user);
    };
    hooks.UserRetryState = [handler](const QString &user) {
        if (const auto h = handler())
            h->progressReports().UserRetryState(user);
    };
}
