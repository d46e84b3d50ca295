#include "engine/enumeration/VornCDPBackupController.h"

#include "engine/enumeration/ContinuousProtectionSettings.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/OnlineScheduleItems.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("CDP_> ") + text, true);
}

QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

std::mutex VornCDPBackupController::sTimingsLock;
VornCDPBackupController::Timings VornCDPBackupController::sTimings;

VornCDPBackupController::Timings VornCDPBackupController::timings()
{
    std::lock_guard lock(sTimingsLock);
    return sTimings;
}

VornCDPBackupController::VornCDPBackupController(Services services) : mServices(std::move(services)) {}

VornCDPBackupController::~VornCDPBackupController()
{
    stopCDPController();
}

int VornCDPBackupController::intervalForFrequency(qint64 frequency)
{
    const qint64 seconds = frequency == 1 ? 30 : 60 * frequency;
    return seconds >= 1 && seconds <= 3600 ? int(seconds) : 0;
}

int VornCDPBackupController::accountType() const
{
    return int(UserDS::userDsObject()->typeOfUser(mUserName));
}

QString VornCDPBackupController::watchedUserName() const
{
    std::lock_guard lock(mLock);
    return mCdpController ? mUserName : QString();
}

QString VornCDPBackupController::watchedProfileName() const
{
    std::lock_guard lock(mLock);
    return mCdpController ? mProfileName : QString();
}

QStringList VornCDPBackupController::backupSetArray() const
{
    std::lock_guard lock(mLock);
    return mBackupSetArray;
}

QVariantMap VornCDPBackupController::readSettings() const
{
    return ContinuousProtectionSettings::readDictionary(mUserName, mProfileName);
}

QString VornCDPBackupController::tempFilePath() const
{
    return StringFormat::format(ZPLocalizedString(QStringLiteral("CDPTempFile")), {mUserName});
}

bool VornCDPBackupController::pause(int seconds)
{
    std::unique_lock lock(mTimerLock);
    return !mTimerWake.wait_for(lock, timings().second * seconds, [this] { return mTimerStop; });
}

// ---- Set-up and arming -----------------------------------------------------------------------

void VornCDPBackupController::initializeCDPControllerForUser(const QString &user, const QString &profile)
{
    if (user.isEmpty() || UserDS::userDsObject()->typeOfUser(user) == AccountType::Rsync) {
        trace(QStringLiteral("return initializeCDPControllerForUser"));
        return;
    }
    // Changes not yet backed up are kept: the same pair's wait for the next tick; another pair's
    // wait in its account's list until that account is watched again.
    std::shared_ptr<CDPController> previous;
    if (mUserName == user && mProfileName == profile) {
        std::lock_guard lock(mLock);
        previous = std::move(mCdpController); // watches on until the new watch is in place
    } else {
        removePreviousCDP();
        if (!mUserName.isEmpty())
            writeCDPFilesToTempFileList();
    }
    invalidateCDPTimer();
    {
        std::lock_guard lock(mLock);
        mUserName = user;
        mProfileName = profile;
        mExcludeController = std::make_unique<QuarvelOperationFileExcludeController>();
        mExcludeController->setUserName(user);
        mExcludeController->setProfileName(profile);
        mExcludeController->initializeExcludeDictionary();
    }
    startCDPController();
    initializeCDP();
    endPreviousWatch(std::move(previous));
    mIsResettingWatcher = false; // set by a stop on the way; the new watch is in place
    trace(QStringLiteral("Initialize CDPController for user:%1 and profile: %2").arg(user, profile));
}

void VornCDPBackupController::timerCallForInitilazeCDP(const QVariantMap &details)
{
    initializeCDPControllerForUser(details.value(QStringLiteral("UserName")).toString(),
                                   details.value(QStringLiteral("Profile")).toString());
}

void VornCDPBackupController::startCDPController()
{
    if (mUserName.isEmpty())
        return;
    auto watcher = std::make_shared<CDPController>(mUserName, mProfileName, QStringLiteral("Online"), true);
    watcher->setMainController(this);
    watcher->setDedupAccount(accountType() == 1 || accountType() == 2);
    std::lock_guard lock(mLock);
    mCdpController = std::move(watcher);
}

void VornCDPBackupController::removePreviousCDP()
{
    std::shared_ptr<CDPController> previous;
    {
        std::lock_guard lock(mLock);
        previous = std::move(mCdpController);
    }
    if (previous) {
        previous->stopCDP(); // outside the lock: its queue may be handing a record to updateCDP
        mIsCDPRunning = false;
    }
}

void VornCDPBackupController::endPreviousWatch(std::shared_ptr<CDPController> previous)
{
    if (!previous)
        return;
    std::shared_ptr<CDPController> current;
    {
        std::lock_guard lock(mLock);
        current = mCdpController;
    }
    if (current && !current->isCDPStopped() && !current->folderWatchList().isEmpty()
        && !current->waitUntilWatching(10000))
        trace(QStringLiteral("The new watch of %1 is not in place; the previous one ends anyway").arg(mUserName));
    previous->stopCDP();
}

void VornCDPBackupController::startWatcher()
{
    std::lock_guard lock(mLock);
    if (mCdpController)
        mCdpController->startCDP();
}

void VornCDPBackupController::initializeCDP()
{
    updateBackupSetArray();
    const QVariantMap settings = readSettings();
    const qint64 enabled = settings.value(QStringLiteral("Enabled")).toLongLong();
    const int interval = intervalForFrequency(settings.value(QStringLiteral("Frequency")).toLongLong());
    mCurrentSelectionStatus = enabled;
    if (accountType() == 0) {
        if (enabled == 0) {
            stopCDPController();
            return;
        }
        startWatcher();
        if (interval > 0)
            startCDPTimerWithInterval(interval);
        mIsCDPRunning = true;
        return;
    }
    startWatcher(); // a dedup account's watcher keeps its database current even without backups
    if (enabled == 0) {
        mIsCDPRunning = false;
        invalidateCDPTimer();
        return;
    }
    if (interval == 0)
        return;
    startCDPTimerWithInterval(interval);
    mIsCDPRunning = true;
}

void VornCDPBackupController::receivedCDPUpdateMessageWithDetails(const QVariantMap &details)
{
    if (details.value(QStringLiteral("userName")).toString() != mUserName ||
        details.value(QStringLiteral("profileName")).toString() != mProfileName) {
        trace(QStringLiteral("Received CDP update message for different user or profile"));
        return;
    }
    const QVariantMap settings = readSettings();
    const qint64 enabled = settings.value(QStringLiteral("Enabled")).toLongLong();
    const int interval = intervalForFrequency(settings.value(QStringLiteral("Frequency")).toLongLong());
    mCurrentSelectionStatus = enabled;
    trace(QStringLiteral("Received CDP update message with details Enabled %1 Frequency %2")
              .arg(enabled)
              .arg(settings.value(QStringLiteral("Frequency")).toLongLong()));
    if (accountType() == 0) {
        stopCDPController();
        if (enabled == 0)
            return;
        startCDPController();
        if (interval == 0)
            return;
        updateBackupSetArray();
        startWatcher();
        startCDPTimerWithInterval(interval);
        mIsCDPRunning = true;
        return;
    }
    if (enabled == 0) {
        mIsCDPRunning = false;
        invalidateCDPTimer();
        return;
    }
    if (interval == 0)
        return;
    startCDPTimerWithInterval(interval);
    mIsCDPRunning = true;
}

void VornCDPBackupController::stopCDPController()
{
    mIsResettingWatcher = true;
    removePreviousCDP();
    invalidateCDPTimer();
}

void VornCDPBackupController::keepPendingChangesForNextStart()
{
    // No tick may start a backup now; the account's list is read again by the first tick after
    // the next start.
    invalidateCDPTimer();
    if (mUserName.isEmpty())
        return;
    const qsizetype pending = pendingChanges().size();
    writeCDPFilesToTempFileList();
    if (pending > 0)
        trace(QStringLiteral("Engine exit: %1 changes kept for the next start").arg(pending));
}

// ---- Timer -----------------------------------------------------------------------------------

void VornCDPBackupController::startCDPTimerWithInterval(int seconds)
{
    invalidateCDPTimer();
    {
        std::lock_guard lock(mTimerLock);
        mTimerStop = false;
    }
    const bool typeOne = accountType() == 1;
    mTimerThread = std::thread([this, seconds, typeOne] {
        if (!pause(5))
            return;
        // A real-time setting of a type-1 account needs no timer: its enumeration starts the backups.
        if (typeOne && seconds == 30)
            return;
        mIsResettingWatcher = false;
        trace(QStringLiteral("Vorn CDP Timer started\n"));
        while (pause(seconds)) {
            if (typeOne) {
                if (mServices.initiateCDPBackup)
                    mServices.initiateCDPBackup(mUserName, mProfileName, true);
                else
                    trace(QStringLiteral("No continuous backup of %1: the engine shell decides none").arg(mUserName));
            } else {
                checkCDP();
            }
        }
    });
}

void VornCDPBackupController::invalidateCDPTimer()
{
    {
        std::lock_guard lock(mTimerLock);
        mTimerStop = true;
    }
    mTimerWake.notify_all();
    if (!mTimerThread.joinable())
        return;
    if (mTimerThread.get_id() == std::this_thread::get_id())
        mTimerThread.detach(); // a tick stopping its own timer
    else
        mTimerThread.join();
    trace(QStringLiteral("Vorn CDP Timer invalidated\n"));
}

void VornCDPBackupController::checkCDP()
{
    if (mIsResettingWatcher || !mIsCDPRunning) {
        trace(QStringLiteral("Returning form cdp timer method as it is invalidating"));
        return;
    }
    if (accountType() == 0 && isBackupSetChanged()) {
        trace(QStringLiteral("Backup set is changed inside cdp timer, so reset the folder watch list"));
        resetFileFatcher();
    }
    {
        std::lock_guard lock(mLock);
        if (mCdpChanges.isEmpty() && !QFile::exists(tempFilePath()))
            return;
    }
    if (mServices.isBackupRunning && mServices.isBackupRunning(mUserName, mProfileName)) {
        bool spill = false;
        {
            std::lock_guard lock(mLock);
            spill = mCdpChanges.size() >= 1000;
        }
        if (spill) {
            trace(QStringLiteral("Backup is running so we need to skip Vorn CDP for now"));
            writeCDPFilesToTempFileList();
        }
        return;
    }
    if (checkAnyScheduleJobNow()) {
        trace(QStringLiteral("Skip CDP backup as schedule job is going to start"));
        return;
    }
    cdpFilesFromTempFileList();
    QStringList changes;
    {
        std::lock_guard lock(mLock);
        changes = mCdpChanges;
    }
    if (changes.isEmpty()) {
        trace(QStringLiteral("No items found for Vorn CDP backup"));
        return;
    }
    const QStringList filtered = filterBackupSetForCDP(changes);
    {
        std::lock_guard lock(mLock);
        for (const QString &path : changes) {
            mCdpChangeSet.remove(path);
            mCdpChanges.removeOne(path);
        }
    }
    if (filtered.isEmpty()) {
        trace(QStringLiteral("No items found after filtering Vorn CDP backup: %1").arg(changes.join(QLatin1Char(','))));
        return;
    }
    if (accountType() == 1)
        return;
    startCDPBackup(filtered);
}

bool VornCDPBackupController::checkAnyScheduleJobNow() const
{
    QString error;
    const auto items = onlineScheduleItems(mProfileName, mUserName, &error);
    if (!items) {
        trace(error);
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const QVariantMap &item : *items) {
        if (item.value(QStringLiteral("status")).toInt() == 1)
            return true;
        const QDateTime when = item.value(QStringLiteral("scheduleTime")).toDateTime();
        if (!when.isValid())
            continue;
        const qint64 minutes = now.secsTo(when) / 60;
        if (minutes >= 1 && minutes <= 4)
            return true;
    }
    return false;
}

QVariantMap VornCDPBackupController::continuousBackupRequest(const QString &user, const QString &profile,
                                                             const QStringList &paths)
{
    return {{QStringLiteral("profileName"), profile},
            {QStringLiteral("userName"), user},
            {QStringLiteral("operationStartType"), 2},
            {QStringLiteral("serverType"), UserDS::userDsObject()->typeOfUser(user) != AccountType::Plain ? 1 : 0},
            {QStringLiteral("operationDetailedType"), 0},
            {QStringLiteral("operationType"), 0},
            {QStringLiteral("vornCDPBackupSet"), paths}};
}

void VornCDPBackupController::startCDPBackup(const QStringList &paths)
{
    const QVariantMap details = continuousBackupRequest(mUserName, mProfileName, paths);
    if (!mServices.startCDPBackupOperationWithDetails) {
        trace(QStringLiteral("No engine shell to start the Vorn CDP backup of %1 paths").arg(paths.size()));
        return;
    }
    trace(QStringLiteral("Starting Vorn CDP backup: %1").arg(paths.join(QLatin1Char(','))));
    mServices.startCDPBackupOperationWithDetails(details);
}

// ---- Changes ---------------------------------------------------------------------------------

void VornCDPBackupController::updateCDP(const QVariantMap &record)
{
    const int type = accountType();
    if (type == 0 && !mIsCDPRunning)
        return;
    const QString kind = record.value(QStringLiteral("Type")).toString();
    const QVariantMap data = record.value(QStringLiteral("data")).toMap();
    const QString path = (kind == QLatin1String("FolderMove") || kind == QLatin1String("Rename"))
                             ? data.value(QStringLiteral("newPath")).toString()
                             : data.value(QStringLiteral("filePath")).toString();
    if (kind != QLatin1String("Delete") && (type == 0 || mCurrentSelectionStatus != 0) &&
        shouldConsiderForBackup(path))
        addPendingChange(path);
    if (type == 0)
        return;
    // Dedup accounts keep their backup-state database current with every record, deletions too.
    const auto enumeration =
        UserDS::userDsObject()->getEnumerationControllerForProfile(mProfileName, mUserName, QStringLiteral("Online"));
    if (enumeration)
        enumeration->updateCDP(record);
    else if (!mNoEnumerationTraced.exchange(true))
        trace(QStringLiteral("No enumeration of %1 in profile %2 takes the changes yet; the next walk finds them")
                  .arg(mUserName, mProfileName));
}

void VornCDPBackupController::addPendingChange(const QString &path)
{
    std::lock_guard lock(mLock);
    if (!mCdpChangeSet.contains(path)) {
        mCdpChangeSet.insert(path);
        mCdpChanges << path;
    }
}

void VornCDPBackupController::changesMissed(const QStringList &watched)
{
    const int type = accountType();
    if ((type == 0 && !mIsCDPRunning) || watched.isEmpty())
        return;
    const QString line = QStringLiteral("Continuous protection missed file changes in %1; the backup set is "
                                        "scanned again")
                             .arg(watched.join(QStringLiteral(", ")));
    trace(line);
    ZPBackupProgressLogger::progressLogger()->logDaemonSession(line, true);
    // The monitor's status line says so too (monitors take their tag 0).
    UserDS::userDsObject()->sendDataTagToProfile(
        {{QStringLiteral("type"), QStringLiteral("SetToolTip")},
         {QStringLiteral("data"),
          QVariantMap{{QStringLiteral("message"),
                       QStringLiteral("Continuous protection missed file changes; the backup set is scanned again.")}}}},
        0, mProfileName);
    if (type == 0) {
        // A backup of each watched item sends what changed below it.
        for (const QString &path : watched)
            addPendingChange(path);
        return;
    }
    const auto enumeration =
        UserDS::userDsObject()->getEnumerationControllerForProfile(mProfileName, mUserName, QStringLiteral("Online"));
    if (!enumeration) {
        trace(QStringLiteral("No enumeration of %1 in profile %2 to walk again; the next walk finds the changes")
                  .arg(mUserName, mProfileName));
        return;
    }
    for (const QString &path : watched) {
        const bool folder = QFileInfo(path).isDir();
        QVariantMap data = CDPController::getFileDetails(path);
        data.insert(QStringLiteral("newPath"), path);
        // A folder is walked again; a file of the set is taken as changed.
        enumeration->updateCDP({{QStringLiteral("Type"), folder ? QStringLiteral("FolderMove") : QStringLiteral("Content_Modified")},
                                {QStringLiteral("data"), data},
                                {QStringLiteral("backUpType"), QStringLiteral("Online")}});
    }
}

QStringList VornCDPBackupController::pendingChanges() const
{
    std::lock_guard lock(mLock);
    return mCdpChanges;
}

bool VornCDPBackupController::shouldConsiderForBackup(const QString &path) const
{
    {
        std::lock_guard lock(mLock);
        if (mExcludeController && (mExcludeController->isPathExcluded(path) || mExcludeController->shouldExcludeFile(path)))
            return false;
    }
    if (!doesExistInBackupSet(path))
        return false;
    if (path.contains(QLatin1String("Backups.backupdb")))
        return false;
    return !CDPController::shouldExcludeSymbolicLink(path);
}

bool VornCDPBackupController::doesExistInBackupSet(const QString &path) const
{
    std::lock_guard lock(mLock);
    const QString parent = parentFolder(path);
    for (const QString &entry : std::as_const(mBackupSetArray)) {
        // The parent lies at or below the entry (the entry's own items and deeper ones).
        if (parent == entry || parent.startsWith(entry.endsWith(QLatin1Char('/')) ? entry : entry + QLatin1Char('/'))
            || path.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    trace(QStringLiteral("Skipping CDP as File: %1 is not part of backup set: %2")
              .arg(path, mBackupSetArray.join(QLatin1Char(','))));
    return false;
}

QStringList VornCDPBackupController::filterBackupSetForCDP(const QStringList &paths) const
{
    const QSet<QString> given(paths.begin(), paths.end());
    QStringList kept;
    for (const QString &path : paths) {
        if (given.contains(parentFolder(path)))
            continue; // its folder is backed up anyway
        struct stat st{};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue; // gone since
        kept << path;
    }
    return kept;
}

// ---- Backup set ------------------------------------------------------------------------------

QStringList VornCDPBackupController::readBackupSet(QString *modified) const
{
    engine::EngineSupportFileManager files;
    files.setQuarvelUserName(mUserName);
    files.setUserName(mUserName);
    files.setProfileName(mProfileName);
    const QString path = files.pathForApplicationFile(EngineCatalogueFile::BackupsetPath);
    if (modified) {
        const QFileInfo info(path);
        *modified = info.exists() ? info.lastModified().toString(Qt::ISODateWithMs) : QString();
    }
    return ProfileFiles::readPropertyList(path, mProfileName).toStringList();
}

void VornCDPBackupController::updateBackupSetArray()
{
    QString modified;
    const QStringList set = readBackupSet(&modified);
    std::lock_guard lock(mLock);
    mBackupSetArray = set;
    mLmdOfBackupSetFile = modified;
}

bool VornCDPBackupController::isBackupSetChanged() const
{
    QString modified;
    const QStringList set = readBackupSet(&modified);
    std::lock_guard lock(mLock);
    return modified != mLmdOfBackupSetFile && set != mBackupSetArray;
}

void VornCDPBackupController::changeBackupSetArray()
{
    const QStringList set = readBackupSet(nullptr);
    {
        std::lock_guard lock(mLock);
        if (set == mBackupSetArray)
            return;
    }
    trace(QStringLiteral("Reset file fetcher on change of backup set array"));
    resetFileFatcher();
}

void VornCDPBackupController::excludeChanged()
{
    trace(QStringLiteral("Reset file fetcher on change of exclude setting"));
    resetFileFatcher();
}

void VornCDPBackupController::resetFileFatcher()
{
    mIsResettingWatcher = true;
    std::shared_ptr<CDPController> previous;
    {
        std::lock_guard lock(mLock);
        previous = std::move(mCdpController);
        if (mExcludeController)
            mExcludeController->initializeExcludeDictionary();
    }
    startCDPController();
    updateBackupSetArray();
    startWatcher();
    mIsCDPRunning = true;
    endPreviousWatch(std::move(previous));
    mIsResettingWatcher = false;
}

// ---- Temporary list --------------------------------------------------------------------------

void VornCDPBackupController::writeCDPFilesToTempFileList()
{
    QStringList paths;
    {
        std::lock_guard lock(mLock);
        paths = mCdpChanges;
        mCdpChanges.clear();
        mCdpChangeSet.clear();
    }
    if (paths.isEmpty())
        return;
    const QString file = tempFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QByteArray bytes;
    QFile existing(file);
    if (!SafeFile::isSymbolicLink(file) && existing.open(QIODevice::ReadOnly))
        bytes = existing.readAll();
    existing.close();
    if (!bytes.isEmpty())
        bytes += '\n';
    bytes += paths.join(QLatin1Char('\n')).toUtf8();
    if (SafeFile::replace(file, bytes, 0600))
        return;
    trace(QStringLiteral("The continuous-backup list %1 could not be written; %2 changes wait in memory")
              .arg(file)
              .arg(paths.size()));
    // Ahead of what came in meanwhile, so the next backup still takes every change.
    std::lock_guard lock(mLock);
    QStringList kept;
    for (const QString &path : std::as_const(paths))
        if (!mCdpChangeSet.contains(path)) {
            mCdpChangeSet.insert(path);
            kept << path;
        }
    mCdpChanges = kept + mCdpChanges;
}

void VornCDPBackupController::cdpFilesFromTempFileList()
{
    const QString file = tempFilePath();
    QFile list(file);
    if (SafeFile::isSymbolicLink(file) || !list.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(list.readAll());
    list.close();
    QFile::remove(file);
    std::lock_guard lock(mLock);
    for (const QString &path : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!mCdpChangeSet.contains(path)) {
            mCdpChangeSet.insert(path);
            mCdpChanges << path;
        }
}
