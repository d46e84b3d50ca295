#include "driver/DriverWifiSmallFiles.h"

#include "foundation/WifdUredodUnarchiverOperation.h"
#include "platform/PropertyList.h"
#include "utility/ZPSYNCParser.h"
#include "utility/ZPSYNCParserDictionaryData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
constexpr qsizetype kRecordLineLength = 76;
}

DriverWifiSmallFiles::DriverWifiSmallFiles(DriverState &state, Places places, Hooks hooks)
    : mState(state), mPlaces(std::move(places)), mHooks(std::move(hooks))
{
}

DriverWifiSmallFiles::~DriverWifiSmallFiles()
{
    stopUnarchivingForWifdUredod();
    {
        std::lock_guard guard(mMutex);
        mQuit = true;
        mQueue.clear();
    }
    mWake.notify_all();
    if (mWorker.joinable())
        mWorker.join();
}

QString DriverWifiSmallFiles::modeOf(const QString &type, bool restore)
{
    const QString full = restore ? QStringLiteral("Full Restore") : QStringLiteral("Full Backup");
    const QString incremental = restore ? QStringLiteral("Incremental Restore") : QStringLiteral("Incremental Backup");
    if (type.startsWith(QLatin1String("FULL")) || type.startsWith(full))
        return QLatin1Char('[') + full + QLatin1Char(']');
    if (type.startsWith(QLatin1String("INCREMENTAL")) || type.startsWith(incremental))
        return QLatin1Char('[') + incremental + QLatin1Char(']');
    if (type.startsWith(QLatin1String("FILE IN SYNC")) || type.startsWith(QLatin1String("Sync File")))
        return QStringLiteral("[Sync File]");
    return QString();
}

void DriverWifiSmallFiles::queue(std::shared_ptr<WifdUredodUnarchiverOperation> operation)
{
    std::lock_guard guard(mMutex);
    mQueue.push_back(std::move(operation));
    if (!mWorker.joinable())
        mWorker = std::thread([this] { run(); });
    mWake.notify_all();
}

void DriverWifiSmallFiles::run()
{
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mQuit || !mQueue.empty(); });
        if (mQuit)
            return;
        mRunning = mQueue.front();
        mQueue.pop_front();
        if (mStopAll)
            mRunning->stopUnarchiving();
        lock.unlock();
        mRunning->main();
        lock.lock();
        mRunning.reset();
    }
}

qsizetype DriverWifiSmallFiles::queuedOperations() const
{
    std::lock_guard guard(mMutex);
    return qsizetype(mQueue.size()) + (mRunning ? 1 : 0);
}

void DriverWifiSmallFiles::stopUnarchivingForWifdUredod()
{
    mStopAll = true;
    std::lock_guard guard(mMutex);
    for (const auto &operation : mQueue)
        operation->stopUnarchiving();
    if (mRunning)
        mRunning->stopUnarchiving();
}

QString DriverWifiSmallFiles::recordPath(qint64 index) const
{
    return mPlaces.recordFolder + QStringLiteral("/wifiOutput_%1").arg(index);
}

QString DriverWifiSmallFiles::takeBackLine(const QString &line)
{
    if (line.size() < kRecordLineLength)
        return {};
    ZPSYNCParserDictionaryData record;
    std::lock_guard guard(mState.lock());
    if (ZPSYNCParser::ParseLineStr(line, &record, mState.isRestore ? 7 : 0) != 0)
        return {};
    const QVariantMap fields = record.dataDictionary();
    const QString name = fields.value(QStringLiteral("fname")).toString();
    if (name.isEmpty() || name == QLatin1String("(null)"))
        return {};
    // A file already in sync was never counted as sent.
    if (modeOf(fields.value(QStringLiteral("trf_type")).toString(), mState.isRestore) != QLatin1String("[Sync File]"))
        --mState.mSuccessCount;
    return name;
}

void DriverWifiSmallFiles::webDavUploadFailed(const QString &line)
{
    const QString name = takeBackLine(line);
    if (name.isEmpty())
        return;
    std::lock_guard guard(mState.lock());
    mState.wifiWebdavFilesError << QStringLiteral("Error in transfer to device : %1").arg(name);
}

void DriverWifiSmallFiles::batchFailed(qint64 index)
{
    const QVariantMap record = PropertyList::read(recordPath(index)).toMap();
    for (const QVariant &line : record)
        takeBackLine(line.toString());
    removeBatch(index);
}

void DriverWifiSmallFiles::removeBatch(qint64 index)
{
    QFile::remove(recordPath(index));
    if (!mPlaces.deviceFolder.isEmpty())
        QFile::remove(mPlaces.deviceFolder + QStringLiteral("/zipFile_%1.zip").arg(index));
    --mBatchesOutstanding;
}

void DriverWifiSmallFiles::batchRecorded()
{
    ++mBatchesOutstanding;
}

void DriverWifiSmallFiles::commitBatchJournals(qint64 index, const QString &listingFolder)
{
    // "wifi_1" must not also take the journals of batches 10 to 19: those are not on the device.
    const QRegularExpression batch(QStringLiteral("wifi_%1(?![0-9])").arg(index));
    QStringList kept;
    QDirIterator walk(listingFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = QDir::cleanPath(walk.next());
        const QString name = QFileInfo(path).fileName();
        if (!batch.match(name).hasMatch() || QFileInfo(path).isSymLink())
            continue;
        if (name.contains(QLatin1String("progress"))) {
            std::lock_guard guard(mMutex);
            mInProgressJournals << path;
        } else {
            kept << path;
        }
    }
    for (const QString &path : kept) {
        const QFileInfo info(path);
        const QString suffix = info.suffix();
        if (!suffix.isEmpty())
            QFile::rename(path, path.left(path.size() - suffix.size() - 1));
    }
}

QStringList DriverWifiSmallFiles::inProgressJournals() const
{
    std::lock_guard guard(mMutex);
    return mInProgressJournals;
}

bool DriverWifiSmallFiles::checkForOperationFinish()
{
    if (queuedOperations() > 0 || mBatchesOutstanding >= 1)
        return false;
    if (!mPlaces.stagingFolder.isEmpty())
        QDir(QFileInfo(mPlaces.stagingFolder).path()).removeRecursively();
    if (mHooks.stopFinishCheck)
        mHooks.stopFinishCheck();
    if (mHooks.cleanUpSection)
        mHooks.cleanUpSection();
    return true;
}
