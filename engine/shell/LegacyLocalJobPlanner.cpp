#include "engine/shell/LegacyLocalJobPlanner.h"

#include "engine/shell/LegacyDedupDevice.h"
#include "engine/shell/LegacyJobRunFolder.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/DriveXattrBackupManager.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "common/platform/PathComponent.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

VornLocalOperationController::Plan refused(const QString &reason)
{
    VornLocalOperationController::Plan plan;
    plan.failure = reason;
    return plan;
}

QString profileConfigured(const char *key, const QString &profile, const QStringList &arguments)
{
    return StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(QLatin1String(key), profile, arguments));
}

} // namespace

QStringList LegacyLocalJobPlanner::backupSet(const QVariant &entries)
{
    QStringList set;
    for (const QVariant &entry : entries.toList()) {
        QString item = entry.toString();
        while (item.size() > 1 && item.endsWith(QLatin1Char('/')))
            item.chop(1);
        // A list file holds one path a line: no relative path, no "..", no line break.
        const bool plain = item.startsWith(QLatin1Char('/')) && QDir::cleanPath(item) == item &&
                           !item.contains(QLatin1Char('\n')) && !item.contains(QLatin1Char('\r'));
        if (!plain) {
            trace(QStringLiteral("A local backup-set entry that is no plain path is left out: %1").arg(item));
            continue;
        }
        if (!set.contains(item))
            set << item;
    }
    return set;
}

QString LegacyLocalJobPlanner::keeperFolder(const QString &account)
{
    // The keeper's messages stay in the account's machine-wide folder (root's).
    if (!isOnePathComponent(account))
        return {};
    const QString root = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("RootUserFolder")), {account}));
    return root.isEmpty() ? QString() : root + QStringLiteral("/SessionUpload/Int");
}

VornLocalOperationController::Plan LegacyLocalJobPlanner::plan(const LegacyJobStart &start,
                                                               const Options &options)
{
    const QString profile = start.profile;
    if (profile.isEmpty() || !QuarvelOperationFileAccess::ownerOfProfile(profile))
        return refused(QStringLiteral("Unable to start the job: the profile \"%1\" is no user of this machine").arg(profile));

    // Shared: the drive's listing reads the account record while the job runs.
    const auto listed = std::make_shared<QuarvelUserData>();
    QuarvelUserData &account = *listed;
    const QString problem =
        QuarvelSignInDetails::fillForOperation(account, ProfileContext::make(start.user, profile));
    if (!problem.isEmpty())
        return refused(problem);

    VornLocalOperationController::Plan plan;
    VornOperationManager::Settings &s = plan.manager;
    s.profile = profile;
    s.account = account.userName();
    // The engine reads no dedup variant of the table's key itself: the account's kind picks it.
    s.executable = options.executable.isEmpty()
                       ? StandardPath::standardize(
                             ZPLocalizedString(start.dedupAccount ? QStringLiteral("ExecuterPathDedupVorn")
                                                                  : QStringLiteral("ExecuterPathVorn")))
                       : options.executable;
    s.server = account.vornServerIP();
    s.portArgument = account.port();
    s.defaultKey = account.isDefaultKeyAccount();
    // A dedup account's copies go into its server root's folder, indexed by "dbpaths.xml".
    if (start.dedupAccount) {
        s.accountType = UserDS::userDsObject()->typeOfUser(start.user) == AccountType::DedupDBFetch ? 1 : 2;
        LegacyDedupDevice::fill(s, account, start);
    }
    if (options.timings)
        s.timings = *options.timings;
    if (options.finishDelay)
        s.finishDelay = *options.finishDelay;
    // The profile's sign-in check files against fresh digests: a mismatch drops the default-key flag.
    s.checksumsValid = AccountKeyChecks::hold(s.profile, s.account);

    // The engine encrypts the copies on the drive, so it needs the password and key too.
    if (const QString problem = LegacyJobRunFolder::prepare(s, account, QStringLiteral("OlderLocal"));
        !problem.isEmpty())
        return refused(problem);

    plan.backupSet = backupSet(ProfileFiles::readPropertyList(profileConfigured("LocalBackupsetPath", profile, {start.user}), profile));
    if (plan.backupSet.isEmpty())
        return refused(QStringLiteral("The local backup set is empty"));
    plan.applicationName = ZPUtilityBase::applicationName();
    const QString logs = profileConfigured("SessionLogsNewFolderPath", profile, {});
    if (!logs.isEmpty())
        plan.sessionLogFolder = logs + QStringLiteral("/Backup");
    if (start.wifiDevice) {
        plan.quarvelWifiDevice = ZPUtility::isQuarvelWifiDiskForProfile(profile);
        plan.listingFolder = QDir::cleanPath(ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(QStringLiteral("LDBLocalFolder")),
            {VornLocalOperationController::driveRoot(start.driveName), s.account}));
    }
    plan.keeperFolder = keeperFolder(s.account);
    // The files copied go to the drive's listing, which a local restore reads, as a newer-path
    // backup's do; a Wi-Fi device's are listed by its own small-file path.
    if (!start.wifiDevice) {
        listed->setMpcName(start.mpcName);
        auto operation = std::make_shared<QuarvelOperationDataModel>();
        operation->setOperationType(QuarvelOperationDataModel::LocalBackup);
        operation->setServerType(account.serverType());
        operation->setLocalBackupDrivePath(VornLocalOperationController::driveRoot(start.driveName));
        operation->setOperationSet(plan.backupSet);
        plan.listing = std::make_shared<LegacyJobListing>(UserDS::userDsObject()->dbManagerForUser(account.userName(), true),
                                                          LegacyJobListing::Job{listed, profile, operation});
    }
    // The attributes of Time Machine folders in the set follow their copies onto the drive.
    plan.afterBackup = [account = s.account, profile, set = plan.backupSet,
                        type = UserDS::userDsObject()->typeOfUser(start.user)](const QString &destination) {
        // The destination names the computer's folder already.
        QuarvelUserData user;
        user.setUserName(account);
        QuarvelOperationDataModel data;
        data.setOperationType(QuarvelOperationDataModel::LocalBackup);
        data.setDestinationForEngine(destination);
        data.setOperationSet(set);
        QuarvelTimeMachineEntries::Inputs inputs;
        inputs.user = &user;
        inputs.data = &data;
        inputs.accountType = type;
        inputs.attributeManager = std::make_shared<DriveXattrBackupManager>();
        inputs.trace = [](const QString &line) { trace(line); };
        inputs.profile = profile;
        QuarvelTimeMachineEntries::initiateTimeMachineBackup(inputs);
    };
    plan.pacedWalk = options.pacedWalk;
    if (options.releaseInterval)
        plan.releaseInterval = *options.releaseInterval;
    return plan;
}

VornLocalOperationController::Planner LegacyLocalJobPlanner::planner(Options options)
{
    return [options = std::move(options)](const LegacyJobStart &start) { return plan(start, options); };
}
