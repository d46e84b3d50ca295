#include "engine/driver/DriverRestoreLists.h"

#include "common/account/ZPUtility.h"

#include <QMutexLocker>

namespace {
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.section(QLatin1Char('/'), -1);
}

// The folder an rsync restore list names: the snapshot version followed by the folder inside it.
QString rsyncFolderOf(const QString &path)
{
    const QStringList parts = ZPUtility::parentFolderAndFilePath(path);
    const QString inner = folderOf(parts.value(1));
    if (parts.value(0).isEmpty())
        return inner;
    return parts.value(0) + (inner == QLatin1String("/") ? QString() : inner);
}
} // namespace

DriverRestoreLists::DriverRestoreLists(const DriverListFiles &files, DriverState &state, bool storageAccount,
                                       Hooks hooks)
    : mFiles(files), mState(state), mStorageAccount(storageAccount), mHooks(std::move(hooks))
{
}

void DriverRestoreLists::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

qint64 DriverRestoreLists::nextListNumber()
{
    std::lock_guard guard(mState.lock());
    return mState.mBackupsetFileCount++;
}

void DriverRestoreLists::countFile()
{
    std::lock_guard guard(mState.lock());
    ++mState.mTotalFileCount;
}

qint64 DriverRestoreLists::listsWritten() const
{
    std::lock_guard guard(mState.lock());
    return mState.mBackupsetFileCount;
}

bool DriverRestoreLists::bothEnginesStarted() const
{
    std::lock_guard guard(mState.lock());
    return mState.isEngine1Started && mState.isEngine2Started;
}

void DriverRestoreLists::start(const QList<Entry> &entries)
{
    mFiles.recreateFolder();
    {
        std::lock_guard guard(mState.lock());
        mState.mBackupsetCountOnTheFly = mState.mBackupsetCountOnTheFly_LessThan3MB = -1;
        mState.mBackupsetFileCount = mState.mBackupsetFileCount_LessThan3MB = 0;
        mState.mLoadSharerParentPathFolder.clear();
        mState.presentFolderPath.clear();
        mState.mFolderForRelativeRestoreRead.clear();
        mState.presentSnapshotFolderVersion.clear();
        mState.isUpdatedLogFileTransferDetails = mState.isUpdatedUserLogoutMsg = false;
        mState.mFilesEnumerationComplete = mState.mFilesEnumerationDone = false;
        mState.mIsBackupRunning = true;
        mState.mTotalFileCount = mState.mFileInSyncCount = 0;
        mState.mSuccessCount = mState.mFailureCount = mState.skippedFileCount = 0;
        mState.isEngine1Started = mState.isEngine2Started = 0;
        mState.isSearchFinished = false;
    }
    mTotalBytes = 0;
    mSearchFinished = false;
    mFolders.clear();
    mFolderIndex = 0;
    mFolderForWrite.clear();
    mAllSelectedPaths.clear();
    {
        QMutexLocker locker(&mLock);
        mSelected.clear();
    }
    trace(QStringLiteral("Start of writeRestorsetObjectsToFile  "));
    for (const Entry &entry : entries) {
        if (mHooks.cancelled())
            return;
        if (entry.type == Entry::Type::Folder) {
            mAllSelectedPaths << entry.name.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
            mFolders << entry.name;
        } else if (entry.type == Entry::Type::File) {
            {
                QMutexLocker locker(&mLock);
                if (mStorageAccount && mSelected.isEmpty())
                    mSelected << DriverListFiles::kNoParentMarker;
                mSelected << entry.name;
            }
            mAllSelectedPaths << lastComponent(entry.name);
            mTotalBytes += entry.size;
        }
    }
    const QStringList files = takeCollected();
    if (mStorageAccount)
        writeStorageLists(files);
    else
        writeRsyncFiles(files);
    if (mFolders.isEmpty()) {
        finishEnumeration();
        return;
    }
    searchCurrentFolder();
}

void DriverRestoreLists::collect(const QString &path, qint64 size)
{
    QMutexLocker locker(&mLock);
    mSelected << path;
    mTotalBytes += size;
}

qsizetype DriverRestoreLists::collectedCount() const
{
    QMutexLocker locker(&mLock);
    return mSelected.size();
}

QStringList DriverRestoreLists::takeCollected()
{
    QMutexLocker locker(&mLock);
    return std::exchange(mSelected, {});
}

QString DriverRestoreLists::parentLineOfFolderBeingWritten() const
{
    return folderOf(mFolderForWrite) + QLatin1Char('/');
}

void DriverRestoreLists::startOnce(int engine, const QString &list)
{
    if (engine != 1 && engine != 2)
        return;
    {
        std::lock_guard guard(mState.lock());
        qint64 &started = engine == 1 ? mState.isEngine1Started : mState.isEngine2Started;
        if (started)
            return;
        started = 1;
    }
    mHooks.startEngine(engine, list);
}

void DriverRestoreLists::writeStorageList(QStringList lines, int engine)
{
    if (mHooks.cancelled())
        return;
    // Searched files are relative to the searched folder's parent, named on the first line.
    if (lines.value(0) != DriverListFiles::kNoParentMarker)
        lines.prepend(parentLineOfFolderBeingWritten());
    const QString list = mFiles.listPath(nextListNumber());
    mFiles.write(list, lines.join(QLatin1Char('\n')));
    startOnce(engine, list);
}

void DriverRestoreLists::writeList(const QStringList &lines, const std::optional<QString> &parent, int engine)
{
    const QString list = mFiles.listPath(nextListNumber());
    mFiles.write(list, lines.join(QLatin1Char('\n')), parent);
    startOnce(engine, list);
}

void DriverRestoreLists::writeStorageLists(QStringList paths)
{
    const bool markerMode = !paths.isEmpty() && paths.first() == DriverListFiles::kNoParentMarker;
    if (markerMode)
        paths.removeFirst();
    // Index 0 is engine two's.
    QStringList lists[2];
    const QString folder = lastComponent(mFolderForWrite);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QString path = paths[i];
        if (markerMode) {
            for (QStringList &list : lists)
                if (list.isEmpty())
                    list << DriverListFiles::kNoParentMarker;
        } else {
            // "<folder>/<path below the searched folder>", without doubling the slash between.
            const qsizetype at = path.indexOf(mFolderForWrite);
            QString rest = at >= 0 ? path.remove(at, mFolderForWrite.size()) : path;
            while (rest.startsWith(QLatin1Char('/')))
                rest.remove(0, 1);
            path = folder + QLatin1Char('/') + rest;
        }
        lists[i % 2 == 0 ? 1 : 0] << path;
        countFile();
        for (int engine = 1; engine <= 2; ++engine) {
            if (lists[engine - 1].size() >= DriverListFiles::kBatchSize) {
                writeStorageList(std::exchange(lists[engine - 1], {}), engine);
            }
        }
    }
    for (int engine = 1; engine <= 2; ++engine)
        if (!lists[engine - 1].isEmpty())
            writeStorageList(std::exchange(lists[engine - 1], {}), engine);
}

void DriverRestoreLists::writeSearchResults(const QStringList &paths, const QString &parentFolder)
{
    QStringList lists[2];
    for (qsizetype i = 0; i < paths.size(); ++i) {
        lists[i % 2 == 0 ? 1 : 0] << paths[i];
        countFile();
        for (int engine = 1; engine <= 2; ++engine)
            if (lists[engine - 1].size() >= DriverListFiles::kBatchSize)
                writeList(std::exchange(lists[engine - 1], {}), parentFolder, engine);
    }
    for (int engine = 1; engine <= 2; ++engine)
        if (!lists[engine - 1].isEmpty())
            writeList(std::exchange(lists[engine - 1], {}), parentFolder, engine);
}

void DriverRestoreLists::writeRsyncFiles(const QStringList &paths)
{
    QStringList lists[2];
    QString present;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        present = rsyncFolderOf(paths[i]);
        lists[i % 2 == 0 ? 1 : 0] << lastComponent(paths[i]);
        countFile();
        // A change of folder closes both engines' lists: a list names one folder.
        const QString next = i + 1 < paths.size() ? rsyncFolderOf(paths[i + 1]) : present;
        for (int engine = 1; engine <= 2; ++engine) {
            QStringList &list = lists[engine - 1];
            if (!list.isEmpty() && (list.size() >= DriverListFiles::kBatchSize || present != next))
                writeList(std::exchange(list, {}), present, engine);
        }
    }
    for (int engine = 1; engine <= 2; ++engine)
        if (!lists[engine - 1].isEmpty())
            writeList(std::exchange(lists[engine - 1], {}), present, engine);
}

void DriverRestoreLists::searchCurrentFolder()
{
    const QString folder = mFolders.value(mFolderIndex);
    dropSearch();
    mSearch = mHooks.makeSearch ? mHooks.makeSearch() : nullptr;
    if (!mSearch) {
        trace(QStringLiteral("No restore search is available for %1").arg(folder));
        finishEnumeration();
        return;
    }
    if (mStorageAccount) {
        mSearch->setPathRoot(folder);
        mSearch->setSearchKey(QStringLiteral("/"));
    } else {
        const QStringList parts = ZPUtility::parentFolderAndFilePath(folder);
        mSearch->setPathRoot(QStringLiteral("%1/%2/").arg(parts.value(0), parts.value(1)));
        mSearch->setSnapshotVersion(parts.value(0));
        mSearch->setParentFolderPath(parts.value(1));
        mSearch->setSearchKey(QString());
    }
    mFolderForWrite = folder;
    mSearch->startSearch();
}

bool DriverRestoreLists::searchNextFolder()
{
    ++mFolderIndex;
    if (mFolderIndex >= mFolders.size() || !mSearch)
        return false;
    const QString folder = mFolders[mFolderIndex];
    if (mStorageAccount) {
        mSearch->setPathRoot(folder + QLatin1Char('/'));
    } else {
        const QStringList parts = ZPUtility::parentFolderAndFilePath(folder);
        mSearch->setPathRoot(QStringLiteral("%1/%2/").arg(parts.value(0), parts.value(1)));
        mSearch->setSnapshotVersion(parts.value(0));
        mSearch->setParentFolderPath(parts.value(1));
    }
    mFolderForWrite = folder;
    if (mHooks.cancelled()) {
        mSearch->cancelSearch();
        return false;
    }
    mSearch->setSearchKey(QString());
    mSearch->startSearch();
    return true;
}

void DriverRestoreLists::dropSearch()
{
    if (mSearch)
        mRetiredSearch = std::move(mSearch);
}

void DriverRestoreLists::stopSearch()
{
    if (!mSearch || mSearchFinished)
        return;
    mSearch->cancelSearch();
    dropSearch();
    finishEnumeration(false);
}

void DriverRestoreLists::finishEnumeration(bool sizeCalculated)
{
    {
        std::lock_guard guard(mState.lock());
        mState.mFilesEnumerationDone = mState.mFilesEnumerationComplete = mState.isSearchFinished = true;
    }
    mSearchFinished = true;
    mFolders.clear();
    if (sizeCalculated && mHooks.sizeCalculated)
        mHooks.sizeCalculated();
}
