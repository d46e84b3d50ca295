#include "driver/DriverWifiSmallFiles.h"

#include "operations/QuarvelWifiDeviceUpload.h"
#include "platform/SerialQueue.h"

#include "foundation/WifdUredodUnarchiverOperation.h"
#include "platform/PropertyList.h"
#include "platform/ZipArchive.h"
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
        mIdle.notify_all();
    }
}

qsizetype DriverWifiSmallFiles::queuedOperations() const
{
    std::lock_guard guard(mMutex);
    return qsizetype(mQueue.size()) + (mRunning ? 1 : 0);
}

bool DriverWifiSmallFiles::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mMutex);
    return mIdle.wait_for(lock, limit, [this] { return mQueue.empty() && !mRunning; });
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
    if (queuedOperations() > 0 || mBatchesOutstanding >= 1 || mOutstandingTransfers > 0)
        return false;
    if (!mPlaces.stagingFolder.isEmpty())
        QDir(QFileInfo(mPlaces.stagingFolder).path()).removeRecursively();
    if (mHooks.stopFinishCheck)
        mHooks.stopFinishCheck();
    if (mHooks.cleanUpSection)
        mHooks.cleanUpSection();
    return true;
}

void DriverWifiSmallFiles::setWebDavDevice(const QString &user, const QString &profile)
{
    mUpload = std::make_unique<QuarvelWifiDeviceUpload>(user, profile, mPlaces.stagingFolder);
    if (!mTransfers)
        mTransfers = std::make_unique<SerialQueue>(QStringLiteral("wifiLessThan3MBConnectionQueue"));
}

void DriverWifiSmallFiles::transferFileToWifiDisk(const QString &stagedPath, const QString &outputLine)
{
    if (!mUpload || !mTransfers)
        return;
    ++mOutstandingTransfers;
    mTransfers->async([this, stagedPath, outputLine] {
        if (!mStopAll) {
            QString error;
            if (mUpload->put(stagedPath, &error)) {
                if (!outputLine.isEmpty() && mHooks.fileOnDevice)
                    mHooks.fileOnDevice(outputLine);
            } else if (!outputLine.isEmpty()) {
                webDavUploadFailed(outputLine);
            }
            // The checksum companion follows its file and reports nothing of its own.
            const QString companion = stagedPath + QStringLiteral("_.chk");
            if (!outputLine.isEmpty() && QFileInfo::exists(companion))
                transferFileToWifiDisk(companion, QString());
        }
        --mOutstandingTransfers;
    });
}

bool DriverWifiSmallFiles::cancelled() const
{
    std::lock_guard guard(mState.lock());
    return mState.mIsBackupCancel;
}

QString DriverWifiSmallFiles::zipPath(qint64 index) const
{
    return mPlaces.stagingFolder + QStringLiteral("/zipFile_%1.zip").arg(index);
}

qint64 DriverWifiSmallFiles::indexOfZip(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.mid(8, name.size() - 12).toLongLong();
}

void DriverWifiSmallFiles::archiveFile(const QString &stagedPath, const QString &outputLine, bool complete)
{
    if (!stagedPath.isEmpty())
        mBatch.insert(stagedPath, outputLine);
    if (mBatch.isEmpty() || (!complete && mBatch.size() < mBatchFiles))
        return;
    closeBatch();
    if (!complete)
        ++mBatchIndex;
}

void DriverWifiSmallFiles::closeBatch()
{
    // Entries are named below the staging folder's parent: "<staging name>/<folder id>/<file>".
    const QString base = QFileInfo(mPlaces.stagingFolder).path() + QLatin1Char('/');
    QList<ZipArchive::Member> members;
    for (auto it = mBatch.cbegin(); it != mBatch.cend(); ++it) {
        for (const QString &path : {it.key(), it.key() + QStringLiteral("_.chk")}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                members.append({path.mid(base.size()), file.readAll()});
        }
    }
    QString error;
    if (!ZipArchive::create(zipPath(mBatchIndex), members, QString(), &error)) {
        // The batch's files are counted back by its failure below.
        std::lock_guard guard(mState.lock());
        mState.wifiWebdavFilesError << QStringLiteral("The batch %1 could not be packed: %2").arg(mBatchIndex).arg(error);
    }
    QDir().mkpath(mPlaces.recordFolder);
    PropertyList::write(recordPath(mBatchIndex), mBatch);
    batchRecorded();
    mBatch.clear();
    startCopy(mBatchIndex);
}

void DriverWifiSmallFiles::startCopy(qint64 index)
{
    if (cancelled()) {
        removeBatch(index);
        return;
    }
    auto copy = std::make_shared<WifdUredodUnarchiverOperation>(
        zipPath(index), mPlaces.deviceFolder + QLatin1Char('/') + QFileInfo(zipPath(index)).fileName());
    copy->setIsTransfer(true);
    copy->setDelegate(this);
    queue(copy);
}

void DriverWifiSmallFiles::didFinishTransferForFile(const QString &location)
{
    const qint64 index = indexOfZip(location);
    QFile::remove(zipPath(index));
    if (cancelled()) {
        removeBatch(index);
        return;
    }
    // One queue, one operation at a time: each unzip follows the one queued before it.
    auto unzip = std::make_shared<WifdUredodUnarchiverOperation>(location, mPlaces.unzipFolder);
    unzip->setIsTransfer(false);
    unzip->setUnArchiverCount(index);
    unzip->setDelegate(this);
    queue(unzip);
}

void DriverWifiSmallFiles::didFailToTransferForFile(const QString &location, const QString &)
{
    const qint64 index = indexOfZip(location);
    QFile::remove(zipPath(index));
    batchFailed(index);
}

void DriverWifiSmallFiles::didStartUnarchivingOfZipFileIndex(qint64 index)
{
    const QVariantMap record = PropertyList::read(recordPath(index)).toMap();
    std::lock_guard guard(mMutex);
    mUnzippingRecord = record;
}

void DriverWifiSmallFiles::didCompleteArchivingOfFile(const QString &file)
{
    if (cancelled() || !mHooks.fileOnDevice)
        return;
    QString line;
    {
        std::lock_guard guard(mMutex);
        line = mUnzippingRecord.value(mPlaces.stagingFolder + file).toString();
    }
    if (!line.isEmpty())
        mHooks.fileOnDevice(line);
}

void DriverWifiSmallFiles::didFinishUnArchiverForFiles(const QString &index)
{
    if (!cancelled() && !mPlaces.listingFolder.isEmpty())
        commitBatchJournals(index.toLongLong(), mPlaces.listingFolder);
    removeBatch(index.toLongLong());
}

void DriverWifiSmallFiles::didFailToUnArchiverForFiles(const QString &index)
{
    batchFailed(index.toLongLong());
}
