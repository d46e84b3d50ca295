#include "engine/shell/EnumerationMessageHandler.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/EnumerationShellServices.h"
#include "engine/enumeration/QVSizeCalculator.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/shell/BackupSetSizeTrigger.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/PerAccountRequests.h"
#include "engine/shell/ScheduledEnumeration.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {

constexpr long kClientTag = 100;

void daemonTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

void dedupTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

QString text(const QVariantMap &data, const char *key)
{
    return data.value(QString::fromLatin1(key)).toString();
}

QString online()
{
    return QStringLiteral("Online");
}

// The account of a request: "Username" when it holds a name, else "UserName", else
// "quarvelUserName".
QString userOf(const QVariantMap &details)
{
    const QString username = text(details, "Username");
    if (!username.isEmpty())
        return username;
    if (details.contains(QStringLiteral("UserName")))
        return text(details, "UserName");
    return text(details, "quarvelUserName");
}

QString profileOf(const QVariantMap &details)
{
    return details.contains(QStringLiteral("Profile")) ? text(details, "Profile") : text(details, "profileName");
}

// The profile's backup set of the type, without repeats.
QStringList backupSetOf(const QString &user, const QString &profile, const QString &backupType)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty() || user.isEmpty() || user.contains(QLatin1Char('/')))
        return {};
    const QString key = backupType == online() ? QStringLiteral("BackupsetPath") : QStringLiteral("LocalBackupsetPath");
    const QString path =
        StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {home, user}));
    QStringList set;
    for (const QVariant &entry : ProfileFiles::readPropertyList(path, profile).toList()) {
        const QString item = entry.toString();
        if (!item.isEmpty() && !set.contains(item))
            set.append(item);
    }
    return set;
}

bool isDedup(AccountType type)
{
    return type == AccountType::DedupDBFetch || type == AccountType::Dedup;
}

} // namespace

EnumerationMessageHandler::EnumerationMessageHandler(ZazivurAvevezController &controller,
                                                     std::shared_ptr<EnumerationShellServices> services)
    : mController(controller), mServices(std::move(services)),
      mQueue(std::make_unique<SerialQueue>(QStringLiteral("enumeration restarts")))
{
}

EnumerationMessageHandler::~EnumerationMessageHandler()
{
    waitForRestarts();
    std::vector<Walk> walks;
    {
        std::lock_guard lock(mWalksLock);
        walks.swap(mWalks);
    }
    for (Walk &walk : walks) {
        walk.enumeration->stopEnumeration();
        walk.thread.join();
        // The registry may keep it; it reports to nobody once this handler is gone.
        walk.enumeration->setMainController(nullptr);
    }
}

void EnumerationMessageHandler::startWalk(const std::shared_ptr<DedupFileEnumeration> &enumeration, bool selected,
                                          const QStringList &paths)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([enumeration, selected, paths, done] {
        if (selected)
            enumeration->startEnumerationForSelectedFoldersOrFiles(paths);
        else
            enumeration->startEnumeration();
        *done = true;
    });
    std::lock_guard lock(mWalksLock);
    // Walks that ended are joined as new ones start.
    for (auto it = mWalks.begin(); it != mWalks.end();) {
        if (*it->done) {
            it->thread.join();
            it = mWalks.erase(it);
        } else {
            ++it;
        }
    }
    mWalks.push_back({enumeration, std::move(thread), done});
}

void EnumerationMessageHandler::waitForRestarts()
{
    mQueue->sync([] {});
}

bool EnumerationMessageHandler::dedupStatusAllowsEnumeration() const
{
    const QString path = mServices->dedupStatusFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    const QVariant status = PropertyList::readDictionary(path).value(QStringLiteral("EnumerationStatus"));
    return !status.isValid() || status.toString() != QLatin1String("0");
}

void EnumerationMessageHandler::sendUpdateFileCount(const QString &profile, const QString &user, const QVariantMap &data)
{
    mController.sendTCPToClientSpecifiedProfileWithData(
        {{QStringLiteral("type"), QStringLiteral("UpdateFileCount")}, {QStringLiteral("data"), data}}, kClientTag,
        profile, user);
}

// ---- Walks ----

void EnumerationMessageHandler::startEnumeration(const QVariantMap &details)
{
    if (!dedupStatusAllowsEnumeration())
        return;
    // The walk leaves out other volumes' items by this list.
    ZPUtility::writeAppleFileSystemPartionDetails();
    const QString profile = profileOf(details);
    const QString user = userOf(details);
    const QString backupType = text(details, "BackupsetType");
    UserDS *registry = UserDS::userDsObject();
    const auto running = registry->getEnumerationControllerForProfile(profile, user, backupType);
    if (running) {
        if (details.contains(QStringLiteral("FirstTimeLogin")) && running->isValidBackupSet())
            return;
        if (details.contains(QStringLiteral("IsCallFromTimer")))
            running->performCDPOperationOnBackupOrEnumerationCompletion();
        running->stopEnumeration();
        mServices->sendScanningStatus(backupType, profile, user, false, true);
        registry->removeEnumerationControllerForProfile(profile, backupType);
    } else if (user.isEmpty()) {
        return;
    }
    restartWalk(user, profile, backupType, bool(running), details.contains(QStringLiteral("NewBucketOrAdoption")));
}

void EnumerationMessageHandler::restartWalk(const QString &user, const QString &profile, const QString &backupType,
                                            bool replaced, bool newBucket)
{
    mQueue->async([this, user, profile, backupType, replaced, newBucket] {
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        if (!database) {
            daemonTrace(QStringLiteral("No backup-state database for user %1 in profile %2: no enumeration")
                            .arg(user, profile));
            return;
        }
        mServices->sendScanningStatus(backupType, profile, user, false, true);
        if (newBucket)
            database->removeCacheDB();
        const bool emptied =
            database->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(newBucket, false);
        // The database's own queues settle before a new walk writes into it.
        if (replaced)
            std::this_thread::sleep_for(mTimings.afterCleanup);
        if (!emptied) {
            dedupTrace(ZPLoggerSupport::stringWithFormat(
                QStringLiteral("%@Backup Failed DB cleanup for proile name loggineduser: %@ in profile:  %@"),
                {backupType, user, profile}));
            return;
        }
        const auto enumeration = createFileEnumerationObject(user, profile, backupType);
        if (!enumeration)
            return;
        startWalk(enumeration, false);
        database->deleteOldTables();
    });
}

std::shared_ptr<DedupFileEnumeration> EnumerationMessageHandler::createFileEnumerationObject(const QString &user,
                                                                                            const QString &profile,
                                                                                            const QString &backupType)
{
    if (user.isEmpty() || profile.isEmpty())
        return nullptr;
    // The profile's own sign-in details: another profile's secrets never reach this walk.
    const QVariantMap login = ProfileFiles::readDictionary(ZPUtility::pathForApplicationFile(profile), profile);
    const QString password = login.contains(QStringLiteral("EPassword"))
                                 ? decryptedString(text(login, "EPassword"))
                                 : QString();
    const QString key = login.contains(QStringLiteral("encpvtkey"))
                            ? decryptedString(text(login, "encpvtkey"))
                            : mController.privateKeyValueForUser(text(login, "Username"));
    UserDS *registry = UserDS::userDsObject();
    auto enumeration = std::make_shared<DedupFileEnumeration>();
    enumeration->setBackupType(backupType);
    enumeration->setMainController(mServices.get());
    enumeration->setUserName(user);
    enumeration->setProfileName(profile);
    enumeration->setPort(registry->getVornSrvPort(profile));
    enumeration->setEncodedPassword(password);
    enumeration->setEncodedPrivateKey(key);
    enumeration->setUserAtServer(QStringLiteral("%1@%2::home/").arg(text(login, "Username").toLower(),
                                                                     text(login, "serverName")));
    registry->addEnumerationController(enumeration, profile, user, backupType);
    return enumeration;
}

void EnumerationMessageHandler::insertFilesDB(const QVariantMap &details)
{
    const auto enumeration = UserDS::userDsObject()->getEnumerationControllerForProfile(
        text(details, "Profile"), text(details, "UserName"), text(details, "BackupsetType"));
    if (enumeration && !enumeration->isEnumerationProgress()) {
        QStringList paths;
        for (const QVariant &path : details.value(QStringLiteral("Delete")).toList())
            paths.append(path.toString());
        startWalk(enumeration, true, paths);
        return;
    }
    startEnumeration(details);
}

// ---- Messages ----

void EnumerationMessageHandler::handleEnumeration(const QVariantMap &data)
{
    daemonTrace(ZPLoggerSupport::stringWithFormat(QStringLiteral("Enumeration Received with Details %@"), {data}));
    const QString type = text(data, "type");
    if (type == QLatin1String("NormalEnumeration")) {
        startEnumeration(data);
        return;
    }
    if (type == QLatin1String("FileEnumeration") || type == QLatin1String("fileEnumeration")) {
        // The windowed application names the selected paths "fileEnumeration".
        QVariantMap details = data;
        if (!details.contains(QStringLiteral("Delete")) && details.contains(QStringLiteral("fileEnumeration")))
            details.insert(QStringLiteral("Delete"), details.value(QStringLiteral("fileEnumeration")));
        insertFilesDB(details);
        return;
    }
    if (type != QLatin1String("EnumerationNow"))
        return;
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const bool excludes = data.contains(QStringLiteral("ExcludeSettings"));
    if (!data.contains(QStringLiteral("changeBackupSet")) && !excludes) {
        ScheduledEnumeration::enumerationNowFromSetting(mController, user, profile);
        return;
    }
    mController.setIsBackupSetModified(true);
    if (excludes) {
        if (const auto legacy = mController.messageHandlers().legacyJobs)
            legacy->setIsExcludeSettingsModified(true);
    }
    updateCacheDBSkip(user, profile);
    stopBackupAndRestartEnumerationAndBackupWithDetails(
        mController, {{QStringLiteral("userName"), user},
                      {QStringLiteral("profileName"), profile},
                      {QStringLiteral("cancelType"), excludes ? 4 : 5}});
    const auto cdp = mController.vornCDPBackupController();
    if (cdp && isDedup(UserDS::userDsObject()->typeOfUser(user)))
        cdp->changeBackupSetArray();
}

void EnumerationMessageHandler::deleteFilesDB(const QVariantMap &data)
{
    const QString backupType = text(data, "BackupsetType");
    const QString profile = text(data, "Profile");
    const QString user = text(data, "UserName");
    QStringList deleted;
    for (const QVariant &path : data.value(QStringLiteral("Delete")).toList())
        deleted.append(path.toString());
    const QStringList set = backupSetOf(user, profile, backupType);
    const auto enumeration = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, backupType);
    if (enumeration && !enumeration->isEnumerationProgress() && !set.isEmpty()) {
        mQueue->async([this, enumeration, set, deleted, user, profile, backupType] {
            enumeration->resetFileFatcher(set, deleted);
            const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
            if (!database || !database->deleteRecordswithFilePaths(deleted, profile, backupType))
                return;
            mIsDeleteAction = true;
            std::this_thread::sleep_for(mTimings.beforeDeleteCount);
            updateFileDetailsClient(profile, user, backupType, false);
        });
        return;
    }
    sendUpdateFileCount(profile, user,
                        {{QStringLiteral("profile"), profile},
                         {QStringLiteral("UserName"), user},
                         {QStringLiteral("deleteAction"), QStringLiteral("deleteAction")},
                         {QStringLiteral("backuptype"), online()}});
    startEnumeration(data);
}

void EnumerationMessageHandler::updateFileDetailsClient(const QString &profile, const QString &user,
                                                        const QString &backupType, bool isCDP)
{
    if (isCDP || !dedupStatusAllowsEnumeration())
        return;
    QVariantMap data{{QStringLiteral("profile"), mController.getConsoleUserName()},
                     {QStringLiteral("UserName"), user},
                     {QStringLiteral("fileCount"), 0},
                     {QStringLiteral("fileSize"), ZPUtility::formatedFileSizeAsString(quint64(0))},
                     {QStringLiteral("backuptype"), backupType}};
    if (mIsDeleteAction.exchange(false))
        data.insert(QStringLiteral("deleteAction"), QStringLiteral("deleteAction"));
    sendUpdateFileCount(profile, user, data);
}

void EnumerationMessageHandler::updateUI(const QVariantMap &details)
{
    const QString profile = text(details, "profileName");
    const QString user = text(details, "quarvelUserName");
    sendUpdateFileCount(profile, user,
                        {{QStringLiteral("profile"), profile},
                         {QStringLiteral("fileCount"), 0},
                         {QStringLiteral("fileSize"), ZPUtility::formatedFileSizeAsString(quint64(0))},
                         {QStringLiteral("backuptype"), text(details, "BackupsetType")},
                         {QStringLiteral("UserName"), user}});
}

void EnumerationMessageHandler::handleDeleteFilesFromDB(const IPCMessage &)
{
    // The rows themselves leave the drive's listing or the cleanup table by the dispatch.
    daemonTrace(QStringLiteral("DeleteFilesFromDB Received"));
}

void EnumerationMessageHandler::excludeSettingsChanged(const QVariantMap &data)
{
    // Only a running watch of the account rebuilds its watch list.
    const auto cdp = mController.vornCDPBackupController();
    if (cdp && cdp->watchedUserName() == text(data, "UserName") && cdp->isCDPRunning())
        cdp->excludeChanged();
}

void EnumerationMessageHandler::excludeSettingsChangesObservedForDedupUserFromRemote(
    const QVariantMap &details)
{
    const QString user = text(details, "UserName");
    const QString profile = text(details, "Profile");
    updateCacheDBSkip(user, profile);
    if (const auto cdp = mController.vornCDPBackupController())
        cdp->changeBackupSetArray();
    stopBackupAndRestartEnumerationAndBackupWithDetails(mController,
                                                        {{QStringLiteral("userName"), user},
                                                         {QStringLiteral("profileName"), profile},
                                                         {QStringLiteral("cancelType"), 4}});
}

void EnumerationMessageHandler::handleBackupSetChanged(const QVariantMap &data)
{
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const QString changeType = text(data, "ChangeType");
    // The set's sizes are worked out again by the next pass of its size calculator.
    if (const auto trigger = BackupSetSizeTrigger::installed()) {
        if (changeType == online())
            trigger->calculator(false).setShouldOnlineBackupsetChanged(true);
        else if (changeType == QLatin1String("Local"))
            trigger->calculator(true).setShouldLocalBackupsetChanged(true);
    }
    const auto cdp = mController.vornCDPBackupController();
    if (cdp && (isDedup(UserDS::userDsObject()->typeOfUser(user)) || mController.mISCDPBackupRunning())) {
        updateCacheDBSkip(user, profile);
        cdp->changeBackupSetArray();
    }
}

void EnumerationMessageHandler::updateCacheDBSkip(const QString &user, const QString &profile)
{
    const auto cdp = mController.vornCDPBackupController();
    if (!cdp || cdp->watchedUserName() != user || cdp->watchedProfileName() != profile)
        return;
    const QStringList previous = cdp->backupSetArray();
    if (previous.isEmpty())
        return;
    const QStringList current = backupSetOf(user, profile, online());
    // A set that keeps any earlier path must have its cached rows checked; a wholly new one may
    // skip them.
    bool overlaps = current == previous;
    for (const QString &path : current)
        overlaps = overlaps || previous.contains(path);
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldSkipCacheDBCheck(!overlaps);
    if (!overlaps)
        return;
    const auto enumeration = registry->getEnumerationControllerForProfile(profile, user, online());
    if (enumeration && enumeration->checksumCreationStatus() == 2) {
        if (const auto database = registry->dbControllerForUser(user, profile))
            database->copyMainDBToCacheDB();
    }
}

void EnumerationMessageHandler::handleLocalReIndexing(const QVariantMap &data)
{
    const QString user = text(data, "UserName");
    const auto type = UserDS::userDsObject()->typeOfUser(user);
    UserDS::userDsObject()->deleteOldAndRecreateLocalQBDBQueueWrapperObject(
        text(data, "DBPath"), type == AccountType::DedupDBFetch || type == AccountType::Dedup, text(data, "Profile"));
    if (const auto perAccount = mController.messageHandlers().perAccount)
        perAccount->CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin(text(data, "quarvelUserName"));
}
