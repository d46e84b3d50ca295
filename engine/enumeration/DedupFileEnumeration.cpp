#include "engine/enumeration/DedupFileEnumeration.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupChecksumHandOver.h"
#include "engine/enumeration/EnumerationMainController.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/FileEnumerationSettings.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/OperationQueue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

constexpr qsizetype kBatchSize = 4000;
constexpr qsizetype kMessageEvery = 500;
constexpr qsizetype kNewLineFlushCount = 10;
constexpr int kMaxPendingInserts = 3;
constexpr int kOrderFileTries = 3;

void pauseFor(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

QString format(const QString &text, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(text, arguments);
}

QString sessionLogPath()
{
    return StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("InteractiveSessionLog")));
}

struct Attributes {
    qint64 size = 0;
    qint64 modified = 0; // seconds since 1970; 0 when unreadable
    bool isLink = false;
    bool isSocket = false;
};

Attributes attributesOf(const struct stat &st)
{
    Attributes attributes;
    // A folder listed on its own carries no bytes.
    attributes.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    attributes.modified = qint64(st.st_mtim.tv_sec);
    attributes.isLink = S_ISLNK(st.st_mode);
    attributes.isSocket = S_ISSOCK(st.st_mode);
    return attributes;
}

// The item itself, never what a link points to.
Attributes attributesOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return attributesOf(st);
}

QString lmdText(qint64 seconds)
{
    return DedupFileEnumeration::modificationText(seconds);
}

} // namespace

DedupFileEnumerationTimings DedupFileEnumeration::timings()
{
    std::lock_guard lock(sTimingsLock);
    return sTimings;
}

std::mutex DedupFileEnumeration::sTimingsLock;
DedupFileEnumerationTimings DedupFileEnumeration::sTimings;

QString DedupFileEnumeration::modificationText(qint64 seconds)
{
    // Once per file of every walk, so not through QDateTime: on this platform its local time is
    // the C library's localtime_r, formatted here by hand. Dates before 1970 and years that are
    // not four digits take the long way.
    const time_t time = time_t(seconds);
    struct tm parts {};
    if (seconds >= 0 && qint64(time) == seconds && ::localtime_r(&time, &parts) &&
        parts.tm_year >= 1000 - 1900 && parts.tm_year <= 9999 - 1900 && parts.tm_sec <= 59) {
        char16_t text[19];
        const auto two = [&text](int at, int value) {
            text[at] = char16_t(u'0' + value / 10);
            text[at + 1] = char16_t(u'0' + value % 10);
        };
        const int year = parts.tm_year + 1900;
        two(0, parts.tm_mon + 1);
        text[2] = u'-';
        two(3, parts.tm_mday);
        text[5] = u'-';
        two(6, year / 100);
        two(8, year % 100);
        text[10] = u' ';
        two(11, parts.tm_hour);
        text[13] = u':';
        two(14, parts.tm_min);
        text[16] = u':';
        two(17, parts.tm_sec);
        return QString(reinterpret_cast<const QChar *>(text), 19);
    }
    const QString text = convertDateFormatToGMT(QString::number(seconds));
    return text.isNull() ? QStringLiteral("") : text;
}

void DedupFileEnumeration::announceToListing() const
{
    std::shared_ptr<DataBaseController> database;
    {
        std::lock_guard lock(mListingDatabaseLock);
        database = mListingDatabase.lock();
    }
    if (database)
        database->announceChange();
}

DedupFileEnumeration::WalkPhase DedupFileEnumeration::changeWalkPhase(WalkPhase (*next)(WalkPhase))
{
    WalkPhase phase = mWalkPhase;
    while (!mWalkPhase.compare_exchange_weak(phase, next(phase))) {
    }
    // A listing waiting for rows also waits for the walk's end.
    announceToListing();
    return phase;
}

void DedupFileEnumeration::beginSelectedWalk()
{
    changeWalkPhase([](WalkPhase phase) {
        return phase == WalkPhase::Idle      ? WalkPhase::Walking
               : phase == WalkPhase::Stopped ? WalkPhase::Stopping
                                             : phase;
    });
}

void DedupFileEnumeration::endWalk()
{
    changeWalkPhase([](WalkPhase phase) {
        return phase == WalkPhase::Walking    ? WalkPhase::Idle
               : phase == WalkPhase::Stopping ? WalkPhase::Stopped
                                              : phase;
    });
}

void DedupFileEnumeration::endStoppedWalk()
{
    changeWalkPhase(
        [](WalkPhase phase) { return phase == WalkPhase::Stopping ? WalkPhase::Stopped : phase; });
}

bool DedupFileEnumeration::requestStop()
{
    const WalkPhase before = changeWalkPhase([](WalkPhase phase) {
        return phase == WalkPhase::Idle      ? WalkPhase::Stopped
               : phase == WalkPhase::Walking ? WalkPhase::Stopping
                                             : phase;
    });
    return before == WalkPhase::Stopping || before == WalkPhase::Stopped;
}

DedupFileEnumeration::DedupFileEnumeration()
    : mExcluder(std::make_unique<QuarvelOperationFileExcludeController>(
          QuarvelOperationFileExcludeController::Flavour::Enumeration)),
      mOpQueueCLUEnumeration(std::make_unique<OperationQueue>(1, QStringLiteral("opQueueCLUEnumeration"))),
      mOpQueueCDPDedup(std::make_unique<OperationQueue>(1, QStringLiteral("opQueueCDPDedup"))),
      mBackupTimerQueue(std::make_unique<SerialQueue>(QStringLiteral("backupTimerQueue"))),
      mChecksumPassQueue(std::make_unique<OperationQueue>(1, QStringLiteral("checksumPassQueue"))),
      mCdpEventsQueue(std::make_unique<SerialQueue>(QStringLiteral("cdpEventsQueue"))),
      mVolumeQueue(std::make_unique<SerialQueue>(QStringLiteral("volumeMountQueue")))
{
}

DedupFileEnumeration::~DedupFileEnumeration()
{
    // The drain and the merges reach this object: they end before any member goes.
    requestStop();
    stopCDPTimer(true);
    if (mCdpTimerThread.joinable())
        mCdpTimerThread.detach(); // destroyed from its own drain; nothing it touches is left to run
    if (mFileListFetcher)
        mFileListFetcher->stopEnumeration();
    mOpQueueCLUEnumeration->cancelAllOperations();
    mOpQueueCDPDedup->cancelAllOperations();
    mOpQueueCDPDedup->waitUntilAllOperationsAreFinished();
    // The pass reaches this object: it ends before any member goes.
    endChecksumPass();
    mChecksumPassQueue.reset();
    dropInsertQueue();
}

// ---- Identity ----

#define ZP_ENUMERATION_STRING(getter, setter, field)                                                         \
    QString DedupFileEnumeration::getter() const                                                             \
    {                                                                                                        \
        QMutexLocker lock(&mFieldsMutex);                                                                    \
        return field;                                                                                        \
    }                                                                                                        \
    void DedupFileEnumeration::setter(const QString &value)                                                  \
    {                                                                                                        \
        QMutexLocker lock(&mFieldsMutex);                                                                    \
        field = value;                                                                                       \
    }

ZP_ENUMERATION_STRING(backupType, setBackupType, mBackupType)
ZP_ENUMERATION_STRING(profileName, setProfileName, mProfileName)
ZP_ENUMERATION_STRING(port, setPort, mPort)
ZP_ENUMERATION_STRING(encodedPassword, setEncodedPassword, mEncodedPassword)
ZP_ENUMERATION_STRING(encodedPrivateKey, setEncodedPrivateKey, mEncodedPrivateKey)
ZP_ENUMERATION_STRING(userAtServer, setUserAtServer, mUserAtServer)

#undef ZP_ENUMERATION_STRING

QString DedupFileEnumeration::userName() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mUserName;
}

void DedupFileEnumeration::setUserName(const QString &value)
{
    {
        QMutexLocker lock(&mFieldsMutex);
        mUserName = value;
    }
    mExcluder->setUserName(value);
}

AccountType DedupFileEnumeration::accountType() const
{
    return UserDS::userDsObject()->typeOfUser(userName());
}

bool DedupFileEnumeration::isDedupAccount() const
{
    const AccountType type = accountType();
    return type == AccountType::DedupDBFetch || type == AccountType::Dedup;
}

QSet<QString> DedupFileEnumeration::ejectedVolumesSet() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mEjectedVolumesSet;
}

QStringList DedupFileEnumeration::backupSetForEnumeration() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mBackupSetForEnumeration;
}

QStringList DedupFileEnumeration::backupSetForArchiveCleanup() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mBackupSetForArchiveCleanup;
}

void DedupFileEnumeration::addFolderMoveChange(const QString &folder)
{
    QMutexLocker lock(&mFieldsMutex);
    mFolderMoveChanges.append(folder);
}

void DedupFileEnumeration::logTrace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

QString DedupFileEnumeration::formattedSize(qint64 bytes) const
{
    return ZPUtility::formatedFileSizeAsString(quint64(std::max<qint64>(bytes, 0)));
}

// ---- Places ----

QString DedupFileEnumeration::profileHome() const
{
    return SystemLocations::homeDirectoryForProfile(profileName());
}

QString DedupFileEnumeration::profileFile(const QString &key) const
{
    const QString value = ZPLocalizedString(key);
    const QString profile = profileName();
    if (value.startsWith(QLatin1Char('~')))
        return StandardPath::standardize(
            format(SystemLocations::expandTildeForProfile(value, profile), {userName()}));
    return StandardPath::standardize(format(value, {profileHome(), userName()}));
}

void DedupFileEnumeration::loadWalkPauses()
{
    const FileEnumerationSettings settings = FileEnumerationSettings::load();
    mFileListFetcher->setSleepForFileEnum(settings.fileDelay);
    mFileListFetcher->setSleepForFolderEnum(settings.folderDelay);
}

bool DedupFileEnumeration::onlineBackupRunning(QVariantMap *details) const
{
    auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    const QString user = userName();
    const QString profile = profileName();
    if (!coordinator->doesOperationExistForUser(user, 0, profile))
        return false;
    if (details)
        *details = coordinator->currentOperationDetailsForUser(user, 0, profile);
    return true;
}

// ---- Exclusion rules ----

void DedupFileEnumeration::initializeExcludeDictionary()
{
    mExcluder->setUserName(userName());
    mExcluder->setProfileName(profileName());
    mExcluder->initializeExcludeDictionary();
    const bool rootStar = mExcluder->isRootStarInExcludeList();
    const bool nothingExcluded = mExcluder->allExcludeCount();
    updateFlags([&](WalkFlags &f) {
        f.rootStarExcluded = rootStar;
        f.nothingExcluded = nothingExcluded;
    });
}

bool DedupFileEnumeration::isPathExcluded(const QString &path) const
{
    return mExcluder->isPathExcluded(path);
}

QStringList DedupFileEnumeration::getBackupSetAfterFiltration(const QStringList &paths)
{
    const WalkFlags rules = flags();
    if (rules.nothingExcluded)
        return paths;
    if (rules.rootStarExcluded)
        return {};
    QStringList remaining;
    QStringList excluded;
    for (const QString &path : paths) {
        if (stopRequested())
            break;
        if (!remaining.contains(path) && mExcluder->shouldConsiderForBackup(path))
            remaining.append(path);
        else
            excluded.append(path);
    }
    if (!stopRequested() && !excluded.isEmpty())
        logExcluded(excluded.join(QStringLiteral("\n")));
    return remaining;
}

// The interactive session log's own road: the line, then its size check, so a walk that
// excludes many files never grows the log past its bound.
void DedupFileEnumeration::logExcluded(const QString &paths) const
{
    ZPLogger::logZephaneSession(format(QStringLiteral("Excluded files set form Backup: Profile:%@, User:%@ : %@"),
                                       {profileName(), userName(), paths}));
}

// ---- Start ----

QStringList DedupFileEnumeration::readDedupOrderFile(const QString &path) const
{
    const QVariantMap order = ProfileFiles::readPropertyList(path, profileName()).toMap();
    QStringList items;
    // Keys are the decimal positions; a missing position is skipped so the rest is still walked.
    for (qsizetype index = 0; index < order.size(); ++index) {
        const QVariant item = order.value(QString::number(index));
        if (item.isValid() && !item.toString().isEmpty())
            items.append(item.toString());
    }
    return items;
}

QStringList DedupFileEnumeration::readBackupSetItems()
{
    const DedupFileEnumerationTimings pauses = timings();
    if (backupType() != QLatin1String("Online"))
        return ProfileFiles::readPropertyList(profileFile(QStringLiteral("LocalBackupsetPath")),
                                              profileName())
            .toStringList();
    if (!isDedupAccount())
        return ProfileFiles::readPropertyList(profileFile(QStringLiteral("BackupsetPath")), profileName())
            .toStringList();

    const QString orderFile = profileFile(QStringLiteral("DedupBackupsetOrder"));
    for (int attempt = 0; attempt < kOrderFileTries && !QFile::exists(orderFile) && !stopRequested();
         ++attempt)
        pauseFor(pauses.orderFileRetry);
    QStringList items = readDedupOrderFile(orderFile);
    for (int retry = 0; items.isEmpty() && retry < 2 && !stopRequested(); ++retry) {
        pauseFor(pauses.emptyBackupSetRetry);
        logTrace(
            format(QStringLiteral("Waiting for files to be added in backup set retryCount is %ld"), {retry}));
        if (retry == 0)
            items = readDedupOrderFile(orderFile);
    }
    if (!items.isEmpty())
        logTrace(format(QStringLiteral("backupSetFiles count is %lu"), {items.size()}));
    return items;
}

void DedupFileEnumeration::startEnumeration()
{
    const bool dedup = isDedupAccount();
    const bool typeOne = accountType() == AccountType::DedupDBFetch;
    logTrace(format(
        QStringLiteral("======== StartEnumeration Method Entry ShouldSkipCacheDB:%d isRealDedupUser:%d "
                       "============ "),
        {int(UserDS::userDsObject()->ShouldSkipCacheDBCheck()), int(typeOne)}));
    if (folderMoveChanges().isEmpty())
        clearData();
    {
        QMutexLocker lock(&mFieldsMutex);
        mExecutorPath = ZPLocalizedString(QStringLiteral("ExecuterPathDedupVorn"));
    }
    if (!checkDedupStatusFromPlist()) {
        logTrace(QStringLiteral("======== StartEnumeration Method Exit ============ "));
        return;
    }
    const bool reWalk = flags().cdpEnumerationRunning;
    if (!reWalk && dedup) {
        QMutexLocker lock(&mFieldsMutex);
        mCDPChanges.clear();
        mFolderMoveChanges.clear();
    }

    {
        auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
        std::lock_guard lock(mListingDatabaseLock);
        mListingDatabase = database;
    }
    beginWalk();
    {
        std::lock_guard lock(mSkippedLinksMutex);
        mSkippedLinks.clear();
        mSkippedLinkCount = 0;
    }
    {
        QMutexLocker lock(&mQueueMutex);
        mDbInsertQueue = std::make_shared<OperationQueue>(1, QStringLiteral("dbInsertQueue"));
    }
    mArrDedupEnumNewFiles.clear();
    mChecksumConsideredFileCount = 0;
    mChecksumSkippedFileCount = 0;
    ZPLogger::clearLogs(sessionLogPath());
    mExcluder->setProfileName(profileName());

    if (!mFileListFetcher)
        mFileListFetcher = std::make_unique<FolderEnumerator>();
    mFileListFetcher->walkAsUserOfProfile(profileName());

    QStringList items;
    if (reWalk) {
        loadWalkPauses();
        logTrace(QStringLiteral("Restarting enumeration for folder move cases"));
        QMutexLocker lock(&mFieldsMutex);
        items = mFolderMoveChanges;
        mFolderMoveChanges.clear();
    } else {
        deletePlistData();
        items = readBackupSetItems();
        QMutexLocker lock(&mFieldsMutex);
        mBackupSetForEnumeration = items;
    }

    if (items.isEmpty()) {
        endWalk();
        if (dedup && !reWalk)
            updateUI(0, 0);
        // The backup timer of a profile is never armed, so there is none to invalidate here.
        if (dedup)
            sendScanningStatus(true);
        return;
    }
    updateFlags([](WalkFlags &f) { f.validBackupSet = true; });

    if (!reWalk) {
        mIsResetFileWatcher = 0;
        if (dedup) {
            sendScanningStatus(false);
            QMutexLocker lock(&mFieldsMutex);
            mCdpFolderMoveDuringBackup.clear();
        }
        initializeExcludeDictionary();
        setBackupSetForCleanup();
    }
    logTrace(format(QStringLiteral("%@ Enumeration Started for loggineduser: %@ in profile:  %@"),
                    {backupType(), userName(), profileName()}));
    if (!reWalk && dedup)
        updateUI(0, 0);

    mFileListFetcher->setDelegate(this);
    mFileListFetcher->shouldEnumerateFolder(true);

    if (!reWalk && dedup)
        startCDPTimer();

    if (dedup) {
        if (typeOne && reWalk) {
            while (flags().cdpChecksumRunning && !stopRequested())
                pauseFor(timings().cdpChecksumPoll);
            updateFlags([](WalkFlags &f) {
                f.cdpChecksumRunning = true;
                f.cdpInitiated = true;
            });
        } else if (typeOne) {
            mOpQueueCDPDedup->cancelAllOperations();
        }
        {
            QMutexLocker lock(&mLockNewLineFile);
            mArrNewLineFilesDedup.clear();
            mArrEmptyFoldersDedup.clear();
        }
        createEnumerationTempFilePaths();
        mEnumerationCurrentFileCount = 0;
        // The walk records every file anew, the rows a pass was filling too; the folder of a pass
        // goes once the pass has ended, never under its run.
        endChecksumPass();
        removeCheckSumTempFilePaths();
        updateFlags([](WalkFlags &f) {
            f.checksumCreationStatus = 1;
            f.calForCDP = false;
        });
        setChecksumFailure({});
        updateServerRoot();
        if (typeOne) {
            const bool skip = !ZPUtility::isAccountDBDownloadedForUser(userName());
            updateFlags([skip](WalkFlags &f) { f.skipSyncCheck = skip; });
            logTrace(skip ? QStringLiteral("SYNCTEST:Skipping sync module during enumeration")
                          : QStringLiteral("SYNCTEST:Sync module will run with enumeration"));
        }
        const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
        const bool cacheDbFlow =
            database && database->isCacheDBExists() && !UserDS::userDsObject()->ShouldSkipCacheDBCheck();
        updateFlags([cacheDbFlow](WalkFlags &f) { f.cacheDbFlow = cacheDbFlow; });
        logTrace(format(QStringLiteral("ENUMERATION_TIME> ENUMERATION STARTED Cache DB Flow:%d\n"),
                        {int(cacheDbFlow)}));
    }
    if (accountType() == AccountType::Plain) {
        if (const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName()))
            database->addRootToVornUserFolderforProfileName(profileName(), backupType());
        loadWalkPauses();
    }

    mFileListFetcher->getFolderSizeForDedup(items);
    // A stopped walk skips the completion that ends it; it walks no more all the same.
    endStoppedWalk();
    logTrace(QStringLiteral("======== StartEnumeration Method Exit ============ "));
}

// ---- Walker callbacks ----

void DedupFileEnumeration::resetFileSizeCount()
{
    mFileCountForCurrentFolder = 0;
    mSizeForCurrentFolder = 0;
}

bool DedupFileEnumeration::shouldExcludeFromEnumerationForFolder(const QString &path)
{
    if (!getBackupSetAfterFiltration({path}).isEmpty())
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        noteSkippedLink(path);
    updateFlags([](WalkFlags &f) { f.didExclude = true; });
    return true;
}

void DedupFileEnumeration::noteSkippedLink(const QString &path)
{
    std::lock_guard lock(mSkippedLinksMutex);
    ++mSkippedLinkCount;
    if (mSkippedLinks.size() < kNamedSkippedLinks)
        mSkippedLinks.append(path);
}

QStringList DedupFileEnumeration::skippedLinks() const
{
    std::lock_guard lock(mSkippedLinksMutex);
    return mSkippedLinks;
}

qint64 DedupFileEnumeration::skippedLinkCount() const
{
    std::lock_guard lock(mSkippedLinksMutex);
    return mSkippedLinkCount;
}

bool DedupFileEnumeration::shouldExcludeEntryOfPassedFolder(const QString &path, bool isFolder,
                                                            const struct stat *st)
{
    // As getBackupSetAfterFiltration({path}), told what the walk knows of the entry.
    const WalkFlags rules = flags();
    if (rules.nothingExcluded)
        return false;
    bool keep = false;
    if (!rules.rootStarExcluded && !stopRequested()) {
        QuarvelOperationFileExcludeController::KnownEntry known;
        known.folderPassed = true;
        known.kindKnown = isFolder || st != nullptr;
        known.linkOrSocket = st != nullptr && (S_ISLNK(st->st_mode) || S_ISSOCK(st->st_mode));
        keep = mExcluder->shouldConsiderForBackup(path, known);
        if (!keep && !stopRequested())
            logExcluded(path);
    }
    if (keep)
        return false;
    if (st != nullptr && S_ISLNK(st->st_mode))
        noteSkippedLink(path);
    updateFlags([](WalkFlags &f) { f.didExclude = true; });
    return true;
}

void DedupFileEnumeration::didCalculateSizeofFolder(const QVariantMap &) {}

void DedupFileEnumeration::didFoundFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const Attributes attributes = attributesOf(path);
    foundFile(path, {attributes.size, attributes.modified}, attributes.isLink || attributes.isSocket);
}

void DedupFileEnumeration::didFoundFileWithStat(const QString &path, const struct stat &st)
{
    if (path.isEmpty())
        return;
    const Attributes attributes = attributesOf(st);
    foundFile(path, {attributes.size, attributes.modified}, attributes.isLink || attributes.isSocket);
}

void DedupFileEnumeration::foundFile(const QString &path, const FoundFile &attributes, bool linkOrSocket)
{
    if (flags().cacheDbFlow) {
        QMutexLocker lock(&mLockforSelectedFile);
        mFileAttributes.insert(path, QVariantMap{{QStringLiteral("size"), attributes.size},
                                                 {QStringLiteral("LMD"), attributes.modified}});
    }
    const bool hasNewLine = QuarvelOperationProcessesFilesCreator::listsCannotCarry(path);
    if (hasNewLine) {
        QStringList full;
        {
            QMutexLocker lock(&mLockNewLineFile);
            mListOfFileNamesWithNewLine.append(path);
            if (mListOfFileNamesWithNewLine.size() >= kNewLineFlushCount)
                full.swap(mListOfFileNamesWithNewLine);
        }
        if (!full.isEmpty())
            appendNewLineNames(full);
    }
    const bool timeMachine = path.contains(QLatin1String("Backups.backupdb"));
    if (!timeMachine && (QuarvelOperationFileExcludeController::isAlias(path) || linkOrSocket))
        return;

    qsizetype waiting = 0;
    if (hasNewLine && isDedupAccount()) {
        QMutexLocker lock(&mLockNewLineFile);
        mArrNewLineFilesDedup.append(path);
        lock.unlock();
        QMutexLocker selected(&mLockforSelectedFile);
        waiting = mSelectedFilePaths.size();
    } else {
        QMutexLocker lock(&mLockforSelectedFile);
        mSelectedFilePaths.insert(path, attributes);
        waiting = mSelectedFilePaths.size();
    }
    mFileCountForCurrentFolder += 1;
    mSizeForCurrentFolder += attributes.size;
    mTotalBytesFound += attributes.size;
    mFileCountUpdationForDedup += 1;

    if (waiting >= kBatchSize && !stopRequested()) {
        InsertFilesInDataBase();
        QMutexLocker lock(&mLockforSelectedFile);
        waiting = mSelectedFilePaths.size();
    }
    if (waiting % kMessageEvery == 0 && !flags().cdpEnumerationRunning && !onlineBackupRunning())
        sendEnumFileDetailsForFile(path);
}

void DedupFileEnumeration::didFoundEmptyFolder(const QString &path)
{
    // Its row is named as the folder and listed like a file; the transfer engine keeps it with its
    // mode. A dedup account's rows get their content checksum from the engine, which a folder has
    // not: its folders get rows of their own, without one, when the walk ends.
    if (!isDedupAccount()) {
        didFoundFile(path);
        return;
    }
    if (path.isEmpty())
        return;
    if (QuarvelOperationProcessesFilesCreator::listsCannotCarry(path)) {
        logTrace(format(QStringLiteral("An empty folder no list can carry is left out: %@"), {path}));
        return;
    }
    QMutexLocker lock(&mLockNewLineFile);
    mArrEmptyFoldersDedup.append(path);
    mFileCountUpdationForDedup += 1;
}

// ---- Batches ----

std::shared_ptr<OperationQueue> DedupFileEnumeration::insertQueue()
{
    QMutexLocker lock(&mQueueMutex);
    return mDbInsertQueue;
}

void DedupFileEnumeration::dropInsertQueue()
{
    std::shared_ptr<OperationQueue> queue;
    {
        QMutexLocker lock(&mQueueMutex);
        queue.swap(mDbInsertQueue);
    }
    if (queue)
        queue->cancelAllOperations();
    // The running insert finishes as the queue goes.
}

void DedupFileEnumeration::waitForInsertsToDrain()
{
    // A stop empties the queue, so this ends with the insert that runs.
    if (const auto queue = insertQueue())
        queue->waitUntilAllOperationsAreFinished();
}

void DedupFileEnumeration::stopForDisabledDedupFlows()
{
    stopEnumeration();
    sendToClient(QStringLiteral("refreshView"), QVariantMap{{QStringLiteral("UserName"), userName()}});
}

void DedupFileEnumeration::InsertFilesInDataBase()
{
    if (!checkDedupStatusFromPlist()) {
        stopForDisabledDedupFlows();
        return;
    }
    QHash<QString, FoundFile> files;
    QVariantMap attributes;
    {
        QMutexLocker lock(&mLockforSelectedFile);
        files.swap(mSelectedFilePaths);
        if (flags().cacheDbFlow) {
            attributes.swap(mFileAttributes);
        }
    }
    if (isDedupAccount())
        insertDedupBatch(files.keys(), attributes);
    else
        insertPlainBatch(files);
}

void DedupFileEnumeration::insertPlainBatch(const QHash<QString, FoundFile> &files)
{
    QList<DataBaseController::FileRow> rows;
    rows.reserve(files.size());
    qsizetype built = 0;
    const bool cdpRewalk = flags().cdpEnumerationRunning;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (stopRequested())
            break;
        const QString &path = it.key();
        if (path.isEmpty())
            continue;
        const FoundFile &file = it.value();
        rows.append({path, lmdText(file.modified), file.size, false});
        if (!cdpRewalk) {
            mFileSizeUpdation += file.size;
            mFileCountUpdation += 1;
        }
        if (built++ % kMessageEvery == 0)
            std::this_thread::yield();
    }
    if (!stopRequested()) {
        // Larger files first, so that their uploads start early.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const DataBaseController::FileRow &a, const DataBaseController::FileRow &b) {
                             return a.size.toLongLong() > b.size.toLongLong();
                         });
        if (const auto queue = insertQueue()) {
            if (queue->operationCount() >= kMaxPendingInserts)
                queue->waitUntilAllOperationsAreFinished();
            const QString user = userName();
            const QString profile = profileName();
            const QString type = backupType();
            const double pause = timings().insertPause;
            queue->addOperation([rows = std::move(rows), user, profile, type, pause] {
                pauseFor(pause);
                const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
                if (!database || !database->addFilestoDBWithFilePathDetails(rows, profile, type))
                    ZPBackupProgressLogger::progressLogger()->logDedupTrace(
                        format(QStringLiteral("%@Backup Failed to insert in DB for user: %@ in profile: %@"),
                               {type, user, profile}),
                        false);
            });
        }
    }
    if (mFileListFetcher && onlineBackupRunning() && mFileListFetcher->sleepForFolderEnum() != 0.01)
        loadWalkPauses();
}

void DedupFileEnumeration::insertDedupBatch(const QStringList &paths, const QVariantMap &attributes)
{
    const WalkFlags walk = flags();
    if (!walk.cdpEnumerationRunning && !walk.cdpChecksumRunning)
        updateUI(mFileCountUpdationForDedup, mTotalBytesFound);
    auto handOver = DedupChecksumHandOver::shared();
    if (!walk.cacheDbFlow) {
        mChecksumConsideredFileCount += paths.size();
        handOver->startCheckSumCalculationForDedupUser(*this, paths);
        return;
    }
    QVariantMap lookup;
    for (const QString &path : paths) {
        const QVariantMap known = attributes.value(path).toMap();
        qint64 size = known.value(QStringLiteral("size")).toLongLong();
        qint64 modified = known.value(QStringLiteral("LMD")).toLongLong();
        if (known.isEmpty()) {
            const Attributes read = attributesOf(path);
            size = read.size;
            modified = read.modified;
        }
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        lookup.insert(path, format(QStringLiteral("'%@':'%@/':%lld:%@"),
                                   {path.mid(slash + 1), slash > 0 ? path.left(slash) : QStringLiteral(""),
                                    size, lmdText(modified)}));
    }
    const QString setWord = walk.localBackup ? QStringLiteral("Local") : QStringLiteral("Online");
    const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName());
    const QVariantMap answer =
        database ? database->searchIfFileWithSameLMDAndSizeExists({lookup}, profileName(), setWord)
                 : QVariantMap();
    QVariantList matching;
    if (answer.isEmpty()) {
        mArrDedupEnumNewFiles += paths;
    } else {
        matching = answer.value(QStringLiteral("matchingRecords")).toList();
        mArrDedupEnumNewFiles += answer.value(QStringLiteral("notMatchingRecords")).toStringList();
    }
    if (mArrDedupEnumNewFiles.size() >= kBatchSize) {
        const QStringList batch = mArrDedupEnumNewFiles.mid(0, kBatchSize);
        mArrDedupEnumNewFiles.remove(0, kBatchSize);
        handOver->startCheckSumCalculationForDedupUser(*this, batch);
        mChecksumConsideredFileCount += kBatchSize;
    }
    if (!matching.isEmpty() && database) {
        database->insertChecksumConsideredAndBackupstatusInZpfile(matching, profileName(), setWord, false,
                                                                  true);
        mChecksumSkippedFileCount += matching.size();
    }
}

// ---- Completion and stop ----

void DedupFileEnumeration::didEndCalculation()
{
    logTrace(
        format(QStringLiteral("Enumeration process completed with stopEnum : %hhd"), {int(stopRequested())}));
    QStringList pendingNames;
    {
        QMutexLocker lock(&mLockNewLineFile);
        pendingNames.swap(mListOfFileNamesWithNewLine);
    }
    if (!pendingNames.isEmpty())
        appendNewLineNames(pendingNames);
    if (stopRequested())
        return;

    const bool dedup = isDedupAccount();
    auto handOver = DedupChecksumHandOver::shared();
    QVariantMap sizes;
    {
        QMutexLocker lock(&mFieldsMutex);
        sizes = mBackupSetSizeDetails;
    }
    if (mMainController)
        mMainController->updateBackupSetSizeDetailsForBackupType(1, userName(), profileName(), sizes, true);
    if (!flags().cdpEnumerationRunning)
        sendScanningStatus(true);
    bool waiting = false;
    {
        QMutexLocker lock(&mLockforSelectedFile);
        waiting = !mSelectedFilePaths.isEmpty();
    }
    if (waiting)
        InsertFilesInDataBase();
    if (!mArrDedupEnumNewFiles.isEmpty()) {
        const QStringList rest = mArrDedupEnumNewFiles;
        mArrDedupEnumNewFiles.clear();
        handOver->startCheckSumCalculationForDedupUser(*this, rest);
        mChecksumConsideredFileCount += rest.size();
        logTrace(format(
            QStringLiteral("ENUMERATION_> FILE_> profile -> [%@], user->[%@] Remaining fileCount->[%lu]\n"),
            {profileName(), userName(), rest.size()}));
    }
    logTrace(
        format(QStringLiteral("ENUMERATION_> profile -> [%@], user->[%@] %@ enumerationFileCount->[%llu]"),
               {profileName(), userName(), QStringLiteral("FileEnumeration"),
                quint64(mEnumerationFileCount.load())}));
    logTrace(format(QStringLiteral("Total no. of files inserted in DB after Enumeration %lld and size %@."),
                    {qint64(mFileCountUpdationForDedup.load()), formattedSize(mTotalBytesFound)}));
    updateMissingPermissionFoldersInPlist();
    if (mFileListFetcher)
        mFileListFetcher->clearData();

    waitForInsertsToDrain();
    endWalk();

    if (dedup) {
        bool selectedEmpty = false;
        {
            QMutexLocker lock(&mLockforSelectedFile);
            selectedEmpty = mSelectedFilePaths.isEmpty();
        }
        QStringList newLineFiles;
        if (selectedEmpty) {
            QMutexLocker lock(&mLockNewLineFile);
            newLineFiles.swap(mArrNewLineFilesDedup);
        }
        if (!newLineFiles.isEmpty())
            handOver->handleFileNamesWithNewline(*this, newLineFiles, flags().cdpInitiated, false);
        // Before the checksum state ends: a backup that waits for it lists these rows too.
        QStringList emptyFolders;
        {
            QMutexLocker lock(&mLockNewLineFile);
            emptyFolders.swap(mArrEmptyFoldersDedup);
        }
        if (!emptyFolders.isEmpty())
            DedupChecksumHandOver::recordEmptyFolders(*this, emptyFolders);
        if (flags().cdpInitiated && mOpQueueCLUEnumeration->operationCount() == 0 &&
            mEnumerationFileCount <= mEnumerationCurrentFileCount) {
            // The re-walk of moved folders is over: merges may run again.
            updateFlags([](WalkFlags &f) {
                f.cdpChecksumRunning = false;
                f.cdpInitiated = false;
            });
            startCDPBackupForDedup();
            handOver->handleEnumerationCompletion(*this);
        }
        bool noFiles = false;
        updateFlags([&](WalkFlags &f) {
            noFiles = f.checksumCreationStatus != 1 && mEnumerationFileCount == 0;
            if (noFiles)
                f.checksumCreationStatus = 2;
        });
        if (noFiles)
            logTrace(QStringLiteral("No Files found"));
    }
    dropInsertQueue();

    QVariantMap running;
    const bool backupRuns = onlineBackupRunning(&running);
    if ((!backupRuns || running.value(QStringLiteral("operationDetailedType")).toInt() == 1) &&
        flags().checksumCreationStatus != 1)
        performCDPOperationOnBackupOrEnumerationCompletion();

    handOver->calculateChecksumForRemainingFiles(*this);
    updateFlags([](WalkFlags &f) { f.cdpEnumerationRunning = false; });
    startBackupWhenEnumerationCompleted(false);
}

void DedupFileEnumeration::stopEnumeration()
{
    if (requestStop())
        return;
    logTrace(format(QStringLiteral("%@Backup Enumeration stoped for loggineduser: %@ in profile:  %@"),
                    {backupType(), userName(), profileName()}));
    cleanup();
    if (mFileListFetcher)
        mFileListFetcher->stopEnumeration();
    {
        QMutexLocker lock(&mFieldsMutex);
        mCDPChanges.clear();
        mFolderMoveChanges.clear();
        mBackupSetSizeDetails.clear();
    }
    stopCDPTimer(false);
    QMutexLocker lock(&mLockNewLineFile);
    mListOfFileNamesWithNewLine.clear();
    mArrEmptyFoldersDedup.clear();
}

void DedupFileEnumeration::cleanup()
{
    dropInsertQueue();
    QMutexLocker lock(&mFieldsMutex);
    mServerRoot.clear();
    mDeviceId.clear();
    mCheckSumVornTempPath.clear();
    // The checksum runs belong to the checksum flow, which stops them on its own.
}
