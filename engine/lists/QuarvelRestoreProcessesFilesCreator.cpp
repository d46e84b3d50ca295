#include "engine/lists/QuarvelRestoreProcessesFilesCreator.h"
#include "engine/runner/QuarvelVersionRestoreModel.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "engine/operations/QuarvelRestoreManager.h"
#include "engine/operations/QuarvelRestoreSearchController.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelEngineText.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/account/ZPUtility.h"

#include <QMetaType>

#include <algorithm>
#include <limits>

const QString QuarvelRestoreProcessesFilesCreator::kRelativeMarker =
    QStringLiteral("$$$$$$$$$$$$$$###############");

namespace {

const QString kNoFiles = QStringLiteral("Reason: There are no files to restore");
const QString kEmptyNameRefused =
    QStringLiteral("Reason: An item of the restore set has an empty remote path; it was not restored");

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString lastComponent(const QString &path)
{
    return withoutTrailingSlash(path).section(QLatin1Char('/'), -1);
}

QString parentFolder(const QString &path)
{
    const QString clean = withoutTrailingSlash(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

} // namespace

QuarvelRestoreProcessesFilesCreator::QuarvelRestoreProcessesFilesCreator() = default;

QuarvelRestoreProcessesFilesCreator::~QuarvelRestoreProcessesFilesCreator()
{
    setShouldStopProcessFilesCreation(true);
    // The search reports into this object: it goes first, after its last report has returned.
    mSearchController.reset();
}

qint32 QuarvelRestoreProcessesFilesCreator::operationType() const
{
    return mOperationData ? mOperationData->operationType() : QuarvelOperationDataModel::OnlineRestore;
}

qint32 QuarvelRestoreProcessesFilesCreator::detailedType() const
{
    return mOperationData ? mOperationData->operationDetailedType() : 2;
}

qint32 QuarvelRestoreProcessesFilesCreator::serverType() const
{
    return mOperationData ? mOperationData->serverType() : 0;
}

bool QuarvelRestoreProcessesFilesCreator::isFolderVersionRestore() const
{
    return detailedType() == 6 || detailedType() == 7;
}

bool QuarvelRestoreProcessesFilesCreator::isSingleFileVersionRestore() const
{
    return isFolderVersionRestore() && mOperationData &&
           mOperationData->versionModel().versionRestoreType() == 1;
}

QVariantList QuarvelRestoreProcessesFilesCreator::fileRestoreSet() const
{
    std::lock_guard lock(mLockforSearchedFile);
    return mFileRestoreSet;
}

QString QuarvelRestoreProcessesFilesCreator::currentPathForSearch() const
{
    std::lock_guard lock(mLockforSearchedFile);
    return mCurrentPathForSearch;
}

QString QuarvelRestoreProcessesFilesCreator::versionName(const QString &name, qint64 version)
{
    return QuarvelVersionRestoreModel::storedName(name, version);
}

// ---------------------------------------------------------------------------------------------
// Restore set

QString QuarvelRestoreProcessesFilesCreator::restoreSetFilePath() const
{
    QString key = QStringLiteral("RestoreSetSizePath");
    if (operationType() == QuarvelOperationDataModel::LocalRestore)
        key = QStringLiteral("LocalRestoreSetSizePath");
    else if (detailedType() == 3 &&
             (serverType() == 1 || (mOperationData && mOperationData->trashRestoreType() == 1)))
        key = QStringLiteral("RestoreSetSizePathTS");
    else if (detailedType() == 5)
        key = QStringLiteral("RestoresetSizePathSnapShot");
    return QuarvelEngineRunnerServices::profilePath(key, profileName(), {userName()});
}

void QuarvelRestoreProcessesFilesCreator::setRestorSetWithFetchedDetailsOrFiles(
    const QVariant &restoreSetDictionary, const QVariant &entries)
{
    Q_UNUSED(restoreSetDictionary);
    QVariantList set = entries.typeId() == QMetaType::QVariantList ? entries.toList() : QVariantList();
    if (set.isEmpty() && entries.typeId() != QMetaType::QVariantList) {
        const QString file = restoreSetFilePath();
        set = ProfileFiles::readPropertyList(file, profileName()).toList();
        if (set.isEmpty())
            writeTraceWithString(QStringLiteral("Restore set file %1 holds no entries").arg(file), true);
    }
    // An empty name would be searched as the root and restore the whole account: it is refused.
    mEmptyNamesRefused = 0;
    set.removeIf([this](const QVariant &item) {
        const bool empty = item.toMap().value(QStringLiteral("FileName")).toString().trimmed().isEmpty();
        mEmptyNamesRefused += empty ? 1 : 0;
        return empty;
    });
    const bool local = operationType() == QuarvelOperationDataModel::LocalRestore;
    const QString serverRoot = mUserObject ? mUserObject->serverRoot() : QString();
    if (local && (serverType() == 1 || serverType() == 2) && !serverRoot.isEmpty()) {
        for (QVariant &item : set) {
            QVariantMap entry = item.toMap();
            const QString name = entry.value(QStringLiteral("FileName")).toString();
            if (name.startsWith(serverRoot))
                continue;
            entry.insert(QStringLiteral("FileName"), name == QLatin1String("/")
                                                         ? serverRoot
                                                         : QStringLiteral("%1/%2").arg(serverRoot, name));
            item = entry;
        }
    }
    QStringList names;
    for (const QVariant &item : std::as_const(set))
        names.append(item.toMap().value(QStringLiteral("FileName")).toString());
    setOperationSet(names);

    QVariantList files;
    QStringList folders;
    QHash<QString, quint64> sizes;
    QList<SizeLookup> lookups;
    quint64 count = 0;
    quint64 bytes = 0;
    const bool snapshot = detailedType() == 5;
    if (!snapshot && isSingleFileVersionRestore())
        return;
    for (const QVariant &item : std::as_const(set)) {
        const QVariantMap entry = item.toMap();
        QString name = entry.value(QStringLiteral("FileName")).toString();
        if (snapshot && entry.contains(QStringLiteral("fileVersion")))
            name = QStringLiteral("%1_ZPVER00%2")
                       .arg(name, entry.value(QStringLiteral("fileVersion")).toString());
        if (entry.value(QStringLiteral("FileType")).toString() == QLatin1String("Folder")) {
            folders.append(name);
            continue;
        }
        files.append(name);
        ++count;
        const quint64 size = entry.value(QStringLiteral("fileSize")).toULongLong();
        bytes += size;
        // The set's size of a file is the user's word: its list counts what the account says the
        // file holds, looked up before the list is written, or nothing where the read budget's
        // allowance for each file covers the size claimed.
        sizes.insert(name, 0);
        if (!entry.contains(QStringLiteral("fileSize")) || size > kSizeCoveredWithoutLookup)
            lookups.append(setFileLookup(entry.value(QStringLiteral("FileName")).toString(), name));
    }
    if (!snapshot && local) {
        // A local restore looks files up folder by folder: runs of one parent become one group.
        QStringList paths;
        for (const QVariant &file : std::as_const(files))
            paths.append(file.toString());
        std::sort(paths.begin(), paths.end());
        files.clear();
        for (const QString &path : std::as_const(paths)) {
            const QString parent = parentFolder(path);
            QVariantMap group = files.isEmpty() ? QVariantMap() : files.constLast().toMap();
            if (!group.contains(parent)) {
                files.append(QVariantMap{{parent, QStringList{lastComponent(path)}}});
                continue;
            }
            group.insert(parent, group.value(parent).toStringList() << lastComponent(path));
            files.last() = group;
        }
        count = 0;
        bytes = 0;
        sizes.clear();
    }
    // A local restore's run is read to what its files hold on the device, whatever its lists say.
    if (local)
        lookups.clear();
    {
        std::lock_guard lock(mLockforSearchedFile);
        mFileRestoreSet = files;
        mListedSizes = sizes;
        mSizeLookups = lookups;
        mNextSizeLookup = 0;
    }
    mFolderRestoreSet = folders;
    setTotalFilesConsidered(count);
    setTotalFileSizeConsidered(bytes);
}

QuarvelRestoreProcessesFilesCreator::SizeLookup
QuarvelRestoreProcessesFilesCreator::setFileLookup(const QString &setName, const QString &listName) const
{
    if (!isRsync())
        return {listName, setName, QString(), QString(), setName};
    // The listing of the file's folder (of its nightly snapshot, if it names one) for its name:
    // the listing names it below that folder.
    const QStringList parts = ZPUtility::parentFolderAndFilePath(setName);
    const QString folder = parentFolder(parts.value(1));
    const QString parent = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    return {listName, QStringLiteral("%1/%2").arg(parts.value(0), parent), lastComponent(parts.value(1)), parent,
            parent + lastComponent(parts.value(1))};
}

void QuarvelRestoreProcessesFilesCreator::setUpVersionLookup()
{
    const QuarvelVersionRestoreModel &model = mOperationData->versionModel();
    const QString listName = versionName(model.fileName(), model.version());
    std::lock_guard lock(mLockforSearchedFile);
    mListedSizes = {{listName, 0}};
    mSizeLookups.clear();
    // A local device's run is read to what the file holds there.
    if (operationType() == QuarvelOperationDataModel::OnlineRestore)
        mSizeLookups.append({listName, model.fileName(), QString(), QString(), model.fileName(), model.version(), 0});
    mNextSizeLookup = 0;
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void QuarvelRestoreProcessesFilesCreator::startProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Start process file creation for Restore Process"), true);
    for (qint64 refused = 0; refused < mEmptyNamesRefused; ++refused)
        reportError(kEmptyNameRefused, QuarvelOperationErrorDataModel::Failure, false);
    makeSearchController();
    if (isSingleFileVersionRestore()) {
        setUpVersionLookup();
        if (!lookUpNextSize())
            writeSingleFileVersionRestore();
        return;
    }
    if (operationType() == QuarvelOperationDataModel::OnlineRestore)
        startOnlineRestoreForFilesAndSearchForFilteredFolders();
    else
        startSearchForLocalRestore();
}

void QuarvelRestoreProcessesFilesCreator::stopProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Stop process file creation for Restore"), true);
    setShouldStopProcessFilesCreation(true);
    if (mSearchController)
        mSearchController->cancelSearch();
}

void QuarvelRestoreProcessesFilesCreator::writeSingleFileVersionRestore()
{
    const QuarvelVersionRestoreModel &model = mOperationData->versionModel();
    // The totals shown are the request's; what the run reads rests on the account's size alone.
    const quint64 bytes = quint64(std::max(0.0, model.mSizeinBytes()));
    const QString name = versionName(model.fileName(), model.version());
    quint64 listed = 0;
    {
        std::lock_guard lock(mLockforSearchedFile);
        listed = mListedSizes.take(name);
    }
    mTotalFilesConsidered += 1;
    mTotalFileSizeConsidered += bytes;
    writeList({name}, listed);
    complete({{QStringLiteral("totalFilesConsidered"), QVariant::fromValue(quint64(1))},
              {QStringLiteral("totalFileSizeConsidered"), QVariant::fromValue(bytes)}});
}

void QuarvelRestoreProcessesFilesCreator::makeSearchController()
{
    auto search = std::make_unique<QuarvelRestoreSearchController>(
        mUserObject ? mUserObject : std::make_shared<QuarvelUserData>());
    search->setDelegate(this);
    if (isRsync())
        search->setIsVorn(false);
    search->setExecutorPath(mCluPath);
    search->setProxyDetails(mProxyObject);
    search->setProfile(profileName());
    search->setSearchFolderPath(mSearchFolderPath);
    search->setSearchKey(QStringLiteral("/"));
    if (isFolderVersionRestore()) {
        search->setIsFolderVersionRestore(true);
        search->setFolderVersion(mVersionForRestore);
    }
    const bool local = operationType() == QuarvelOperationDataModel::LocalRestore;
    search->setMIsLocalSearch(local);
    search->setOpType(local ? 1 : 0);
    mSearchController = std::move(search);
    mIsSearchRunning = false;
    mCurrentFolderRestoreSetIndex = -1;
}

void QuarvelRestoreProcessesFilesCreator::setSearchObjectForRestoreWithPath(const QString &path,
                                                                            const QString &searchKey)
{
    writeTraceWithString(QStringLiteral("Restore With Path %1 | searchKey: %2").arg(path, searchKey), true);
    if (isRsync()) {
        const QStringList parts = ZPUtility::parentFolderAndFilePath(path);
        mSearchController->setParentFolderPath(parts.value(1));
        mSearchController->setPathRoot(QStringLiteral("%1/%2").arg(parts.value(0), parts.value(1)));
    } else {
        mSearchController->setPathRoot(path);
    }
    mSearchController->setSearchKey(searchKey);
}

// ---------------------------------------------------------------------------------------------
// Online restores

void QuarvelRestoreProcessesFilesCreator::startOnlineRestoreForFilesAndSearchForFilteredFolders()
{
    if (shouldStopProcessFilesCreation())
        return;
    writeTraceWithString(QStringLiteral("Start Online Restore for files and search for Filtered folders"),
                         true);
    if (!lookUpNextSize())
        listSetFilesAndSearchFolders();
}

bool QuarvelRestoreProcessesFilesCreator::lookUpNextSize()
{
    if (shouldStopProcessFilesCreation())
        return false;
    SizeLookup lookup;
    {
        std::lock_guard lock(mLockforSearchedFile);
        if (mNextSizeLookup >= mSizeLookups.size())
            return false;
        if (mNextSizeLookup == kMostSizeLookups) {
            writeTraceWithString(
                QStringLiteral("%1 more files of the restore set are not looked up: their lists "
                               "count none of their size")
                    .arg(mSizeLookups.size() - mNextSizeLookup),
                true);
            mNextSizeLookup = mSizeLookups.size();
            return false;
        }
        lookup = mSizeLookups.at(mNextSizeLookup);
    }
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didStartEngineFileCreation();
    writeTraceWithString(QStringLiteral("Looking up the size the account holds of %1").arg(lookup.recordName),
                         true);
    mLookingUpSizes = true;
    if (lookup.previous >= 0) {
        mSearchController->setIsFolderVersionRestore(true);
        mSearchController->setFolderVersion(lookup.previous);
        mSearchController->setSearchesTrash(detailedType() == 7);
    }
    if (isRsync())
        mSearchController->setParentFolderPath(lookup.parent);
    mSearchController->setPathRoot(lookup.path);
    mSearchController->setSearchKey(lookup.key);
    mSearchController->startSearchWithProcessLib();
    return true;
}

void QuarvelRestoreProcessesFilesCreator::takeLookedUpSize(const QVariantList &records)
{
    std::lock_guard lock(mLockforSearchedFile);
    if (mNextSizeLookup >= mSizeLookups.size())
        return;
    const SizeLookup lookup = mSizeLookups.at(mNextSizeLookup);
    for (const QVariant &item : records) {
        const QVariantMap record = item.toMap();
        const QString name = record.value(QStringLiteral("FileName")).toString();
        // A snapshot's search names the version it found, which may be another than the set's:
        // its size is still one the account holds of the path.
        const bool same = name == lookup.recordName || (!isRsync() && name == lookup.listName) ||
                          (detailedType() == 5 && name.startsWith(lookup.path + QLatin1String("_ZPVER")));
        if (!same || !record.contains(QStringLiteral("FileSize")))
            continue;
        // The newest version's search, when an older one is restored: the search of that one
        // follows, counted back from the newest's number.
        const qint64 newest = record.value(QStringLiteral("VersionInfo")).toLongLong();
        if (lookup.previous == 0 && lookup.version > 0 && newest != lookup.version) {
            if (newest > lookup.version && mSizeLookups.size() == mNextSizeLookup + 1) {
                SizeLookup older = lookup;
                older.previous = newest - lookup.version;
                mSizeLookups.append(older);
            }
            continue;
        }
        mListedSizes.insert(lookup.listName, std::max(mListedSizes.value(lookup.listName),
                                                      record.value(QStringLiteral("FileSize")).toULongLong()));
    }
}

void QuarvelRestoreProcessesFilesCreator::sizeLookupEnded(const QString &errorText)
{
    {
        std::lock_guard lock(mLockforSearchedFile);
        if (!errorText.isEmpty() && mNextSizeLookup < mSizeLookups.size())
            writeTraceWithString(
                QStringLiteral("The size of %1 could not be looked up (%2): its list counts none of it")
                    .arg(mSizeLookups.at(mNextSizeLookup).path, errorText),
                true);
        ++mNextSizeLookup;
    }
    if (shouldStopProcessFilesCreation()) {
        mLookingUpSizes = false;
        completeWithTotals(false);
        return;
    }
    if (lookUpNextSize())
        return;
    mLookingUpSizes = false;
    if (isSingleFileVersionRestore()) {
        writeSingleFileVersionRestore();
        return;
    }
    // The folders' searches count only their own files.
    mFilesFoundByLookups = mSearchController->FileCount();
    listSetFilesAndSearchFolders();
}

void QuarvelRestoreProcessesFilesCreator::listSetFilesAndSearchFolders()
{
    QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate;
    QStringList batch;
    {
        std::lock_guard lock(mLockforSearchedFile);
        if (!mFileRestoreSet.isEmpty()) {
            batch.append(kRelativeMarker);
            for (const QVariant &file : std::as_const(mFileRestoreSet))
                batch.append(file.toString());
            mFileRestoreSet.clear();
        }
    }
    if (!batch.isEmpty()) {
        if (delegate)
            delegate->didStartEngineFileCreation();
        splitFileListWithFilesArray(batch);
    }
    if (!mFolderRestoreSet.isEmpty()) {
        if (!searchNextOnlineFolder())
            completeWithTotals(true);
        return;
    }
    completeWithTotals(true);
}

bool QuarvelRestoreProcessesFilesCreator::searchNextOnlineFolder()
{
    const qint64 index = ++mCurrentFolderRestoreSetIndex;
    if (index >= mFolderRestoreSet.size() || mSearchController->isRunning())
        return false;
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didStartEngineFileCreation();
    mIsSearchRunning = true;
    const QString folder = mFolderRestoreSet.at(index);
    {
        std::lock_guard lock(mLockforSearchedFile);
        mCurrentPathForSearch = folder;
    }
    setSearchObjectForRestoreWithPath(folder + QLatin1Char('/'), QString(QLatin1String("")));
    mSearchController->startSearchWithProcessLib();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Local restores

void QuarvelRestoreProcessesFilesCreator::startSearchForLocalRestore()
{
    writeTraceWithString(QStringLiteral("Start search for Local Restore"), true);
    if (!searchNextLocalEntry())
        complete({{QStringLiteral("errorData"), QVariant::fromValue([] {
                       QuarvelOperationErrorDataModel record;
                       record.setErrorDescription(kNoFiles);
                       record.setFailureType(QuarvelOperationErrorDataModel::Critical);
                       return record;
                   }())}});
}

bool QuarvelRestoreProcessesFilesCreator::searchNextLocalEntry()
{
    if (mSearchController->isRunning())
        return false;
    const QVariantList groups = fileRestoreSet();
    const qint64 file = ++mCurrentFileRestoreSetIndex;
    if (file < groups.size()) {
        if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
            delegate->didStartEngineFileCreation();
        mIsSearchRunning = true;
        const QVariantMap group = groups.at(file).toMap();
        mSearchController->setOpType(2);
        setSearchObjectForRestoreWithPath(group.keys().value(0), QString(QLatin1String("")));
        mSearchController->startSearchForFiles(group);
        return true;
    }
    const qint64 folder = ++mCurrentFolderRestoreSetIndex;
    if (folder < mFolderRestoreSet.size()) {
        if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
            delegate->didStartEngineFileCreation();
        mIsSearchRunning = true;
        mSearchController->setOpType(1);
        setSearchObjectForRestoreWithPath(QStringLiteral("/%1").arg(mFolderRestoreSet.at(folder)),
                                          QStringLiteral("/"));
        mSearchController->startLocalSearch();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Search reports

QString QuarvelRestoreProcessesFilesCreator::listNameForRecord(const QVariantMap &record) const
{
    const QString name = record.value(QStringLiteral("FileName")).toString();
    const qint64 version = mVersionForRestore;
    const qint64 d = record.value(QStringLiteral("VersionInfo")).toLongLong() - version;
    const bool older = isFolderVersionRestore() && version > 0 && d >= 1 && d <= 29;
    if (operationType() == QuarvelOperationDataModel::OnlineRestore)
        return older ? QuarvelVersionRestoreModel::storedName(name, d) : name;
    const QString folderId = record.value(QStringLiteral("folderID")).toString();
    const QString encName = record.value(QStringLiteral("encFilename")).toString();
    if (isFolderVersionRestore())
        return older ? QStringLiteral("/%1/").arg(folderId) + QuarvelVersionRestoreModel::storedName(encName, d)
                     : QStringLiteral("/%1/%2").arg(folderId, encName);
    return QStringLiteral("%1/%2/%3")
        .arg(record.value(QStringLiteral("mpcName")).toString(), folderId, encName);
}

void QuarvelRestoreProcessesFilesCreator::searchDidStart(QuarvelRestoreSearchController *) {}

void QuarvelRestoreProcessesFilesCreator::searchDidReceiveData(const QVariantList &records,
                                                               QuarvelRestoreSearchController *)
{
    if (shouldStopProcessFilesCreation())
        return;
    if (mLookingUpSizes) {
        takeLookedUpSize(records);
        return;
    }
    QStringList names;
    // Folders come back with their files; an empty one is listed on its own at the search's end
    // (online restores of the newest versions, whose list lines are the paths).
    const bool keepFolders =
        operationType() == QuarvelOperationDataModel::OnlineRestore && !isFolderVersionRestore();
    std::unique_lock lock(mLockforSearchedFile);
    for (const QVariant &item : records) {
        const QVariantMap record = item.toMap();
        const QString name = record.value(QStringLiteral("FileName")).toString();
        // A record without its row id gives 0: no order of storing can be read from it.
        const qint64 rowId = record.value(QStringLiteral("RefId")).toString().toLongLong();
        const QString time = record.value(QStringLiteral("FileModificationDate")).toString();
        if (name.endsWith(QLatin1Char('/'))) {
            if (!keepFolders || name.size() <= 1)
                continue;
            const QString folder = name.chopped(1);
            mSearchFolders.insert(folder, {rowId, time});
            for (qsizetype slash = folder.size(); slash > 0;
                 slash = folder.lastIndexOf(QLatin1Char('/'), slash - 1)) {
                FolderRecord &below = mFolderRecordsBelow[folder.left(slash)];
                below.rowId = std::max(below.rowId, rowId);
                below.time = std::max(below.time, time);
            }
            continue;
        }
        const quint64 size = record.value(QStringLiteral("FileSize")).toULongLong();
        names.append(listNameForRecord(record));
        mSearchedFilePath.append(names.last());
        mListedSizes.insert(names.last(), size);
        mTotalFilesConsidered += 1;
        mTotalFileSizeConsidered += size;
        if (keepFolders)
            mWaitingShapes.insert(
                names.last(), {rowId, record.value(QStringLiteral("VersionInfo")).toLongLong(), time, size});
    }
    if (keepFolders)
        for (const QString &name : std::as_const(names))
            for (QString parent = name.left(name.lastIndexOf(QLatin1Char('/')));
                 !parent.isEmpty() && !mFoldersWithFiles.contains(parent);
                 parent = parent.left(parent.lastIndexOf(QLatin1Char('/'))))
                mFoldersWithFiles.insert(parent);
    if (mSearchedFilePath.size() < kSearchBatch)
        return;
    QStringList batch;
    batch.swap(mSearchedFilePath);
    const QList<UncertainShape> uncertain = keepShapesStoredLast(batch);
    lock.unlock();
    reportUncertainShapes(uncertain);
    splitFileListWithFilesArray(batch);
}

QList<QuarvelRestoreProcessesFilesCreator::UncertainShape>
QuarvelRestoreProcessesFilesCreator::keepShapesStoredLast(QStringList &names)
{
    QList<UncertainShape> uncertain;
    if (mWaitingShapes.isEmpty())
        return uncertain;
    // The folder shape of each waiting file's name: the entries below it, those of the files
    // waiting and the folder records.
    struct FolderShape {
        qint64 rowId = 0;
        bool storedAgain = false;
        QString time;
    };
    QHash<QString, FolderShape> folders;
    const auto parentsOf = [](const QString &name) {
        QStringList parents;
        for (qsizetype slash = name.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = name.lastIndexOf(QLatin1Char('/'), slash - 1))
            parents.append(name.left(slash));
        return parents;
    };
    for (auto file = mWaitingShapes.cbegin(); file != mWaitingShapes.cend(); ++file) {
        for (const QString &parent : parentsOf(file.key())) {
            if (!mWaitingShapes.contains(parent))
                continue;
            FolderShape &shape = folders[parent];
            shape.rowId = std::max(shape.rowId, file->rowId);
            shape.storedAgain = shape.storedAgain || file->version > 1;
            shape.time = std::max(shape.time, file->time);
        }
        if (const auto records = mFolderRecordsBelow.constFind(file.key());
            records != mFolderRecordsBelow.cend()) {
            FolderShape &shape = folders[file.key()];
            shape.rowId = std::max(shape.rowId, records->rowId);
            shape.storedAgain = true;
            shape.time = std::max(shape.time, records->time);
        }
    }
    QStringList paths = folders.keys();
    // Outer paths first: a file that wins takes every shape below its name with it.
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    QSet<QString> filesGone;
    QSet<QString> foldersGone;
    const auto belowGoneFolder = [&](const QString &name) {
        const QStringList parents = parentsOf(name);
        return std::any_of(parents.cbegin(), parents.cend(),
                           [&](const QString &parent) { return foldersGone.contains(parent); });
    };
    for (const QString &path : std::as_const(paths)) {
        if (filesGone.contains(path) || belowGoneFolder(path))
            continue;
        const ShapeRecord &file = mWaitingShapes[path];
        const FolderShape &folder = folders[path];
        const bool rows = file.rowId > 0 && folder.rowId > 0;
        const bool folderHasLaterRow = folder.rowId > file.rowId;
        const bool told = rows && (folderHasLaterRow ? file.version <= 1 : !folder.storedAgain);
        const bool folderWins =
            told || folder.time == file.time ? folderHasLaterRow : folder.time > file.time;
        if (folderWins) {
            filesGone.insert(path);
            writeTraceWithString(
                QStringLiteral("The file %1 is an older shape of the folder of that name: not restored")
                    .arg(path),
                true);
        } else {
            foldersGone.insert(path);
            mSearchFolders.removeIf([&path](const auto &folderRecord) {
                return folderRecord.key() == path || folderRecord.key().startsWith(path + QLatin1Char('/'));
            });
            writeTraceWithString(
                QStringLiteral("The folder %1 is an older shape of the file of that name: not restored")
                    .arg(path),
                true);
        }
        if (!told)
            uncertain.append({path, folderWins});
    }
    if (!filesGone.isEmpty() || !foldersGone.isEmpty())
        names.removeIf([&](const QString &name) {
            const auto waiting = mWaitingShapes.constFind(name);
            if (waiting == mWaitingShapes.cend() || (!filesGone.contains(name) && !belowGoneFolder(name)))
                return false;
            mListedSizes.remove(name);
            mTotalFilesConsidered -= 1;
            mTotalFileSizeConsidered -= std::min<quint64>(waiting->bytes, mTotalFileSizeConsidered);
            return true;
        });
    mWaitingShapes.clear();
    return uncertain;
}

void QuarvelRestoreProcessesFilesCreator::reportUncertainShapes(const QList<UncertainShape> &paths)
{
    if (paths.isEmpty())
        return;
    for (const UncertainShape &shape : paths) {
        reportError(
            QStringLiteral("Reason: The account holds both a file and a folder at %1 and cannot tell which "
                           "was backed up last; the %2 was restored")
                .arg(shape.path, shape.restoredAsFolder ? QStringLiteral("folder") : QStringLiteral("file")),
            QuarvelOperationErrorDataModel::Failure, false);
        mUncertainShapes.append(shape.path);
    }
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->noteOperationExtraData(QuarvelOperationProcessesFilesCreatorProtocol::kUncertainShapesKey,
                                         mUncertainShapes);
}

QStringList QuarvelRestoreProcessesFilesCreator::takeEmptyFolders()
{
    std::lock_guard lock(mLockforSearchedFile);
    QStringList empty;
    for (auto folder = mSearchFolders.cbegin(); folder != mSearchFolders.cend(); ++folder)
        if (!mFoldersWithFiles.contains(folder.key()))
            empty.append(folder.key() + QLatin1Char('/'));
    mSearchFolders.clear();
    mFolderRecordsBelow.clear();
    mFoldersWithFiles.clear();
    std::sort(empty.begin(), empty.end());
    return empty;
}

QStringList QuarvelRestoreProcessesFilesCreator::takeSearchedFiles(qsizetype atLeast,
                                                                   QList<UncertainShape> *uncertain)
{
    std::lock_guard lock(mLockforSearchedFile);
    if (mSearchedFilePath.isEmpty() || mSearchedFilePath.size() < atLeast)
        return {};
    QStringList batch;
    batch.swap(mSearchedFilePath);
    *uncertain = keepShapesStoredLast(batch);
    return batch;
}

void QuarvelRestoreProcessesFilesCreator::searchDidFinishSuccessfully(QuarvelRestoreSearchController *search)
{
    if (mLookingUpSizes) {
        sizeLookupEnded(QString());
        return;
    }
    if (!shouldStopProcessFilesCreation()) {
        writeTraceWithString(QStringLiteral("Search did finish successfully"), true);
        if (search->FileCount() == mFilesFoundByLookups && !isFolderVersionRestore())
            reportError(QStringLiteral("Empty Folder encountered: [%1] %2")
                            .arg(QuarvelEngineText::logTime(), search->rootPath()),
                        QuarvelOperationErrorDataModel::Failure, false);
        // The files waiting are weighed against the folder records first: an empty folder of a
        // file's name that lost to it is not listed.
        QList<UncertainShape> uncertain;
        {
            std::lock_guard lock(mLockforSearchedFile);
            uncertain = keepShapesStoredLast(mSearchedFilePath);
        }
        reportUncertainShapes(uncertain);
        const QStringList emptyFolders = takeEmptyFolders();
        if (!emptyFolders.isEmpty()) {
            mTotalFilesConsidered += quint64(emptyFolders.size());
            std::lock_guard lock(mLockforSearchedFile);
            mSearchedFilePath.append(emptyFolders);
        }
        const QStringList rest = takeSearchedFiles(1, &uncertain);
        if (!rest.isEmpty())
            splitFileListWithFilesArray(rest);
        if (!mShouldRestoreMirrorPath) {
            const bool next = operationType() == QuarvelOperationDataModel::OnlineRestore
                                  ? searchNextOnlineFolder()
                                  : searchNextLocalEntry();
            if (next)
                return;
        }
    }
    if (mTotalFilesConsidered == 0)
        writeTraceWithString(QStringLiteral("There are no files from search"), true);
    completeWithTotals(true);
    if (detailedType() == 10 || detailedType() == 11)
        search->closeFileSearchDBQuery();
}

void QuarvelRestoreProcessesFilesCreator::searchDidCancel(QuarvelRestoreSearchController *)
{
    completeWithTotals(false);
}

void QuarvelRestoreProcessesFilesCreator::searchDidFailWithError(const QString &errorText,
                                                                 QuarvelRestoreSearchController *search)
{
    if (mLookingUpSizes) {
        // The restore itself meets whatever made the look-up fail.
        sizeLookupEnded(errorText.isEmpty() ? QStringLiteral("the search failed") : errorText);
        return;
    }
    if (shouldStopProcessFilesCreation()) {
        // Nobody waits for this search any more; the list creation still ends once.
        completeWithTotals(false);
        return;
    }
    writeTraceWithString(QStringLiteral("Search did fail with error with error string %1").arg(errorText),
                         true);
    if (const QString reason = QuarvelRestoreSearchController::unwritableRunFileReason(errorText); !reason.isEmpty()) {
        // The disk is full, not the server away: the run ends with the system's reason.
        failForUnwritableRunFile(reason);
        completeWithTotals(false);
        return;
    }
    if (!errorText.isEmpty()) {
        QuarvelOperationErrorDataModel record;
        record.errorDescriptionForSearchFailureErrors(errorText);
        QString description = record.errorDescription();
        if (errorText == QuarvelRestoreSearchController::localSearchUnavailableText())
            description = QStringLiteral("Reason: ") + errorText;
        else if (description.isEmpty())
            description = errorText.contains(QLatin1String("device is deleted/removed"), Qt::CaseInsensitive)
                              ? QStringLiteral("Reason: Device deleted from account.")
                              : QStringLiteral("Reason: Unable to connect to server.");
        reportError(description, QuarvelOperationErrorDataModel::Critical, false);
        return;
    }
    QList<UncertainShape> uncertain;
    const QStringList batch = takeSearchedFiles(kSearchBatch, &uncertain);
    reportUncertainShapes(uncertain);
    if (!batch.isEmpty()) {
        splitFileListWithFilesArray(batch);
        if (!mShouldRestoreMirrorPath) {
            const qint64 index = ++mCurrentFolderRestoreSetIndex;
            if (index < mFolderRestoreSet.size()) {
                const QString folder = mFolderRestoreSet.at(index);
                if (detailedType() == 10) {
                    search->setPathRoot(QStringLiteral("/%1").arg(folder));
                } else {
                    search->setPathRoot(folder + QLatin1Char('/'));
                    std::lock_guard lock(mLockforSearchedFile);
                    mCurrentPathForSearch = folder;
                }
                search->startSearchWithProcessLib();
                return;
            }
        }
    }
    if (mTotalFilesConsidered > 0) {
        QVariantMap details = cumulativeStatistics();
        details.insert(QStringLiteral("ErrorString"),
                       QStringLiteral("Unable to continue the restore operation."));
        complete(details);
        return;
    }
    completeWithTotals(true);
}

// ---------------------------------------------------------------------------------------------
// Lists and the end

QString QuarvelRestoreProcessesFilesCreator::baseLine(bool relative) const
{
    if (relative)
        return kRelativeMarker;
    if (operationType() == QuarvelOperationDataModel::LocalRestore)
        return QStringLiteral("//");
    const QString searched = currentPathForSearch();
    if (isRsync() && lastComponent(searched).contains(QLatin1String("BackUp_nightly.")))
        return searched;
    return parentFolder(searched);
}

void QuarvelRestoreProcessesFilesCreator::writeList(const QStringList &lines, quint64 listedBytes)
{
    std::lock_guard lock(mWriteLock);
    writeListAndReport(
        lines, mProcessFilesCreatedCount, QStringLiteral("File"),
        {{QuarvelOperationProcessesFilesCreatorProtocol::kListedFileSize, QVariant::fromValue(listedBytes)}});
    ++mProcessFilesCreatedCount;
}

void QuarvelRestoreProcessesFilesCreator::splitFileListWithFilesArray(QStringList names,
                                                                      bool isLessThan3MBWifdUredod)
{
    Q_UNUSED(isLessThan3MBWifdUredod);
    const bool relative = !names.isEmpty() && names.first() == kRelativeMarker;
    if (relative)
        names.removeFirst();
    const bool mirror = mShouldRestoreMirrorPath;
    const bool rsync = isRsync();
    const bool cutSearchedFolder =
        !mirror && !relative && operationType() == QuarvelOperationDataModel::OnlineRestore && !rsync;
    const QStringList head = mirror ? QStringList() : QStringList{baseLine(relative)};
    // A list is worth writing once it holds a name; a list of only its base line is not.
    const qsizetype leastLines = head.size() + 1;
    const QString searched = currentPathForSearch();
    const QString searchedName = lastComponent(searched) + QLatin1Char('/');
    QStringList lists[2] = {head, head};
    quint64 listBytes[2] = {0, 0};
    QList<quint64> sizes;
    {
        std::lock_guard lock(mLockforSearchedFile);
        for (const QString &name : std::as_const(names))
            sizes.append(mListedSizes.take(name));
    }
    QString snapshot;
    const auto write = [&](qsizetype k) {
        if (rsync)
            lists[k].append(snapshot);
        writeList(lists[k], listBytes[k]);
        lists[k] = head;
        listBytes[k] = 0;
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (shouldStopProcessFilesCreation())
            break;
        QString name = names.at(i);
        if (cutSearchedFolder && !searched.isEmpty()) {
            const qsizetype at = name.indexOf(searched);
            if (at >= 0)
                name.remove(at, searched.size());
            // What is left after the cut begins with the slash after the searched folder: one
            // slash between the folder's name and the rest, or the engine reports "a//b".
            if (name.startsWith(QLatin1Char('/')))
                name.remove(0, 1);
            name.prepend(searchedName);
        }
        const QStringList parts = ZPUtility::parentFolderAndFilePath(name);
        bool snapshotChanges = false;
        if (rsync && relative) {
            snapshot = parts.value(0);
            const QString next =
                i + 1 < names.size() ? ZPUtility::snapshotVersion(names.at(i + 1)) : QString();
            snapshotChanges = next != snapshot;
        }
        if (rsync && snapshot.isEmpty())
            snapshot = QStringLiteral("*");
        const qsizetype k = i % 2;
        lists[k].append(parts.value(1));
        // A size the listing claims beyond any disk, or none, saturates rather than wraps.
        listBytes[k] = sizes.at(i) > kUnknownSize - listBytes[k] ? kUnknownSize : listBytes[k] + sizes.at(i);
        if (lists[k].size() >= kListLines || (lists[k].size() >= leastLines && snapshotChanges))
            write(k);
    }
    if (shouldStopProcessFilesCreation())
        return;
    for (qsizetype k = 0; k < 2; ++k)
        if (lists[k].size() >= leastLines)
            write(k);
}

void QuarvelRestoreProcessesFilesCreator::reportError(const QString &description, qint32 failureType,
                                                      bool asCompletion)
{
    QuarvelOperationErrorDataModel record;
    record.setErrorDescription(description);
    record.setFailureType(failureType);
    const QVariantMap details{{QStringLiteral("errorData"), QVariant::fromValue(record)}};
    if (asCompletion) {
        complete(details);
        return;
    }
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didEncounterFileErrorFileListCreationWithDetails(details);
}

void QuarvelRestoreProcessesFilesCreator::completeWithTotals(bool reportNoFiles)
{
    if (reportNoFiles && mTotalFilesConsidered == 0) {
        reportError(kNoFiles, QuarvelOperationErrorDataModel::Critical, true);
        return;
    }
    complete(cumulativeStatistics());
}

void QuarvelRestoreProcessesFilesCreator::complete(const QVariantMap &details)
{
    if (mDidComplete.exchange(true))
        return;
    if (QuarvelOperationProcessesFilesCreatorProtocol *delegate = mDelegate)
        delegate->didCompleteFileListCreationWithDetails(details);
}

// ---------------------------------------------------------------------------------------------

void installRestoreListCreator()
{
    QuarvelRestoreManager::setFilesCreatorFactory([](const QuarvelRestoreManager::ListRequest &request) {
        auto creator = std::make_shared<QuarvelRestoreProcessesFilesCreator>();
        creator->setDelegate(request.delegate);
        creator->setOperationData(request.operationData);
        creator->setUserName(request.userName);
        creator->setProfileName(request.profile);
        creator->setPathForOperationFolder(request.operationFolder);
        creator->setSearchFolderPath(request.searchFolder);
        if (auto *manager = dynamic_cast<QuarvelCoreOperationManager *>(request.delegate)) {
            creator->setUserObject(manager->userObject());
            creator->setProxyObject(manager->proxyObject());
        }
        creator->setRestorSetWithFetchedDetailsOrFiles(request.restoreSet, request.restoreSetSizes);
        if (request.version)
            creator->setVersionForRestore(*request.version);
        if (request.snapShotEndDate.isValid())
            creator->setSnapShotEndDate(request.snapShotEndDate.toString());
        creator->setCluPath(request.cluPath);
        return std::static_pointer_cast<QuarvelEngineInputFilesCreator>(creator);
    });
}
