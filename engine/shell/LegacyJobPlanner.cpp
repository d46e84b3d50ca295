#include "engine/shell/LegacyJobPlanner.h"

#include "engine/database/DataBaseController.h"
#include "engine/driver/DriverPorts.h"
#include "engine/driver/DriverRuns.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "engine/legacy/LegacyDatabaseSource.h"
#include "engine/legacy/LegacyExclusionFilter.h"
#include "engine/legacy/LegacyJobEnding.h"
#include "engine/legacy/LegacyLocalRestoreSet.h"
#include "engine/legacy/LegacyRestoreSetSearch.h"
#include "engine/legacy/LegacyTransferJobFactory.h"
#include "engine/listing/LocalListingSearch.h"
#include "engine/shell/ControllerRestoreSearch.h"
#include "engine/shell/LegacyDedupDevice.h"
#include "engine/shell/LegacyFedJobPlan.h"
#include "engine/shell/LegacyJobRunFolder.h"

#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/shell/LegacyLocalJobPlanner.h"
#include "engine/shell/SearchController.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "common/account/ClientUser.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/ProxyController.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "engine/enumeration/FolderEnumerator.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "engine/foundation/ThumbnailOperationQueue.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QVXattrBackupManager.h"
#include "engine/operations/QuarvelRsyncTransport.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

// The sizes of walked files, each read without following a link (a link is sent as itself).
quint64 listedBytes(const QStringList &paths)
{
    quint64 bytes = 0;
    struct stat st {};
    for (const QString &path : paths)
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += quint64(st.st_size);
    return bytes;
}

LegacyTransferJob::Plan refused(const QString &reason)
{
    LegacyTransferJob::Plan plan;
    plan.failure = reason;
    return plan;
}

// A plain absolute path: no empty, "." or ".." component and no line break (a list holds one
// path a line).
bool plainAbsolute(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return false;
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        // A final "/" of a folder is fine.
        if (part.isEmpty() && !(i == parts.size() - 1 && i > 0))
            return false;
    }
    return true;
}

bool userMayList(const QString &path, const ChildUser &user)
{
    return LegacyDatabaseSource::userMayList(path, user);
}

// The files of the backup set, folders walked without following links.
class BackupSetWalk : public folderEnumeratorDelegateProtocol {
public:
    BackupSetWalk(ChildUser user, std::shared_ptr<std::atomic_bool> stopped)
        : mUser(std::move(user)), mStopped(std::move(stopped))
    {
    }
    QStringList files;
    QStringList missing;
    QStringList hidden;

    bool stopped() const { return mStopped && mStopped->load(); }
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        // A stopped job's walk enters no further folder.
        if (stopped())
            return true;
        if (userMayList(path, mUser))
            return false;
        hidden << path;
        return true;
    }
    void didFoundFile(const QString &path) override { files << path; }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override { missing << path; }

private:
    ChildUser mUser;
    std::shared_ptr<std::atomic_bool> mStopped;
};

QString profileConfigured(const char *key, const QString &profile, const QStringList &arguments)
{
    return StandardPath::standardize(
        QuarvelEngineRunnerServices::profilePath(QLatin1String(key), profile, arguments));
}

// The folder the restore goes to, made for the user and writable by the user; null with the
// reason in `error` otherwise.
QString restoreDestination(const LegacyJobStart &start, const QString &profile,
                           const QuarvelOperationFileAccess::Owner &owner, QString *error)
{
    QString destination = start.restoreLocation;
    const QString pathFile = profileConfigured("UserFolder", profile, {start.user}) + QStringLiteral("/RestorePath");
    bool remember = false;
    if (destination.isEmpty()) {
        const ProfileFiles::Content named = ProfileFiles::read(pathFile, profile);
        if (named.ok())
            destination = QString::fromUtf8(named.bytes).trimmed();
        if (destination.isEmpty()) {
            destination = profileConfigured("DefaultRestoreLocation", profile, {});
            remember = !QFile::exists(pathFile);
        }
    }
    if (!destination.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("Unable to start the restore: the restore location \"%1\" is no folder path").arg(destination);
        return {};
    }
    destination = QDir::cleanPath(destination);
    if (!QuarvelOperationFileAccess::makeFolderForOwner(destination, owner, 0755) ||
        !QuarvelOperationFileAccess::userMayWrite(destination, owner)) {
        *error = QStringLiteral("Unable to start the restore: %1 cannot write into the restore location %2")
                     .arg(profile, destination);
        return {};
    }
    if (remember)
        QuarvelOperationFileAccess::replaceFile(pathFile, destination.toUtf8(), profile, 0644);
    return destination;
}

// A Wi-Fi device's restore reads from its mounted folder, as a local drive's does.
bool isLocalDiskRestore(const LegacyJobStart &start)
{
    return start.jobType == QLatin1String("LocalIntRestore") ||
           (start.jobType == QLatin1String("IntRestore") && (start.localDiskRestore || start.wifiRestore));
}

// The account's folder on the drive a local restore names ("<drive>/<ApplicationName>Local/<account>"),
// or null with the reason in `error`.
QString accountFolderOnDrive(const LegacyJobStart &start, const QString &account, QString *error)
{
    const QString drive = QDir::cleanPath(start.destDrive);
    if (start.destDrive.isEmpty() || !plainAbsolute(drive) || drive == QLatin1String("/")) {
        *error = QStringLiteral("Unable to start the local restore: no backup drive was named");
        return {};
    }
    const QString folder =
        QStringLiteral("%1/%2Local/%3").arg(drive, ZPUtilityBase::applicationName(), account);
    if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) {
        *error = QStringLiteral("Unable to start the local restore: %1 holds no backup of the account").arg(drive);
        return {};
    }
    return folder;
}

QVariantList restoreEntries(const LegacyJobStart &start, const QString &profile)
{
    // A dragged selection comes with the request.
    if (start.restoreFilesSize.isValid() && !start.restoreFilesSize.isNull())
        return start.restoreFilesSize.toList();
    return ProfileFiles::readPropertyList(
               profileConfigured(LegacyJobPlanner::restoreListKey(start), profile, {start.user}), profile)
        .toList();
}

} // namespace

const char *LegacyJobPlanner::restoreListKey(const LegacyJobStart &start)
{
    // A search's results are its own set, also when they were found in the trash.
    return isLocalDiskRestore(start) ? "LocalRestoreSetSizePath"
           : start.searchRestore     ? "RestoreSetSizePath"
           : start.dedupTrashRestore ? "RestoreSetSizePathTS"
           : start.snapshotRestore   ? "RestoresetSizePathSnapShot"
                                     : "RestoreSetSizePath";
}

LegacyJobPlanner::RestoreSet LegacyJobPlanner::restoreSet(const QVariantList &entries, bool snapshot)
{
    RestoreSet set;
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        QString name = entry.value(QStringLiteral("FileName")).toString();
        if (!name.startsWith(QLatin1Char('/')))
            name.prepend(QLatin1Char('/'));
        if (!plainAbsolute(name)) {
            trace(QStringLiteral("A restore-set entry that is no plain path is left out: %1").arg(name));
            continue;
        }
        if (entry.value(QStringLiteral("FileType")).toString() == QLatin1String("Folder")) {
            while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
                name.chop(1);
            if (!set.folders.contains(name))
                set.folders << name;
            continue;
        }
        const QString version = entry.value(QStringLiteral("fileVersion")).toString();
        if (snapshot && !version.isEmpty())
            name += QStringLiteral("_ZPVER00") + version;
        if (!set.files.contains(name)) {
            set.files << name;
            // The rsync kind's restore set names the size "fileSize".
            set.fileBytes += entry.value(QStringLiteral("FileSize"), entry.value(QStringLiteral("fileSize"))).toULongLong();
        }
    }
    return set;
}

std::optional<LegacyJobTransfer::RestoreGroup> LegacyJobPlanner::snapshotVersionGroup(const QVariantMap &request,
                                                                                       QString *error)
{
    const QString requested = request.value(QStringLiteral("versionFilePath")).toString();
    QString version = request.value(QStringLiteral("versionSelected")).toString();
    QString path = requested;
    if (requested.contains(QLatin1String("BackUp_nightly."))) {
        const QStringList parts = ZPUtility::parentFolderAndFilePath(requested);
        version = parts.value(0);
        path = parts.value(1);
    }
    // The version becomes part of the module's name: one word, nothing the daemon could read as
    // a path or a host.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9]+$"));
    if (!word.match(version).hasMatch()) {
        *error = QStringLiteral("Unable to start the version restore: \"%1\" names no snapshot").arg(version);
        return std::nullopt;
    }
    const QString name = QFileInfo(path).fileName();
    if (!plainAbsolute(path) || path.endsWith(QLatin1Char('/')) || name.isEmpty()) {
        *error = QStringLiteral("Unable to start the version restore: \"%1\" is no file of the account").arg(requested);
        return std::nullopt;
    }
    const QString folder = QFileInfo(path).path();
    return LegacyJobTransfer::RestoreGroup{version + folder + QLatin1Char('/'), {name}};
}

LegacyTransferJob::Plan LegacyJobPlanner::plan(const LegacyJobStart &start, const Options &options)
{
    const QString profile = start.profile;
    const auto child = ChildUser::forName(profile);
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    if (profile.isEmpty() || !child || !owner)
        return refused(QStringLiteral("Unable to start the job: the profile \"%1\" is no user of this machine").arg(profile));

    const auto account = std::make_shared<QuarvelUserData>();
    const QString problem =
        QuarvelSignInDetails::fillForOperation(*account, ProfileContext::make(start.user, profile));
    if (!problem.isEmpty())
        return refused(problem);
    const bool rsync = account->serverType() == 3;

    LegacyTransferJob::Plan plan;
    VornOperationManager::Settings &s = plan.manager;
    s.profile = profile;
    s.account = account->userName();
    s.accountType = 0;
    if (rsync) {
        // The sister service's accounts: their own manager, the password only in the engines'
        // environment.
        RsyncOperationManager::Account r;
        r.user = account->userName();
        r.password = account->password();
        r.serverIP = account->vornServerIP().isEmpty() ? account->serverIP() : account->vornServerIP();
        if (const quint16 port = DriverPorts::configured(QStringLiteral("NonSSLPort")).toUShort())
            r.directPort = port;
        // The engines reach the server through the engine's tunnel while the preference asks for
        // it; a tunnel that does not start, or keeps failing, leaves the plain port.
        r.ssl = QuarvelRsyncTransport::shouldEnableSSL();
        r.tunnelPort = QuarvelSSLTunnel::ports().accept;
        const QVariantMap proxy = ProfileFiles::readDictionary(profileConfigured("ProxySetting", profile, {}), profile);
        r.startTunnel = [server = r.serverIP, proxy] {
            const Result<bool> started =
                QuarvelSSLTunnel::launch(server, proxy, QuarvelSSLTunnel::enginePaths());
            if (!started)
                trace(QStringLiteral("SSL tunnel not started: %1").arg(started.error()));
            return started.ok();
        };
        r.dropTunnel = [] { QuarvelRsyncTransport::disableSSLAndKillSSLExe([](const QString &line) { trace(line); }); };
        r.stopTunnel = [] { QuarvelSSLTunnel::stop(); };
        // Backup lists are fitted to what the account's quota record leaves; an account without
        // a known total is not fitted.
        const QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(start.user);
        if (quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() > 0)
            r.remainingQuotaMiB = DriverRuns::quota(quota).second;
        r.businessUser = account->account().isBusinessUser;
        plan.rsync = r;
        s.accountType = 3;
    }
    if (start.dedupAccount) {
        s.accountType = UserDS::userDsObject()->typeOfUser(start.user) == AccountType::DedupDBFetch ? 1 : 2;
        LegacyDedupDevice::fill(s, *account, start);
    }
    s.executable = options.executable.isEmpty()
                       ? StandardPath::standardize(ZPLocalizedString(
                             rsync               ? QStringLiteral("ExecuterPathRsync")
                             : start.dedupAccount ? QStringLiteral("ExecuterPathDedupVorn")
                                                  : QStringLiteral("ExecuterPathVorn")))
                       : options.executable;
    s.server = account->vornServerIP();
    s.portArgument = account->port();
    s.defaultKey = account->isDefaultKeyAccount();
    s.destinationPath = QLatin1Char('/') + QuarvelSignInDetails::computerNameForUser(start.user, start.profile);
    if (options.timings)
        s.timings = *options.timings;
    if (options.finishDelay)
        s.finishDelay = *options.finishDelay;

    if (const QString problem = LegacyJobRunFolder::prepare(s, *account, QStringLiteral("Older")); !problem.isEmpty())
        return refused(problem);
    // The profile's own proxy settings, read with its user's checks: never another file a link names.
    const QString proxy =
        ProxyController::fromSettings(ProfileFiles::readDictionary(profileConfigured("ProxySetting", profile, {}), profile))
            .proxyArgument();
    if (!proxy.isEmpty() && proxy != QLatin1String("--proxy=")) {
        // The proxy's credentials stay out of the argument list everyone can read.
        s.proxyArgument = s.secrets->argumentsFileArgument({proxy});
        if (s.proxyArgument.isNull())
            return refused(QStringLiteral("Unable to start the job: the proxy settings could not be handed to the transfer engine"));
    }

    const bool restore = start.jobType == QLatin1String("IntRestore") || isLocalDiskRestore(start);
    if (!restore) {
        QStringList set = ProfileFiles::readPropertyList(profileConfigured("BackupsetPath", profile, {start.user}), profile)
                              .toStringList();
        set.removeDuplicates();
        QStringList items;
        for (const QString &item : set) {
            const QString clean = item.size() > 1 && item.endsWith(QLatin1Char('/')) ? item.chopped(1) : item;
            if (plainAbsolute(clean))
                items << clean;
            else
                trace(QStringLiteral("A backup-set entry that is no plain path is left out: %1").arg(item));
        }
        if (items.isEmpty())
            return refused(QStringLiteral("Unable to start the backup: the backup set is empty"));
        // With the database-driven flows on, the walk fills the profile's file-state database
        // beside the job and the job is fed from it.
        const ChildUser walker = child.value();
        if (const QString problem = LegacyFedJobPlan::prepare(
                plan, start, *account, [walker](const QString &folder) { return userMayList(folder, walker); });
            !problem.isEmpty())
            return refused(problem);
        // A type-1 account's checksum rows serve one job: a success or a cancel ends their use.
        if (s.accountType == 1) {
            plan.afterSuccessOrCancel = [user = account->userName(), profile] {
                if (const std::shared_ptr<DataBaseController> db =
                        UserDS::userDsObject()->dbControllerForUser(user, profile))
                    db->deleteRecordsFromChecksumForProfileForBackupType(profile, QStringLiteral("Online"));
            };
        }
        if (!plan.fed) {
            BackupSetWalk walk(child.value(), start.stopped);
            FolderEnumerator enumerator;
            enumerator.setPauseHandler([](double) {});
            enumerator.shouldEnumerateFolder(true);
            enumerator.setDelegate(&walk);
            enumerator.getFolderSizeForDedup(items);
            for (const QString &path : walk.missing)
                trace(QStringLiteral("A backup-set item does not exist: %1").arg(path));
            plan.missingPaths = walk.missing;
            for (const QString &path : walk.hidden)
                trace(QStringLiteral("A folder %1 cannot list is left out of the backup: %2").arg(profile, path));
            if (walk.stopped())
                return refused(QStringLiteral("The backup was stopped before it started"));
            if (walk.files.isEmpty())
                return refused(QStringLiteral("Unable to start the backup: the backup set holds no file"));
            // The account's exclusion rules hold for the older path as for the newer one.
            LegacyExclusionFilter filter({start.user, profile, false, {}});
            plan.paths = filter.filter(walk.files);
            plan.bytes = listedBytes(plan.paths);
            plan.excludedFromBackupSet = filter.isExcludedFromBackupSet();
            if (plan.paths.isEmpty())
                return refused(QStringLiteral("Unable to get the filelist due to following reasons:\n1. Empty or "
                                              "excluded folder(s) selected for Backup.\n2. Intermittent internet "
                                              "connection."));
        }
        plan.setContent = items;
        plan.location = s.destinationPath;
        plan.sessionLogFolder = profileConfigured("SessionLogsNewFolderPath", profile, {});
        plan.keeperFolder = LegacyLocalJobPlanner::keeperFolder(start.user);
        // The files backed up go to the account's listing, as a newer-path backup's do; a job fed
        // from the file-state database has its feed keep that database's states, except a type-1
        // account's, whose checksum flow settles files the account holds without an engine.
        account->setMpcName(s.destinationPath);
        if (!plan.fed || plan.fed->kind == LegacyDatabaseFeed::Kind::DedupType1) {
            auto operation = std::make_shared<QuarvelOperationDataModel>();
            operation->setOperationType(QuarvelOperationDataModel::OnlineBackup);
            operation->setServerType(account->serverType());
            operation->setOperationSet(items);
            plan.listing = std::make_shared<LegacyJobListing>(
                UserDS::userDsObject()->dbManagerForUser(account->userName(), false),
                LegacyJobListing::Job{account, profile, operation});
        }
        // Thumbnails and Time Machine attributes go to the storage service only.
        if (rsync)
            return plan;
        // Backed-up images get thumbnails on the account, read with the profile user's rights.
        plan.thumbnails = UserDS::userDsObject()->thumbnailCtrlForUser(ClientUser(account->account()));
        if (plan.thumbnails) {
            plan.thumbnails->setProfile(profile);
            plan.thumbnails->setMDestinationPath(s.destinationPath);
            // The same images' metadata follows them.
            plan.photoMetaData = ThumbnailOperationQueue::detailsOf(ClientUser(account->account()), s.destinationPath, profile);
        }
        // The attributes of Time Machine databases in the set are saved and uploaded beside them.
        plan.afterBackup = [account, items, profile] {
            QuarvelOperationDataModel data;
            data.setOperationType(QuarvelOperationDataModel::OnlineBackup);
            data.setServerType(0);
            data.setOperationSet(items);
            QuarvelTimeMachineEntries::Inputs inputs;
            inputs.user = account.get();
            inputs.data = &data;
            inputs.accountType = AccountType::Plain;
            inputs.attributeManager = std::make_shared<QVXattrBackupManager>();
            inputs.trace = [](const QString &line) { trace(line); };
            inputs.profile = profile;
            QuarvelTimeMachineEntries::initiateTimeMachineBackup(inputs);
        };
        return plan;
    }

    if (start.versionRestore) {
        // Only an rsync account's versions come this way: its nightly snapshots.
        if (!rsync || isLocalDiskRestore(start))
            return refused(QStringLiteral("Unable to start the version restore: the account's versions are not restored this way"));
        QString error;
        const auto group = snapshotVersionGroup(start.request, &error);
        if (!group)
            return refused(error);
        s.restoreDestination = restoreDestination(start, profile, owner.value(), &error);
        if (s.restoreDestination.isEmpty())
            return refused(error);
        plan.restoreGroups = {*group};
        plan.setContent = {start.request.value(QStringLiteral("versionFilePath")).toString()};
        plan.location = s.restoreDestination;
        plan.sessionLogFolder = profileConfigured("SessionLogsNewFolderPath", profile, {});
        plan.keeperFolder = LegacyLocalJobPlanner::keeperFolder(start.user);
        return plan;
    }
    if (isLocalDiskRestore(start))
        return localDiskRestorePlan(std::move(plan), start, ClientUser(account->account()), child.value(),
                                    owner.value(), options);
    if (start.dedupAccount && s.sourceDeviceId.isEmpty())
        return refused(QStringLiteral("Unable to start the restore: the computer the files come from has no device id"));
    QString error;
    s.restoreDestination = restoreDestination(start, profile, owner.value(), &error);
    if (s.restoreDestination.isEmpty())
        return refused(error);
    const RestoreSet set = restoreSet(restoreEntries(start, profile), start.snapshotRestore);
    if (set.files.isEmpty() && set.folders.isEmpty())
        return refused(LegacyJobEnding::noFilesToRestore(rsync));
    plan.paths = set.files;
    plan.bytes = set.fileBytes;
    plan.restoreFolders = set.folders;
    plan.setContent = set.files + set.folders;
    plan.location = s.restoreDestination;
    plan.sessionLogFolder = profileConfigured("SessionLogsNewFolderPath", profile, {});
    plan.keeperFolder = LegacyLocalJobPlanner::keeperFolder(start.user);
    if (!set.folders.isEmpty()) {
        const ClientUser user(account->account());
        const auto makeSearch = options.makeSearch;
        const QString device = s.sourceDeviceId;
        const bool dedupTrash = start.dedupTrashRestore;
        plan.makeSearch = [makeSearch, user, profile, device, dedupTrash]() -> std::unique_ptr<LegacyRestoreSearch> {
            std::unique_ptr<SearchController> search = makeSearch ? makeSearch(user, profile) : nullptr;
            if (!search)
                return nullptr;
            return std::make_unique<ControllerRestoreSearch>(std::move(search), device, dedupTrash);
        };
    }
    return plan;
}

LegacyTransferJob::Plan LegacyJobPlanner::localDiskRestorePlan(LegacyTransferJob::Plan plan,
                                                               const LegacyJobStart &start,
                                                               const ClientUser &user, const ChildUser &child,
                                                               const QuarvelOperationFileAccess::Owner &owner,
                                                               const Options &options)
{
    VornOperationManager::Settings &s = plan.manager;
    const QString profile = start.profile;
    QString error;
    // The copies of every computer of the account lie in its folder on the drive; the set names
    // them by computer folder.
    const QString device = accountFolderOnDrive(start, s.account, &error);
    if (device.isEmpty())
        return refused(error);
    s.local = true;
    s.destinationPath = device;
    // A Wi-Fi device other than the maker's own serves one engine at a time.
    if (start.wifiRestore && !ZPUtility::isQuarvelWifiDiskForProfile(profile)) {
        trace(QStringLiteral("Will not start Engine Two for Local restore"));
        s.useEngineTwo = false;
    }
    s.restoreDestination = restoreDestination(start, profile, owner, &error);
    if (s.restoreDestination.isEmpty())
        return refused(error);

    QVariantList entries = restoreEntries(start, profile);
    // A dedup account's copies lie in its store's folder on the drive.
    QString storeFolder;
    if (start.dedupAccount) {
        if (s.serverRoot.isEmpty())
            return refused(QStringLiteral("Unable to start the local restore: the account's store on the drive is not known"));
        entries = LegacyLocalRestoreSet::withinFolder(entries, s.serverRoot);
        // The store folder as the entries now name it.
        storeFolder = LegacyLocalRestoreSet::withinFolder(
                          {QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/")}}}, s.serverRoot)
                          .value(0)
                          .toMap()
                          .value(QStringLiteral("FileName"))
                          .toString();
    }
    const RestoreSet set = restoreSet(entries, false);
    if (set.files.isEmpty() && set.folders.isEmpty())
        return refused(LegacyJobEnding::noFilesToRestore(false));
    // Single files are restored by name, folder by folder.
    plan.restoreGroups = LegacyLocalRestoreSet::groupedByParent(set.files);
    plan.bytes = set.fileBytes;
    // A folder is listed from the account's listing on the drive, opened with the profile user's
    // rights, and restored with its tree, as an online restore does. A drive without a listing (a
    // Wi-Fi device's, or one whose listing is gone) has its folders walked instead, read with the
    // profile user's rights, as the application's local search walks a device it cannot look up.
    const QString drive = QDir::cleanPath(start.destDrive);
    const QString listing =
        LocalListingSearch::listingFile(drive, s.account, start.dedupAccount, s.serverRoot);
    if (!set.folders.isEmpty() && !listing.isEmpty() && !SafeFile::isSymbolicLink(listing) &&
        QFileInfo(listing).isFile()) {
        plan.restoreFolders = set.folders;
        const auto makeSearch = options.makeSearch;
        const ControllerRestoreSearch::Local local{drive, storeFolder, s.serverRoot};
        plan.makeSearch = [makeSearch, user, profile, local]() -> std::unique_ptr<LegacyRestoreSearch> {
            std::unique_ptr<SearchController> search = makeSearch ? makeSearch(user, profile) : nullptr;
            if (!search)
                return nullptr;
            return std::make_unique<ControllerRestoreSearch>(std::move(search), local);
        };
    } else {
        for (const QString &folder : set.folders) {
            BackupSetWalk walk(child, start.stopped);
            FolderEnumerator enumerator;
            enumerator.setPauseHandler([](double) {});
            enumerator.shouldEnumerateFolder(true);
            enumerator.setDelegate(&walk);
            enumerator.getFolderSizeForDedup({device + folder});
            for (const QString &path : walk.missing)
                trace(QStringLiteral("A local restore-set folder is not on the drive: %1").arg(path));
            for (const QString &path : walk.hidden)
                trace(QStringLiteral("A folder %1 cannot list is left out of the restore: %2")
                          .arg(profile, path));
            if (walk.stopped())
                return refused(QStringLiteral("The restore was stopped before it started"));
            VornOperationManager::RestoreGroup group{LegacyRestoreSetSearch::header(folder), {}};
            for (const QString &path : std::as_const(walk.files)) {
                const QString shaped =
                    path.startsWith(device + QLatin1Char('/'))
                        ? LegacyRestoreSetSearch::shapedPath(path.mid(device.size()), folder)
                        : QString();
                if (!shaped.isNull())
                    group.paths << shaped;
            }
            plan.bytes += listedBytes(walk.files);
            if (group.paths.isEmpty())
                trace(QStringLiteral("Empty Folder encountered: %1").arg(folder));
            else
                plan.restoreGroups << group;
        }
        if (plan.restoreGroups.isEmpty())
            return refused(LegacyJobEnding::noFilesToRestore(false));
    }
    for (const auto &group : std::as_const(plan.restoreGroups))
        for (const QString &name : group.paths)
            plan.paths << group.header + name;
    plan.setContent = set.files + set.folders;
    plan.location = s.restoreDestination;
    const QString logs = profileConfigured("SessionLogsNewFolderPath", profile, {});
    plan.sessionLogFolder = logs;
    plan.keeperFolder = LegacyLocalJobPlanner::keeperFolder(start.user);
    return plan;
}

LegacyTransferJob::Planner LegacyJobPlanner::planner(Options options)
{
    return [options = std::move(options)](const LegacyJobStart &start) { return plan(start, options); };
}

LegacyVersionRestoreJob::Plan LegacyJobPlanner::versionPlan(const LegacyJobStart &start, const Options &options)
{
    LegacyVersionRestoreJob::Plan plan;
    const QString profile = start.profile;
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    if (profile.isEmpty() || !owner) {
        plan.failure = QStringLiteral("Unable to start the job: the profile \"%1\" is no user of this machine").arg(profile);
        return plan;
    }
    QuarvelUserData account;
    plan.failure = QuarvelSignInDetails::fillForOperation(account, ProfileContext::make(start.user, profile));
    if (!plan.failure.isEmpty())
        return plan;
    if (account.serverType() == 3) {
        // Its versions are nightly snapshots, restored by the account's own restore job.
        if (isLocalDiskRestore(start))
            plan.failure = QStringLiteral("Unable to start the version restore: an rsync account's local copies keep no versions");
        else
            plan.byRestoreJob = true;
        return plan;
    }
    const QString versionPath = start.request.value(QStringLiteral("versionFilePath")).toString();
    if (!plainAbsolute(versionPath)) {
        plan.failure = QStringLiteral("Unable to start the version restore: \"%1\" is no file of the account").arg(versionPath);
        return plan;
    }
    if (isLocalDiskRestore(start)) {
        // The version names its copy as a local restore set does: below the account's folder on
        // the drive, the computer's folder (a dedup account's store folder) first. The engine
        // reads it from that folder.
        const QString folder = accountFolderOnDrive(start, account.userName(), &plan.failure);
        if (folder.isEmpty())
            return plan;
        QString path = versionPath;
        if (start.dedupAccount) {
            VornOperationManager::Settings dedup;
            LegacyDedupDevice::fill(dedup, account, start);
            if (dedup.serverRoot.isEmpty()) {
                plan.failure = QStringLiteral("Unable to start the local restore: the account's store on the drive is not known");
                return plan;
            }
            path = LegacyLocalRestoreSet::withinFolder({QVariantMap{{QStringLiteral("FileName"), path}}}, dedup.serverRoot)
                       .value(0)
                       .toMap()
                       .value(QStringLiteral("FileName"))
                       .toString();
        }
        const qsizetype slash = path.indexOf(QLatin1Char('/'), 1);
        if (slash < 0 || !plainAbsolute(path)) {
            plan.failure = QStringLiteral("Unable to start the version restore: \"%1\" names no computer's copy").arg(versionPath);
            return plan;
        }
        plan.localDevice = folder + path.left(slash);
        plan.localPath = path.mid(slash);
        if (!QFileInfo(plan.localDevice).isDir() || QFileInfo(plan.localDevice).isSymLink()) {
            plan.failure = QStringLiteral("Unable to start the version restore: %1 is not on the drive").arg(versionPath);
            return plan;
        }
    }
    plan.restoreDestination = restoreDestination(start, profile, owner.value(), &plan.failure);
    if (plan.restoreDestination.isEmpty())
        return plan;
    plan.account = account.account();
    const bool dedup = start.dedupAccount;
    plan.executable = options.executable.isEmpty()
                          ? StandardPath::standardize(ZPLocalizedString(
                                dedup ? QStringLiteral("ExecuterPathDedupVorn") : QStringLiteral("ExecuterPathVorn")))
                          : options.executable;
    plan.proxySettingsFile = profileConfigured("ProxySetting", profile, {});
    plan.sessionLogFolder = profileConfigured("SessionLogsNewFolderPath", profile, {});
    plan.timings = options.timings;
    if (options.finishDelay)
        plan.finishDelay = *options.finishDelay;
    return plan;
}

LegacyVersionRestoreJob::Planner LegacyJobPlanner::versionPlanner(Options options)
{
    return [options = std::move(options)](const LegacyJobStart &start) { return versionPlan(start, options); };
}

void installLegacyTransferJobs(ZazivurAvevezController &controller,
                               std::function<std::unique_ptr<SearchController>(const ClientUser &, const QString &)> makeSearch)
{
    const auto handler = std::dynamic_pointer_cast<LegacyJobMessageHandler>(controller.messageHandlers().legacyJobs);
    if (!handler)
        return;
    LegacyJobPlanner::Options options;
    options.makeSearch = std::move(makeSearch);
    // Local-drive and Wi-Fi-device backups have their own job over the same transfer path.
    handler->setJobFactory(VornLocalOperationController::factory(
        LegacyLocalJobPlanner::planner({}),
        LegacyTransferJobFactory::make(LegacyJobPlanner::planner(options),
                                       LegacyJobPlanner::versionPlanner(options))));
}
