#include "engine/lists/QuarvelEnumerationBackupProcessesFilesCreator.h"

#include "engine/operations/ProfileSideFiles.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/account/ZPUtility.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
const QString kFileList = QStringLiteral("File");
const QString kWifiFileList = QStringLiteral("Wifi_File");
const QString kLocalNewLines = QStringLiteral("LocalNewlineFilesList");
const QString kNetworkDriveNewLines = QStringLiteral("NetworkDriveNewlineFilesList");
const QString kContinuousNewLines = QStringLiteral("CDPBackupeNewlineFilesList");
const QString kOnlineNewLines = QStringLiteral("OnlineNewlineFilesList");

// One rewrite of the shared new-line names file at a time within the engine.

void dedupTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}
} // namespace

QuarvelEnumerationBackupProcessesFilesCreator::QuarvelEnumerationBackupProcessesFilesCreator()
    : mBackupsetEnumerator(std::make_unique<QuarvelFileSystemEnumerator>())
{
}

QuarvelEnumerationBackupProcessesFilesCreator::~QuarvelEnumerationBackupProcessesFilesCreator()
{
    mBackupsetEnumerator->setDelegate(nullptr);
}

quint64 QuarvelEnumerationBackupProcessesFilesCreator::itemSize(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return quint64(st.st_size);
}

bool QuarvelEnumerationBackupProcessesFilesCreator::isFATDestination() const
{
    const auto data = operationData();
    if (!data || data->operationType() != QuarvelOperationDataModel::LocalBackup)
        return false;
    // The operation controller reads the drive's file system at start (0: FAT32).
    return data->localBackupDriveFileSystem() == 0;
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void QuarvelEnumerationBackupProcessesFilesCreator::startProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Start process file creation for Enumerate type backup Process"),
                         true);
    mNumberOfFiles = 4;
    const auto data = operationData();
    // Every Linux system carries the WebDAV transfer the check of the system's version asks for.
    mShouldConsiderForWebdavTransfer =
        data && data->operationDetailedType() == 9 && data->localBackupDriveType() == 0;
    mIsFATDestination = isFATDestination();
    checkForMissingBackupsetContent();
    initializeEnumerator();
    mBackupsetEnumerator->enumerateSet(operationSet());
}

void QuarvelEnumerationBackupProcessesFilesCreator::stopProcessFileCreation()
{
    setShouldStopProcessFilesCreation(true);
    mBackupsetEnumerator->setShouldStopEnumeration(true);
    writeTraceWithString(QStringLiteral("Stop process file creation for enumerate fetch backup"), true);
}

void QuarvelEnumerationBackupProcessesFilesCreator::initializeEnumerator()
{
    mBackupsetEnumerator->setDelegate(this);
    mBackupsetEnumerator->walkAsUserOfProfile(profileName());
}

// ---------------------------------------------------------------------------------------------
// Walker delegate

void QuarvelEnumerationBackupProcessesFilesCreator::didFoundFile(const QString &path)
{
    // A stop that came before the walk began was cleared by the walk's start; it holds from here.
    if (shouldStopProcessFilesCreation()) {
        mBackupsetEnumerator->setShouldStopEnumeration(true);
        return;
    }
    const quint64 size = itemSize(path);
    if (mIsFATDestination && size > kFAT32Limit) {
        writeTraceWithString(
            QStringLiteral("[Skipped] File: %1, File size: %2 Description: The destination drive "
                           "format is of FAT32, so it can backup files only up to 4 GB in size.")
                .arg(path, ZPUtility::formatedFileSizeAsString(size)),
            true);
    } else {
        bool firstSmallFile = false;
        {
            std::lock_guard lock(mLockforEnumeratedFile);
            if (mShouldConsiderForWebdavTransfer && size <= kWifiSmallFileLimit) {
                mEnumeratedFilePathsLessThan_3MB_ForWifiDevice.append(path);
                firstSmallFile = !mShouldStartBackupForLessThan3MB;
                mShouldStartBackupForLessThan3MB = true;
            } else {
                mEnumeratedFilePaths.append(path);
            }
        }
        if (firstSmallFile)
            if (QuarvelOperationProcessesFilesCreatorProtocol *manager = delegate())
                manager->encounteredLessThan3MBForQuarvelWifiDevice();
    }
    qsizetype pending = 0;
    qsizetype pendingWifi = 0;
    {
        std::lock_guard lock(mLockforEnumeratedFile);
        pending = mEnumeratedFilePaths.size();
        pendingWifi = mEnumeratedFilePathsLessThan_3MB_ForWifiDevice.size();
    }
    if (pending >= qsizetype(mNumberOfFiles) * 1000)
        splitFileListWithFilesArray(takePending(false), false);
    if (pendingWifi >= kWifiBatch)
        splitFileListWithFilesArray(takePending(true), true);
}

void QuarvelEnumerationBackupProcessesFilesCreator::didFoundEmptyFolder(const QString &path)
{
    // Listed like a file; the transfer engine keeps it with its mode.
    didFoundFile(path);
}

bool QuarvelEnumerationBackupProcessesFilesCreator::shouldExcludeFromEnumerationForFolder(const QString &path)
{
    if (shouldStopProcessFilesCreation())
        mBackupsetEnumerator->setShouldStopEnumeration(true);
    if (!excludeController()->isPathExcluded(path))
        return false;
    // A link is not followed nor kept: the session log says so, item by item.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        if (QuarvelOperationProcessesFilesCreatorProtocol *manager = delegate())
            manager->didSkipItem(path, QStringLiteral("a symbolic link is not backed up"));
    if (!mIsExcludeUpdated) {
        mIsExcludeUpdated = true;
        if (QuarvelOperationProcessesFilesCreatorProtocol *manager = delegate())
            manager->updateOperationExtraDataWithKey(QStringLiteral("EDExcludeDuringEnumeration"));
    }
    return true;
}

bool QuarvelEnumerationBackupProcessesFilesCreator::isMountedWritableVolumeHolding(const QString &path) const
{
    // The original's "/Volumes/<name>/": here the mounted volume below the volumes root that holds
    // the path, at whatever depth the system mounts its volumes.
    const QString root = SystemLocations::volumesRoot() + QLatin1Char('/');
    QList<MountTable::Mount> volumes;
    for (const MountTable::Mount &mount : MountTable::mounts()) {
        if (mount.mountPoint.startsWith(root))
            volumes.append(mount);
    }
    const auto volume = MountTable::mountHolding(path, volumes);
    return volume && ZPUtility::isWritableFileAtPath(volume->mountPoint);
}

void QuarvelEnumerationBackupProcessesFilesCreator::backupsetFileFolderDoesNotExistDuringEnumeration(
    const QString &path)
{
    if (!path.startsWith(SystemLocations::volumesRoot() + QLatin1Char('/')))
        return;
    if (isMountedWritableVolumeHolding(path))
        return;
    if (QuarvelOperationProcessesFilesCreatorProtocol *manager = delegate())
        manager->updateOperationExtraDataWithKey(QStringLiteral("EDEjectedDriveDuringEnumeration"));
}

void QuarvelEnumerationBackupProcessesFilesCreator::didConsiderBackupsetContentFileForBackup(
    const QString &path)
{
    QStringList remaining;
    {
        std::lock_guard lock(mLockforEnumeratedFile);
        if (mFoundMissingFiles.contains(path))
            return;
        remaining = QuarvelOperationProcessesFilesCreator::missingFileBackupsetContent();
        if (!remaining.contains(path))
            return;
        mFoundMissingFiles.append(path);
        for (const QString &found : std::as_const(mFoundMissingFiles))
            remaining.removeAll(found);
    }
    writeTraceWithString(QStringLiteral("Removing file %1 from missing backupset content as it exist during "
                                        "enumeration. Current content of missingBackupsetContent : %2")
                             .arg(path, remaining.join(QStringLiteral(", "))));
}

QStringList QuarvelEnumerationBackupProcessesFilesCreator::missingFileBackupsetContent() const
{
    QStringList missing = QuarvelOperationProcessesFilesCreator::missingFileBackupsetContent();
    std::lock_guard lock(mLockforEnumeratedFile);
    for (const QString &found : mFoundMissingFiles)
        missing.removeAll(found);
    return missing;
}

void QuarvelEnumerationBackupProcessesFilesCreator::didEndEnumeration()
{
    updateMissingPermissionFoldersInPlist();
    splitFileListWithFilesArray(takePending(false), false);
    splitFileListWithFilesArray(takePending(true), true);
    if (QuarvelOperationProcessesFilesCreatorProtocol *manager = delegate())
        manager->didCompleteFileListCreationWithDetails({});
}

QStringList QuarvelEnumerationBackupProcessesFilesCreator::takePending(bool isWifi)
{
    std::lock_guard lock(mLockforEnumeratedFile);
    QStringList &pending = isWifi ? mEnumeratedFilePathsLessThan_3MB_ForWifiDevice : mEnumeratedFilePaths;
    QStringList taken;
    taken.swap(pending);
    return taken;
}

// ---------------------------------------------------------------------------------------------
// Permission-denied folders

void QuarvelEnumerationBackupProcessesFilesCreator::updateMissingPermissionFoldersInPlist()
{
    const auto data = operationData();
    const QStringList folders = mBackupsetEnumerator->permissionDeniedFolders();
    const qint32 type = data ? data->operationType() : -1;
    if (data &&
        (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup) &&
        data->operationStartType() != 2) {
        QString key = QStringLiteral("PermissionDeniedFolderFilePath");
        if (type == QuarvelOperationDataModel::LocalBackup)
            key = QStringLiteral("PermissionDeniedLocalFolderFilePath");
        else if (data->operationDetailedType() == 1)
            key = QStringLiteral("PermissionDeniedNetworkDriveFolderFilePath");
        const QString file = QuarvelEngineRunnerServices::profilePath(key, profileName(), {userName()});
        std::lock_guard lock(ProfileSideFiles::permissionDeniedLock());
        ProfileSideFiles::remove(file, profileName());
        if (!folders.isEmpty()) {
            if (!ProfileSideFiles::write(file, QVariant(folders), profileName()))
                writeTraceWithString(
                    QStringLiteral("Permission-denied folders file %1 could not be written").arg(file), true);
            dedupTrace(QStringLiteral("Permission denied local folder(s)(%1)")
                           .arg(folders.join(QStringLiteral(", "))));
        }
    }
    if (!folders.isEmpty())
        mBackupsetEnumerator->clearData();
}

// ---------------------------------------------------------------------------------------------
// Splits

void QuarvelEnumerationBackupProcessesFilesCreator::writeList(const QStringList &lines, bool isWifi)
{
    if (isWifi)
        writeFileForEngineWithFileList(lines, mProcessFilesCreatedLessThan3mbCount++, kWifiFileList);
    else
        writeFileForEngineWithFileList(lines, mProcessFilesCreatedCount++, kFileList);
}

void QuarvelEnumerationBackupProcessesFilesCreator::splitFileListWithFilesArray(const QStringList &paths,
                                                                                bool isLessThan3MBWifdUredod)
{
    const auto data = operationData();
    if (data && data->operationType() == QuarvelOperationDataModel::LocalBackup)
        splitFileListFor4LocalEnginesWithFilesArray(paths, isLessThan3MBWifdUredod);
    else
        splitFileListFor2EnginesWithFilesArray(paths, isLessThan3MBWifdUredod);
}

QString QuarvelEnumerationBackupProcessesFilesCreator::newLineListKey() const
{
    const auto data = operationData();
    if (!data)
        return {};
    if (data->operationType() == QuarvelOperationDataModel::LocalBackup)
        return kLocalNewLines;
    if (data->operationDetailedType() == 1)
        return kNetworkDriveNewLines;
    if (data->operationDetailedType() == 0 && data->operationStartType() == 2)
        return kContinuousNewLines;
    // Another online backup's names go where the manager of that backup looks for them, so that
    // they are reported as failed instead of vanishing.
    return kOnlineNewLines;
}

QString QuarvelEnumerationBackupProcessesFilesCreator::newLineTrace(bool fourLists) const
{
    return fourLists ? QStringLiteral("==== Adding newline files in plist for Local backup =====")
                     : QStringLiteral("==== Adding newline files in plist for Local/CDP/NW backup =====");
}

bool QuarvelEnumerationBackupProcessesFilesCreator::considerPath(const QString &path, quint64 size,
                                                                 bool fourLists, QVariantList *newLineNames,
                                                                 bool *newLineNamesRead)
{
    mTotalFileSizeConsidered += size;
    ++mTotalFilesConsidered;
    // Names no list can carry are kept in the same file as names with a line feed, whose entries
    // the end of the backup reports as failed.
    if (!listsCannotCarry(path))
        return true;
    writeTraceWithString(newLineTrace(fourLists), true);
    const QString key = newLineListKey();
    if (key.isEmpty())
        return false;
    std::lock_guard lock(ProfileSideFiles::newLineNamesLock());
    const QString file = QuarvelEngineRunnerServices::profilePath(
        QStringLiteral("FilePathForNewineFilesList"), profileName(), {userName()});
    QVariantMap lists = ProfileSideFiles::readDictionary(file, profileName());
    if (!*newLineNamesRead) {
        *newLineNames = lists.value(key).toList();
        *newLineNamesRead = true;
    }
    if (key != kOnlineNewLines || !newLineNames->contains(QVariant(path)))
        newLineNames->append(path);
    lists.insert(key, *newLineNames);
    if (!ProfileSideFiles::write(file, lists, profileName()))
        writeTraceWithString(QStringLiteral("New-line names file %1 could not be written").arg(file), true);
    return false;
}

void QuarvelEnumerationBackupProcessesFilesCreator::splitFileListFor4LocalEnginesWithFilesArray(
    const QStringList &paths, bool isLessThan3MBWifdUredod)
{
    QStringList lists[4];
    int turn = 0;
    QVariantList newLineNames;
    bool newLineNamesRead = false;
    for (const QString &path : paths) {
        if (shouldStopProcessFilesCreation())
            return;
        if (!considerPath(path, itemSize(path), true, &newLineNames, &newLineNamesRead))
            continue;
        lists[turn].append(path);
        turn = (turn + 1) % 4;
        for (QStringList &list : lists) {
            if (list.size() >= kListSize) {
                writeList(list, isLessThan3MBWifdUredod);
                list.clear();
            }
        }
    }
    for (const QStringList &list : lists) {
        if (shouldStopProcessFilesCreation())
            return;
        if (!list.isEmpty())
            writeList(list, isLessThan3MBWifdUredod);
    }
}

void QuarvelEnumerationBackupProcessesFilesCreator::splitFileListFor2EnginesWithFilesArray(
    const QStringList &paths, bool isLessThan3MBWifdUredod)
{
    QStringList lists[2];
    quint64 totals[2] = {0, 0};
    QVariantList newLineNames;
    bool newLineNamesRead = false;
    for (const QString &path : paths) {
        if (shouldStopProcessFilesCreation())
            return;
        const quint64 size = itemSize(path);
        if (!considerPath(path, size, false, &newLineNames, &newLineNamesRead))
            continue;
        const int target = totals[0] <= totals[1] ? 0 : 1;
        lists[target].append(path);
        totals[target] += size;
        for (int i = 0; i < 2; ++i) {
            if (lists[i].size() >= kListSize) {
                writeList(lists[i], isLessThan3MBWifdUredod);
                lists[i].clear();
                totals[i] = 0;
            }
        }
    }
    for (const QStringList &list : lists) {
        if (shouldStopProcessFilesCreation())
            return;
        if (!list.isEmpty())
            writeList(list, isLessThan3MBWifdUredod);
    }
}

void QuarvelEnumerationBackupProcessesFilesCreator::splitFileListFor4EnginesWithFilesArray(const QStringList &paths)
{
    splitFileListFor4EnginesWithFilesArray(paths, false);
}

void QuarvelEnumerationBackupProcessesFilesCreator::splitFileListFor4EnginesWithFilesArray(
    const QStringList &paths, bool isLessThan3MBWifdUredod)
{
    QStringList lists[4];
    quint64 totals[4] = {0, 0, 0, 0};
    bool open[4] = {true, true, true, true};
    QVariantList newLineNames;
    bool newLineNamesRead = false;
    for (const QString &path : paths) {
        if (shouldStopProcessFilesCreation())
            return;
        const quint64 size = itemSize(path);
        if (!considerPath(path, size, false, &newLineNames, &newLineNamesRead))
            continue;
        int target = -1;
        for (int i = 0; i < 4; ++i)
            if (open[i] && (target < 0 || totals[i] < totals[target]))
                target = i;
        if (target < 0) {
            writeTraceWithString(noOpenListTrace(open, totals), true);
            continue;
        }
        lists[target].append(path);
        totals[target] += size;
        for (int i = 0; i < 4; ++i) {
            if (lists[i].size() >= kListSize) {
                writeList(lists[i], isLessThan3MBWifdUredod);
                lists[i].clear();
                totals[i] = 0;
                open[i] = false;
            }
        }
    }
    for (const QStringList &list : lists) {
        if (shouldStopProcessFilesCreation())
            return;
        if (!list.isEmpty())
            writeList(list, isLessThan3MBWifdUredod);
    }
}

// ---------------------------------------------------------------------------------------------

void installEnumerationListCreator()
{
    QuarvelEnumerateBackupManager::setFilesCreatorFactory(
        [](const QuarvelEnumerateBackupManager::ListRequest &request)
            -> std::shared_ptr<QuarvelEngineInputFilesCreator> {
            auto creator = std::make_shared<QuarvelEnumerationBackupProcessesFilesCreator>();
            creator->setDelegate(request.delegate);
            creator->setOperationData(request.operationData);
            creator->setUserName(request.userName);
            creator->setProfileName(request.profile);
            creator->setPathForOperationFolder(request.operationFolder);
            creator->setOperationSet(request.set);
            return creator;
        });
}
