#include "engine/enumeration/DedupFileEnumeration.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupChecksumCreator.h"
#include "engine/enumeration/EnumerationMainController.h"
#include "engine/operations/ProfileSideFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOnlineNewLineList = QStringLiteral("OnlineNewlineFilesList");
const QString kCDPNewLineList = QStringLiteral("CDPBackupeNewlineFilesList");
const QString kIsFile = QStringLiteral("IsFile");
const QString kFileSize = QStringLiteral("fileSize");
const QString kFileCount = QStringLiteral("fileCount");
const QString kFileStatus = QStringLiteral("fileStatus");
constexpr int kSizePushEvery = 3;
constexpr qsizetype kCheckInputBatch = 4000;

// Within the engine one rewrite of a shared side file at a time; the windowed application only
// ever sees whole files, as each write replaces the file at once.
std::mutex gSizeFilesLock;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

QString format(const QString &text, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(text, arguments);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool lstatOf(const QString &path, struct stat *st)
{
    return !path.isEmpty() && ::lstat(encoded(path).constData(), st) == 0;
}

bool existsAtAll(const QString &path)
{
    struct stat st {};
    return lstatOf(path, &st);
}

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

// The item itself or anything below it; a bare prefix would take "/media/Disk 2" for "/media/Disk".
bool isOnOrBelow(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    return path == clean || path.startsWith(withSlash(clean));
}

QString isFileText(const struct stat &st)
{
    return S_ISDIR(st.st_mode) ? QStringLiteral("0") : QStringLiteral("1");
}

// Whether a file of the set cannot be read for lack of permission (mode bits, or a security module).
// Asked as the profile's user, who reads it at backup time: the engine's own rights would open
// every file and hide the refusal.
bool refusesReading(const QString &path, const struct stat &st, const QString &profile)
{
    if (!S_ISREG(st.st_mode))
        return false;
    int error = 0;
    const bool asked = UserFileIdentity::runForPath(path, profile, [&] {
        const int fd =
            ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        error = errno;
        return true;
    });
    // A user identity that could not be taken tells nothing about the file.
    return asked && (error == EACCES || error == EPERM);
}

bool isWritableMount(const MountTable::Mount &mount)
{
    if (mount.options.split(QLatin1Char(',')).contains(QLatin1String("ro")))
        return false;
    return ::access(encoded(mount.mountPoint).constData(), W_OK) == 0;
}

QString joined(const QStringList &items)
{
    return items.join(QStringLiteral(", "));
}

} // namespace

// ---- Places ----

QString DedupFileEnumeration::newLineFilesListPath() const
{
    return profileFile(QStringLiteral("FilePathForNewineFilesList"));
}

QString DedupFileEnumeration::backupsetSizeFilePath() const
{
    return profileFile(QStringLiteral("DedupBackupsetSize"));
}

QString DedupFileEnumeration::backupsetCountFilePath() const
{
    return profileFile(QStringLiteral("BackupsetSizePath"));
}

QString DedupFileEnumeration::permissionDeniedFilePath() const
{
    return profileFile(QStringLiteral("PermissionDeniedFolderFilePath"));
}

QVariantMap DedupFileEnumeration::backupSetSizeDetails() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mBackupSetSizeDetails;
}

bool DedupFileEnumeration::writeSideFile(const QString &path, const QVariant &value) const
{
    return ProfileSideFiles::write(path, value, profileName());
}

void DedupFileEnumeration::pushSizeDetails(const QVariantMap &details, bool shouldUpdateDB)
{
    if (mMainController)
        mMainController->updateBackupSetSizeDetailsForBackupType(1, userName(), profileName(), details,
                                                                 shouldUpdateDB);
}

// ---- Item sizes ----

void DedupFileEnumeration::writeSizeInPlist(const QString &path)
{
    if (flags().cdpEnumerationRunning && !backupSetForEnumeration().contains(path))
        return;
    if (accountType() == AccountType::Plain)
        return;
    const qint64 size = mSizeForCurrentFolder;
    const qint64 count = mFileCountForCurrentFolder;
    const QStringList denied = mFileListFetcher ? mFileListFetcher->permissionDeniedFolders() : QStringList();

    QVariantMap sizes;
    {
        std::lock_guard lock(gSizeFilesLock);
        const QString sizeFile = backupsetSizeFilePath();
        sizes = ProfileSideFiles::readDictionary(sizeFile, profileName());
        QVariantMap entry;
        struct stat st {};
        if (lstatOf(path, &st)) {
            entry.insert(kIsFile, isFileText(st));
            if (refusesReading(path, st, profileName()))
                entry.insert(kFileStatus, false);
        } else {
            const QVariant stored = sizes.value(path).toMap().value(kIsFile);
            if (stored.isValid())
                entry.insert(kIsFile, stored.toString());
        }
        if (denied.contains(path))
            entry.insert(kFileStatus, false);
        entry.insert(kFileSize, size);
        entry.insert(kFileCount, count);
        sizes.insert(path, entry);
        writeSideFile(sizeFile, sizes);

        const QString countFile = backupsetCountFilePath();
        QVariantMap counts = ProfileSideFiles::readDictionary(countFile, profileName());
        counts.insert(path, QString::number(quint64(count)));
        writeSideFile(countFile, counts);
    }

    QVariantMap push;
    {
        QMutexLocker lock(&mFieldsMutex);
        if (mBackupSetSizeDetails.isEmpty()) {
            for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
                mBackupSetSizeDetails.insert(it.key(), QVariantMap());
        }
        mBackupSetSizeDetails.insert(path, QVariantMap{{QStringLiteral("size"), QString::number(size)},
                                                       {QStringLiteral("count"), QString::number(count)}});
        if (++mBackupSetDetailsUpdationCount >= kSizePushEvery && !mBackupSetSizeDetails.isEmpty()) {
            push = mBackupSetSizeDetails;
            mBackupSetDetailsUpdationCount = 0;
        }
    }
    if (!push.isEmpty())
        pushSizeDetails(push, false);
}

void DedupFileEnumeration::deletePlistData()
{
    {
        QMutexLocker lock(&mFieldsMutex);
        mBackupSetSizeDetails.clear();
    }
    if (accountType() == AccountType::Plain)
        return;
    std::lock_guard lock(gSizeFilesLock);
    const QString file = backupsetSizeFilePath();
    const QVariantMap stored = ProfileSideFiles::readDictionary(file, profileName());
    if (stored.isEmpty())
        return;
    QVariantMap kinds;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        QVariantMap entry;
        struct stat st {};
        if (lstatOf(it.key(), &st)) {
            entry.insert(kIsFile, isFileText(st));
        } else {
            const QVariant was = it.value().toMap().value(kIsFile);
            if (was.isValid())
                entry.insert(kIsFile, was.toString());
        }
        kinds.insert(it.key(), entry);
    }
    writeSideFile(file, kinds);
}

void DedupFileEnumeration::updateFileFolderMissingInFile(const QString &path, int updateEvent)
{
    // Remote management reads the sizes from storage again, whichever item changed and how.
    Q_UNUSED(path);
    Q_UNUSED(updateEvent);
    pushSizeDetails({}, true);
}

// ---- Archive-cleanup set ----

void DedupFileEnumeration::setBackupSetForCleanup()
{
    QVariantMap sizes;
    {
        std::lock_guard lock(gSizeFilesLock);
        sizes = ProfileSideFiles::readDictionary(backupsetSizeFilePath(), profileName());
    }
    trace(format(
        QStringLiteral("Modifying backupset for archive cleanup & cdp.Backupset before modification %@"),
        {joined(sizes.keys())}));
    QStringList items;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        const bool folder = it.value().toMap().value(kIsFile).toString() == QLatin1String("0");
        items.append(folder && it.key() != QLatin1String("/") ? withSlash(it.key()) : it.key());
    }
    QStringList partitions =
        ProfileSideFiles::read(
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("systemDiskPartitionDetails"))), profileName())
            .toStringList();
    partitions.removeAll(QStringLiteral("/"));
    const QString volumes = withSlash(SystemLocations::volumesRoot());
    items.removeIf([&](const QString &item) {
        if (!item.startsWith(volumes))
            return false;
        for (const QString &partition : partitions) {
            if (isOnOrBelow(item, partition))
                return false;
        }
        return true;
    });
    trace(format(QStringLiteral("Backupset after Modification : %@"), {joined(items)}));
    QMutexLocker lock(&mFieldsMutex);
    mBackupSetForArchiveCleanup = items;
}

// ---- Permission-denied folders ----

void DedupFileEnumeration::updateMissingPermissionFoldersInPlist()
{
    if (flags().cdpEnumerationRunning || !mFileListFetcher)
        return;
    const QStringList denied = mFileListFetcher->permissionDeniedFolders();
    std::lock_guard lock(ProfileSideFiles::permissionDeniedLock());
    const QString file = permissionDeniedFilePath();
    ProfileSideFiles::remove(file, profileName());
    if (denied.isEmpty())
        return;
    if (writeSideFile(file, QVariant(denied)))
        trace(format(QStringLiteral("Permission denied folder(s)(%@)"), {joined(denied)}));
}

// ---- New-line names ----

void DedupFileEnumeration::appendNewLineNames(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    std::lock_guard lock(ProfileSideFiles::newLineNamesLock());
    appendNewLineNamesLocked(paths);
}

void DedupFileEnumeration::appendNewLineNamesLocked(const QStringList &paths)
{
    const QString file = newLineFilesListPath();
    QVariantMap lists = ProfileSideFiles::readDictionary(file, profileName());
    QStringList names = lists.value(kOnlineNewLineList).toStringList();
    for (const QString &path : paths) {
        if (!names.contains(path))
            names.append(path);
    }
    lists.insert(kOnlineNewLineList, names);
    writeSideFile(file, lists);
}

void DedupFileEnumeration::clearData()
{
    std::lock_guard lock(ProfileSideFiles::newLineNamesLock());
    const QString file = newLineFilesListPath();
    if (!existsAtAll(file))
        return;
    trace(QStringLiteral("====== ClearData : Removing all newline files from plist in Online backup ===== "));
    QVariantMap lists = ProfileSideFiles::readDictionary(file, profileName());
    lists.insert(kOnlineNewLineList, QVariantList());
    writeSideFile(file, lists);
}

void DedupFileEnumeration::addNewLineFileInPlist(const QString &path)
{
    // The first such name of a change makes the file: a name kept nowhere would vanish unreported.
    std::lock_guard lock(ProfileSideFiles::newLineNamesLock());
    trace(QStringLiteral(
        "----  AddNewLineFileInPlist method called  : Writing files with '\n' char in plist ----"));
    appendNewLineNamesLocked({path});
}

namespace {

// Drops every stored name that holds the path, so a removed folder takes its names along.
bool removeNamesHolding(QVariantMap &lists, const QString &key, const QString &path)
{
    if (!lists.contains(key))
        return false;
    QStringList names = lists.value(key).toStringList();
    const qsizetype before = names.size();
    names.removeIf([&](const QString &name) {
        if (!name.contains(path))
            return false;
        trace(QStringLiteral(
            "----  RemoveNewlineFileInPlist method called  :  Removing files with '\n' char from "
            "plist ----"));
        return true;
    });
    lists.insert(key, names);
    return names.size() != before;
}

} // namespace

void DedupFileEnumeration::removeNewlineNames(const QString &path, const QStringList &keys)
{
    if (path.isEmpty())
        return;
    std::lock_guard lock(ProfileSideFiles::newLineNamesLock());
    const QString file = newLineFilesListPath();
    if (!existsAtAll(file))
        return;
    QVariantMap lists = ProfileSideFiles::readDictionary(file, profileName());
    bool changed = false;
    for (const QString &key : keys)
        changed = removeNamesHolding(lists, key, path) || changed;
    if (changed)
        writeSideFile(file, lists);
}

void DedupFileEnumeration::keepNewLineNamesOfChanges(const QStringList &names)
{
    std::lock_guard lock(ProfileSideFiles::newLineNamesLock());
    const QString file = newLineFilesListPath();
    QVariantMap lists = ProfileSideFiles::readDictionary(file, profileName());
    QStringList continuous = lists.value(kCDPNewLineList).toStringList();
    if (continuous.isEmpty() && names.isEmpty())
        return;
    QStringList online = lists.value(kOnlineNewLineList).toStringList();
    for (const QString &name : names) {
        if (!online.contains(name))
            online.append(name);
        if (!continuous.contains(name))
            continuous.append(name);
    }
    if (!names.isEmpty())
        lists.insert(kOnlineNewLineList, online);
    lists.insert(kCDPNewLineList, continuous);
    writeSideFile(file, lists);
}

void DedupFileEnumeration::removeNewlineFileInPlist(const QString &path)
{
    removeNewlineNames(path, {kOnlineNewLineList});
}

void DedupFileEnumeration::removeNewlineFileInPlistForAllBackupTypes(const QString &path)
{
    removeNewlineNames(path, {kOnlineNewLineList, kCDPNewLineList});
}

// ---- Volumes ----

void DedupFileEnumeration::backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path)
{
    const QString root = withSlash(SystemLocations::volumesRoot());
    const QString name = SystemLocations::volumeNameOfPath(path);
    if (!path.startsWith(root) || name.isEmpty())
        return;
    QString volume = root + name;
    // Volumes may be mounted a level deeper (a user's folder under the root): the mount that holds
    // the path is its volume when there is one.
    const auto holding = MountTable::mountHolding(path, MountTable::mounts());
    if (holding && holding->mountPoint.startsWith(root)) {
        if (isWritableMount(*holding))
            return; // the item itself is gone
        volume = holding->mountPoint;
    }
    QMutexLocker lock(&mFieldsMutex);
    mEjectedVolumesSet.insert(StandardPath::standardize(volume));
}

void DedupFileEnumeration::volumeUnmounted(const QString &volumePath)
{
    const QString volume = StandardPath::standardize(volumePath);
    if (volume.isEmpty())
        return;
    for (const QString &item : backupSetForEnumeration()) {
        if (!isOnOrBelow(item, volume))
            continue;
        trace(format(QStringLiteral("Volume UnMounted observed by enumerator : %@"), {volumePath}));
        QMutexLocker lock(&mFieldsMutex);
        mEjectedVolumesSet.insert(volume);
        return;
    }
}

void DedupFileEnumeration::volumeMounted(const QString &volumePath)
{
    mVolumeQueue->async([this, volumePath] { fetchAndSendForrEnumertionForDisk(volumePath); });
}

void DedupFileEnumeration::fetchAndSendForrEnumertionForDisk(const QString &volumePath)
{
    if (accountType() == AccountType::Plain)
        return;
    const QString volume = StandardPath::standardize(volumePath);
    if (volume.isEmpty())
        return;
    ZPUtility::updateListOfNetworkDevices();
    for (const QString &item : backupSetForEnumeration()) {
        if (!isOnOrBelow(item, volume) || shouldExcludeFromEnumerationForFolder(item) ||
            ZPUtility::IsNetworkDrive(item))
            continue;
        trace(format(QStringLiteral("Volume Mounted %@ ,restarting enum for backupset : %@"),
                     {volumePath, item}));
        if (!stopRequested())
            addFolderMoveChange(item);
        QMutexLocker lock(&mFieldsMutex);
        mEjectedVolumesSet.remove(volume);
    }
}

QStringList DedupFileEnumeration::folderMoveChanges() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mFolderMoveChanges;
}

// ---- Pending change records ----

QVariantList DedupFileEnumeration::cdpChanges() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mCDPChanges;
}

std::optional<QVariantList> DedupFileEnumeration::tempCDPChanges() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mTempCDPChanges;
}

void DedupFileEnumeration::setTempCDPChanges(const std::optional<QVariantList> &changes)
{
    QMutexLocker lock(&mFieldsMutex);
    mTempCDPChanges = changes;
}

// A record names its paths inside "data"; a record under a removed folder goes with the folder.
bool DedupFileEnumeration::recordHoldsPath(const QVariant &record, const QString &path)
{
    const QVariantMap map = record.toMap();
    QVariantList values = map.values();
    values += map.value(QStringLiteral("data")).toMap().values();
    for (const QVariant &value : values) {
        if (value.metaType().id() == QMetaType::QString && isOnOrBelow(value.toString(), path))
            return true;
    }
    return false;
}

void DedupFileEnumeration::resetFileFatcher(const QStringList &backupSet, const QStringList &deletedPaths)
{
    ++mIsResetFileWatcher;
    // No change watcher is attached to an enumeration object, so there is no watch list to replace.
    Q_UNUSED(backupSet);
    QVariantList collected;
    if (tempCDPChanges().has_value()) {
        mCdpEventsQueue->sync([this, &collected] {
            if (stopRequested())
                return;
            QMutexLocker lock(&mFieldsMutex);
            QVariantList merged = mTempCDPChanges.value_or(QVariantList());
            merged += mCDPChanges;
            mCDPChanges = merged;
            collected = merged;
        });
    } else {
        collected = cdpChanges();
    }
    mCdpEventsQueue->async([this, collected, deletedPaths] {
        for (const QString &removed : deletedPaths) {
            if (stopRequested())
                break;
            for (const QVariant &record : collected) {
                if (!recordHoldsPath(record, removed))
                    continue;
                QMutexLocker lock(&mFieldsMutex);
                mCDPChanges.removeAll(record);
            }
        }
        --mIsResetFileWatcher;
    });
}

// ---- Results of the checksum pass ----

Result<qint64> DedupFileEnumeration::parseCheckSumOutput(const QString &output)
{
    mMDTCalculationRetryCount = 0;
    const QString user = userName();
    const QString profile = profileName();
    // The pass's rows are taken as they are: every one is to be backed up.
    QStringList skipped;
    const QVariantList records = DedupChecksumCreator::recordsFromOutput(output, true, &skipped);
    for (const QString &line : std::as_const(skipped))
        trace(QStringLiteral("CDP_> parseCheckSumOutput Output string not proper :: %1").arg(line));
    if (records.isEmpty()) {
        trace(format(QStringLiteral("Checksum update failed for user: %@ \n"), {user}));
        return Result<qint64>::success(0);
    }
    const QString setWord = flags().localBackup ? QStringLiteral("Local") : QStringLiteral("Online");
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database)
        return Result<qint64>::failure(QStringLiteral("no backup-state database"));
    qint64 written = 0;
    for (qsizetype from = 0; from < records.size(); from += kCheckInputBatch) {
        if (stopRequested())
            break;
        const QVariantList batch = records.mid(from, kCheckInputBatch);
        if (!database->updateChecksumConsideredAndBackupstatusInZpfile(batch, profile, setWord)) {
            trace(format(QStringLiteral("Checksum update failed for user: %@ \n"), {user}));
            return Result<qint64>::failure(
                QStringLiteral("the backup-state database did not take the results"));
        }
        written += batch.size();
        mFileCount += batch.size();
    }
    return Result<qint64>::success(written);
}

// ---- Direct records ----

bool DedupFileEnumeration::insertFilesDB(const QStringList &paths, const QString &profile,
                                         const QString &user)
{
    QList<DataBaseController::FileRow> records;
    qint64 bytes = 0;
    for (const QString &path : paths) {
        struct stat st {};
        const bool known = lstatOf(path, &st);
        const qint64 size = known ? qint64(st.st_size) : 0;
        const QString modified =
            known ? convertDateFormatToGMT(QString::number(qint64(st.st_mtim.tv_sec))) : QStringLiteral("");
        records.append({path, modified, size, false});
        bytes += size;
    }
    const QString type = backupType();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database || !database->addFilestoDBWithFilePathDetails(records, profile, type))
        return false;
    mFileSizeUpdation += bytes;
    mFileCountUpdation += records.size();
    updateUI(mFileCountUpdation, mFileSizeUpdation);
    trace(format(QStringLiteral("%@Backup Inserted only files : %@ in DB for user: %@ in profile: %@"),
                 {type, joined(paths), user, profile}));
    return true;
}

QStringList
DedupFileEnumeration::getFileListForChecksumCalculationPostAppendingDateSize(const QStringList &paths)
{
    QStringList lines;
    const QStringList files = paths.mid(0, std::max<qsizetype>(paths.size() - 1, 0));
    for (const QString &path : files) {
        struct stat st {};
        if (lstatOf(path, &st))
            lines.append(format(QStringLiteral("%@:%@$%lld"),
                                {path, QString::number(qint64(st.st_mtim.tv_sec)), qint64(st.st_size)}));
        else
            lines.append(format(QStringLiteral("%@:%@$0"),
                                {path, QString::number(QDateTime::currentSecsSinceEpoch())}));
    }
    return lines;
}
