#include "engine/driver/DriverSizeCalculation.h"

#include "engine/driver/DriverState.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include <chrono>
#include <thread>

namespace {

bool defaultVolumeUsage(const QString &path, quint64 *used)
{
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady() || QFileInfo(storage.rootPath()) != QFileInfo(path))
        return false;
    *used = quint64(storage.bytesTotal() - storage.bytesFree());
    return true;
}

} // namespace

DriverSizeCalculation::DriverSizeCalculation(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
    if (!mHooks.volumeUsage)
        mHooks.volumeUsage = defaultVolumeUsage;
    if (!mHooks.walkPause)
        mHooks.walkPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
}

DriverSizeCalculation::~DriverSizeCalculation()
{
    waitForFolderWalks();
}

void DriverSizeCalculation::sizeCalculationDidFailForFolder(const QString &folder)
{
    std::lock_guard walks(mWalksLock);
    mWalks.emplace_back([this, folder] {
        if (mState.isRunning()) {
            const quint64 size = calculateSizeOfFile(folder);
            if (!folder.isEmpty()) {
                std::lock_guard lock(mState.lock());
                mState.mBackupsetTableDict.insert(folder, size);
            }
        }
        {
            std::lock_guard lock(mState.lock());
            --mState.mCountOfFolderSizeCalculation;
        }
        // The totals are added up under the state's lock, not on one chosen thread.
        calculateTotalBackupSize();
    });
}

void DriverSizeCalculation::waitForFolderWalks()
{
    std::vector<std::thread> walks;
    {
        std::lock_guard lock(mWalksLock);
        walks.swap(mWalks);
    }
    for (std::thread &walk : walks)
        walk.join();
}

void DriverSizeCalculation::loadRules(const QString &account, const QString &profile)
{
    mRules.setUserName(account);
    mRules.setProfileName(profile);
    mRules.initializeExcludeDictionary();
}

QStringList DriverSizeCalculation::calculateSizeInBackground()
{
    QStringList set;
    {
        std::lock_guard lock(mState.lock());
        if (mState.mISCDPBackupRunning)
            return {};
        set = mState.mSelectedFilePaths;
    }
    QStringList left;
    for (const QString &entry : set) {
        if (shouldExclude(entry)) {
            std::lock_guard lock(mState.lock());
            mState.mBackupsetTableDict.insert(entry, quint64(0));
        } else {
            left << entry;
        }
    }
    return left;
}

void DriverSizeCalculation::didCalculateSize(quint64 size, const QString &folder)
{
    if (folder.isEmpty())
        return;
    {
        std::lock_guard lock(mState.lock());
        mState.mBackupsetTableDict.insert(folder, size);
        mState.mTotalBackupSize += size;
        mState.mTotalSize = mState.mTotalBackupSize;
    }
    if (mHooks.trace)
        mHooks.trace(QStringLiteral("didCalculateSize completed for local backup"));
}

quint64 DriverSizeCalculation::folderSize(const QString &path, bool whileRunning) const
{
    quint64 sum = 0;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink() && info.isFile())
            sum += quint64(info.size());
        if (whileRunning) {
            mHooks.walkPause();
            // A stopped job keeps what was summed so far.
            if (!mState.isRunning())
                break;
        }
    }
    return sum;
}

quint64 DriverSizeCalculation::exclusionSum(const QString &key) const
{
    const QVariantMap table = mRules.getExcludeUserInfo().value(key).toMap();
    quint64 sum = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!it.value().toBool())
            continue;
        const QFileInfo info(it.key());
        sum += info.isDir() && !info.isSymLink() ? folderSize(it.key(), false) : quint64(qMax<qint64>(0, info.size()));
    }
    return sum;
}

quint64 DriverSizeCalculation::totalSizeOfDefaultExclusion() const
{
    return exclusionSum(QStringLiteral("Default Exclusion"));
}

quint64 DriverSizeCalculation::totalSizeOfUserExclusion() const
{
    return exclusionSum(QStringLiteral("User specified Exclusion"));
}

quint64 DriverSizeCalculation::calculateSizeOfFile(const QString &path) const
{
    quint64 used = 0;
    if (mHooks.volumeUsage(path, &used)) {
        if (path != QLatin1String("/"))
            return used;
        const quint64 excluded = totalSizeOfDefaultExclusion() + totalSizeOfUserExclusion();
        return used > excluded ? used - excluded : 0;
    }
    const QFileInfo info(path);
    if (info.isDir())
        return mState.isRunning() ? folderSize(path, true) : 0;
    // Links resolved; an item without attributes counts as nothing.
    return info.exists() ? quint64(qMax<qint64>(0, info.size())) : 0;
}

void DriverSizeCalculation::calculateTotalBackupSize()
{
    if (!mState.isRunning())
        return;
    std::lock_guard lock(mState.lock());
    mState.mTotalBackupSize = 0;
    const qsizetype count = qMin(mState.mSelectedFilePaths.size(), mState.mBackupsetTableDict.size());
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 size = mState.mBackupsetTableDict.value(mState.mSelectedFilePaths.at(i)).toULongLong();
        if (size != DriverState::kSizeCalculation)
            mState.mTotalBackupSize += size;
    }
    mState.mTotalSize = mState.mTotalBackupSize;
}

qint64 DriverSizeCalculation::suspendTime() const
{
    std::lock_guard lock(mState.lock());
    return mState.mCountOfFolderSizeCalculation > 0 ? mState.mCountOfFolderSizeCalculation : 0;
}
