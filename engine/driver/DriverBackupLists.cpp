#include "engine/driver/DriverBackupLists.h"

#include "common/utility/SafeArray.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
QString joined(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

struct Entry {
    bool exists = false;
    bool folder = false;
    // Links and sockets are never listed, nor walked into.
    bool linkOrSocket = false;
    bool readable = true;
    qint64 size = 0;
};

// Without following a link at the end.
Entry entryOf(const QString &path)
{
    Entry entry;
    struct stat st{};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0)
        return entry;
    entry.exists = true;
    entry.folder = S_ISDIR(st.st_mode);
    entry.linkOrSocket = S_ISLNK(st.st_mode) || S_ISSOCK(st.st_mode);
    entry.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    entry.readable = ::access(name.constData(), entry.folder ? R_OK | X_OK : R_OK) == 0;
    return entry;
}

// A top-level item as the user chose it: a link stands for what it points to.
Entry topLevelEntryOf(const QString &path)
{
    Entry entry;
    struct stat st{};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return entry;
    entry.exists = true;
    entry.folder = S_ISDIR(st.st_mode);
    entry.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    entry.readable = ::access(name.constData(), entry.folder ? R_OK | X_OK : R_OK) == 0;
    return entry;
}

bool hasCarriageReturn(const QString &path)
{
    return path.contains(QLatin1Char('\r'));
}
} // namespace

DriverBackupLists::DriverBackupLists(const DriverListFiles &files, DriverState &state, Options options, Hooks hooks)
    : mFiles(files), mState(state), mOptions(std::move(options)), mHooks(std::move(hooks))
{
}

void DriverBackupLists::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

qint64 DriverBackupLists::nextListNumber(bool small)
{
    std::lock_guard guard(mState.lock());
    return small ? mState.mBackupsetFileCount_LessThan3MB++ : mState.mBackupsetFileCount++;
}

void DriverBackupLists::setTotal(qint64 files)
{
    std::lock_guard guard(mState.lock());
    mState.mTotalFileCount = qint32(files);
}

void DriverBackupLists::exclude(const QString &path, bool folder)
{
    mOutcome.anyExcluded = true;
    if (!folder)
        mOutcome.excluded << path;
}

QStringList DriverBackupLists::filtered(const QStringList &backupSet)
{
    trace(QStringLiteral("WriteBackupsetObjectsToFile : Files/Folders exclusion based on full/partial name:\n(%1)")
              .arg(QStringList(mOptions.exclusionKeys.begin(), mOptions.exclusionKeys.end()).join(QStringLiteral(", "))));
    if (!mOptions.anyExclusionEntries)
        return backupSet;
    QStringList kept;
    for (const QString &item : backupSet) {
        const bool outsideVolumes = !item.startsWith(QLatin1String("/Volumes"));
        const bool excluded = (mOptions.exclusionKeys.contains(QStringLiteral("/")) && outsideVolumes)
            || (mOptions.exclusionKeys.contains(QStringLiteral("*")) && outsideVolumes)
            || mOptions.exclusionKeys.contains(item) || SafeArray::CheckArray(kept, item);
        if (excluded) {
            mOutcome.anyExcluded = true;
            mOutcome.excluded << item;
        } else {
            kept << item;
        }
    }
    return kept;
}

bool DriverBackupLists::stopHere(const char *firstTrace, const char *secondTrace)
{
    mOutcome.stopped = true;
    const bool enginesIdle = !mHooks.engineRunning(1) && !mHooks.engineRunning(2);
    if (enginesIdle && mHooks.stopSequence)
        mHooks.stopSequence(QString::fromLatin1(firstTrace), QString::fromLatin1(secondTrace));
    return enginesIdle;
}

DriverBackupLists::Outcome DriverBackupLists::walk(const QStringList &backupSet)
{
    mOutcome = {};
    trace(QStringLiteral("Start of writeBackupsetObjectsToFile For Normal User "));
    if (mHooks.setUpLines)
        mHooks.setUpLines(backupSet);
    {
        std::lock_guard guard(mState.lock());
        mState.isEngine1Started = mState.isEngine2Started = 0;
        mState.mBackupsetFileCount = mState.mBackupsetFileCount_LessThan3MB = 0;
        mState.mBackupsetCountOnTheFly = mState.mBackupsetCountOnTheFly_LessThan3MB = -1;
        mState.mTotalFileCount = mState.mFileInSyncCount = mState.fileInSyncCount = 0;
        mState.mFilesEnumerationDone = mState.mFilesEnumerationComplete = false;
        mState.shouldDecreaseCount = false;
        mState.mIsBackupRunning = true;
        mState.mTempCount = 0;
        mState.totaFileCount = 0;
    }
    mFiles.recreateFolder();
    const QStringList items = filtered(backupSet);
    if (flowChoice(items) == Step::Stop) {
        mOutcome.handedOver = true;
        return mOutcome;
    }
    Lists lists;
    for (const QString &item : items) {
        if (mHooks.stopRequested()) {
            stopHere("Close Progress window.4",
                     "Retry count set to zero called from write Backup set objects to file function");
            return mOutcome;
        }
        const Entry entry = topLevelEntryOf(item);
        if (entry.exists && !reachable(item)) {
            mOutcome.permissionDenied << item;
            continue;
        }
        if (!entry.exists) {
            if (mHooks.missingItem)
                mHooks.missingItem(item);
            continue;
        }
        if (entry.folder) {
            if (!entry.readable)
                mOutcome.permissionDenied << item;
            if (mHooks.userExcluded(item)) {
                mOutcome.excluded << item;
                mOutcome.anyExcluded = true;
            } else if (walkFolder(item, lists) == Step::Stop) {
                return mOutcome;
            }
            continue;
        }
        if (hasCarriageReturn(item)) {
            mOutcome.skipped << item;
        } else if (mHooks.userExcluded(item) || mHooks.otherExcluded(item)) {
            exclude(item, false);
        } else if (!fatTooLarge(item, entry.size, false)) {
            listFile(item, entry.size, lists, false);
        }
    }
    finish(lists);
    return mOutcome;
}

bool DriverBackupLists::reachable(const QString &path)
{
    if (!mHooks.userMayReach)
        return true;
    // From the top: "/a", "/a/b", ... entered, and the item itself listed when it is a folder;
    // along the path as given and along the one its links lead to.
    const auto chain = [this](const QString &target) {
        const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString folder;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            folder += QLatin1Char('/') + parts.at(i);
            const bool last = i == parts.size() - 1;
            if (last && !QFileInfo(folder).isDir())
                break;
            if (!mHooks.userMayReach(folder, last))
                return false;
        }
        return true;
    };
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return chain(path) && (resolved.isEmpty() || chain(resolved));
}

DriverBackupLists::Step DriverBackupLists::flowChoice(const QStringList &items)
{
    bool restore = false;
    bool continuous = false;
    QString account;
    {
        std::lock_guard guard(mState.lock());
        restore = mState.isRestore;
        continuous = mState.mISCDPBackupRunning;
        account = mState.gQuarvelUserName;
    }
    if (mOptions.localBackup)
        return Step::Go;
    if (!restore && mHooks.operationMessage)
        mHooks.operationMessage(
            QStringLiteral("Backup set content:\n%1\n-----------------------------------------------------------------------\n")
                .arg(items.join(QLatin1Char('\n'))));
    if (!continuous && mHooks.databaseFed && mHooks.databaseFed())
        return Step::Stop;
    if (mHooks.dedupStatusOn && !mHooks.dedupStatusOn())
        trace(QStringLiteral("WriteBackupsetObjectsToFile : Backup is following old production flow For User : %1 "
                             "mISCDPBackupRunning :%2")
                  .arg(account)
                  .arg(int(continuous)));
    return Step::Go;
}

DriverBackupLists::Step DriverBackupLists::walkFolder(const QString &top, Lists &lists)
{
    qint64 listedHere = 0;
    if (walkEntries(top, lists, listedHere) == Step::Stop)
        return Step::Stop;
    // An empty folder is listed itself so that it reaches the server, unless rules have left
    // things out in this run (then an emptied folder is no empty folder of the user's).
    if (listedHere == 0 && !mOutcome.anyExcluded)
        lists.engine[0] << top;
    return Step::Go;
}

DriverBackupLists::Step DriverBackupLists::walkEntries(const QString &folder, Lists &lists, qint64 &listedHere)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const bool stop = mHooks.stopRequested();
        if (stop || !mHooks.running()) {
            setTotal(lists.running);
            {
                std::lock_guard guard(mState.lock());
                trace(QStringLiteral("WriteBackupsetObjectsToFile : shouldIterate return ; mIsRunning:%1  "
                                     "mIsBackupRunning:%2    mIsBackupCancel:%3  mFilesEnumerationDone:%4 "
                                     "mRetryCountEngine1:%5  mRetryCountEngine2:%6")
                          .arg(int(mState.isRunning()))
                          .arg(int(mState.mIsBackupRunning))
                          .arg(int(mState.mIsBackupCancel))
                          .arg(int(mState.mFilesEnumerationDone))
                          .arg(mState.mRetryCountEngine1)
                          .arg(mState.mRetryCountEngine2));
            }
            // The run would otherwise never end: no engine is left to finish it.
            if (stop)
                stopHere("Close Progress window.6",
                         "Retry count set to zero called from write Backup set objects to file1 function");
            mOutcome.stopped = true;
            return Step::Stop;
        }
        if (mHooks.retriesSpent && mHooks.retriesSpent()) {
            std::lock_guard guard(mState.lock());
            mState.mFilesEnumerationDone = true;
        }
        const QString path = joined(folder, name);
        const Entry entry = entryOf(path);
        if (!entry.exists)
            continue;
        const bool userReaches = !entry.folder || !mHooks.userMayReach || mHooks.userMayReach(path, true);
        if (entry.folder && (!entry.readable || !userReaches))
            mOutcome.permissionDenied << path;
        if (!userReaches)
            continue;
        if (mHooks.userExcluded(path) || mHooks.otherExcluded(path) || entry.linkOrSocket) {
            exclude(path, entry.folder);
        } else if (hasCarriageReturn(path)) {
            mOutcome.skipped << path;
        } else if (!entry.folder && !fatTooLarge(path, entry.size, true)) {
            listFile(path, entry.size, lists, true);
            ++listedHere;
        }
        // An excluded folder is still walked: each entry below it is judged by itself.
        if (entry.folder && walkEntries(path, lists, listedHere) == Step::Stop)
            return Step::Stop;
    }
    return Step::Go;
}

bool DriverBackupLists::fatTooLarge(const QString &path, qint64 size, bool inFolderWalk)
{
    if (!(mOptions.localBackup && mOptions.fatDestination) || size < kFatFileLimit)
        return false;
    const QString sizeText = ZPUtilityBase::formatedFileSizeAsString(quint64(size));
    const QString text = inFolderWalk
        ? QStringLiteral("File: %1 File size: %2 Description: The destination drive is of FAT32 format and it can "
                         "store files only less than 4 GB in size]")
        : QStringLiteral("File:%1, File size: %2 Description: The destination drive is of FAT32 format and it can "
                         "store files only less than 4 GB in size]");
    if (mHooks.sessionLine)
        mHooks.sessionLine(QStringLiteral("[Skipped]: %1").arg(text.arg(path, sizeText)));
    return true;
}

void DriverBackupLists::listFile(const QString &path, qint64 size, Lists &lists, bool inFolderWalk)
{
    // The running number counts all four lists, so a small file also passes the turn on.
    const int engine = int(lists.running % 2);
    if (mOptions.localBackup && mOptions.wifiDevice && size <= kSmallFileLimit) {
        lists.small[engine] << path;
        std::lock_guard guard(mState.lock());
        mState.shouldStartBackupForLessThan3MBSchB = true;
    } else {
        lists.engine[engine] << path;
    }
    ++lists.running;
    setTotal(lists.running);
    writeFull(lists, inFolderWalk);
}

void DriverBackupLists::writeFull(Lists &lists, bool inFolderWalk)
{
    for (int engine = 0; engine < 2; ++engine)
        if (lists.engine[engine].size() >= DriverListFiles::kBatchSize)
            writeEngineList(lists, engine, inFolderWalk);
    for (int engine = 0; engine < 2; ++engine)
        if (lists.small[engine].size() >= DriverListFiles::kBatchSize)
            writeSmallList(lists, engine);
}

void DriverBackupLists::writeEngineList(Lists &lists, int engine, bool inFolderWalk)
{
    const QString list = mFiles.listPath(nextListNumber(false));
    // A failed write is traced by the writer; the number stays used and the engine may still
    // start: it then finds no list and ends, and its end takes the next one.
    mFiles.write(list, lists.engine[engine].join(QLatin1Char('\n')));
    if (!lists.written[engine])
        mHooks.startEngine(engine + 1, list);
    lists.written[engine] = true;
    lists.engine[engine].clear();
    if (inFolderWalk) {
        std::lock_guard guard(mState.lock());
        (engine == 0 ? mState.isEngine1EnumerationChecked : mState.isEngine2EnumerationChecked) = true;
    }
}

void DriverBackupLists::writeSmallList(Lists &lists, int engine)
{
    mFiles.write(mFiles.smallListPath(nextListNumber(true)), lists.small[engine].join(QLatin1Char('\n')));
    lists.small[engine].clear();
}

void DriverBackupLists::finish(Lists &lists)
{
    {
        std::lock_guard guard(mState.lock());
        mState.mFilesEnumerationDone = true;
    }
    trace(QStringLiteral("WriteBackupsetObjectsToFile : Enumeration Completed"));
    if (mHooks.sizeCalculated)
        mHooks.sizeCalculated();
    {
        std::lock_guard guard(mState.lock());
        mState.mTotalFileCount = qint32(lists.running);
        mState.shouldDecreaseCount = true;
    }
    for (int engine = 0; engine < 2; ++engine)
        if (!lists.engine[engine].isEmpty())
            writeEngineList(lists, engine, false);
    for (int engine = 0; engine < 2; ++engine) {
        if (lists.small[engine].isEmpty())
            continue;
        writeSmallList(lists, engine);
        // Small-file lists 0 and 1 are the first of each engine; an engine that had normal
        // lists takes the small ones after them.
        if (!lists.written[engine]) {
            {
                std::lock_guard guard(mState.lock());
                mState.isLessThan3MBBackupStartedSchB = true;
            }
            mHooks.startEngine(engine + 1, mFiles.smallListPath(engine));
        }
    }
    bool empty = false;
    {
        std::lock_guard guard(mState.lock());
        empty = mState.mBackupsetFileCount == 0 && mState.mBackupsetFileCount_LessThan3MB == 0;
    }
    if (empty) {
        mOutcome.empty = true;
        if (mHooks.emptySet)
            mHooks.emptySet();
    }
    std::lock_guard guard(mState.lock());
    mState.mFilesEnumerationComplete = true;
    trace(QStringLiteral("WriteBackupsetObjectsToFile : Exit"));
}
