#include "engine/foundation/WifdUredodZipBatches.h"

#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/PropertyList.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

WifdUredodZipBatches::WifdUredodZipBatches(Places places, Hooks hooks)
    : mPlaces(std::move(places)), mHooks(std::move(hooks))
{
}

WifdUredodZipBatches::~WifdUredodZipBatches()
{
    stopUnarchiving();
    {
        std::lock_guard guard(mMutex);
        mQuit = true;
        mQueue.clear();
    }
    mWake.notify_all();
    if (mWorker.joinable())
        mWorker.join();
}

void WifdUredodZipBatches::queue(std::shared_ptr<WifdUredodUnarchiverOperation> operation)
{
    std::lock_guard guard(mMutex);
    mQueue.push_back(std::move(operation));
    if (!mWorker.joinable())
        mWorker = std::thread([this] { run(); });
    mWake.notify_all();
}

void WifdUredodZipBatches::run()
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

qsizetype WifdUredodZipBatches::queuedOperations() const
{
    std::lock_guard guard(mMutex);
    return qsizetype(mQueue.size()) + (mRunning ? 1 : 0);
}

bool WifdUredodZipBatches::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mMutex);
    return mIdle.wait_for(lock, limit, [this] { return mQueue.empty() && !mRunning; });
}

void WifdUredodZipBatches::stopUnarchiving()
{
    mStopAll = true;
    std::lock_guard guard(mMutex);
    for (const auto &operation : mQueue)
        operation->stopUnarchiving();
    if (mRunning)
        mRunning->stopUnarchiving();
}

QString WifdUredodZipBatches::recordPath(qint64 index) const
{
    return mPlaces.recordFolder + QStringLiteral("/wifiOutput_%1").arg(index);
}

QString WifdUredodZipBatches::zipPath(qint64 index) const
{
    return mPlaces.stagingFolder + QStringLiteral("/zipFile_%1.zip").arg(index);
}

qint64 WifdUredodZipBatches::indexOfZip(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.mid(8, name.size() - 12).toLongLong();
}

void WifdUredodZipBatches::batchFailed(qint64 index)
{
    // A record that cannot be read counts nothing.
    const QVariantMap record = PropertyList::read(recordPath(index)).toMap();
    if (mHooks.batchFailed && !record.isEmpty())
        mHooks.batchFailed(record);
    removeBatch(index);
}

void WifdUredodZipBatches::removeAsUser(const QString &path) const
{
    UserFileIdentity::runForPath(path, mPlaces.profile, [&] { return QFile::remove(path); });
}

void WifdUredodZipBatches::removeBatch(qint64 index)
{
    QFile::remove(recordPath(index));
    if (!mPlaces.deviceFolder.isEmpty())
        removeAsUser(mPlaces.deviceFolder + QStringLiteral("/zipFile_%1.zip").arg(index));
    --mBatchesOutstanding;
}

QStringList WifdUredodZipBatches::commitJournals(const QString &folder, const QString &index,
                                                 const QString &profile)
{
    // "wifi_1" must not also take the journals of batches 10 to 19: those are not on the device.
    const QRegularExpression batch(index.isEmpty()
                                       ? QStringLiteral("wifi_")
                                       : QStringLiteral("wifi_%1(?![0-9])").arg(QRegularExpression::escape(index)));
    QStringList inProgress;
    QStringList finished;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = QDir::cleanPath(walk.next());
        const QFileInfo info(path);
        if (!batch.match(info.fileName()).hasMatch() || info.isSymLink())
            continue;
        if (info.fileName().contains(QLatin1String("progress")))
            inProgress << path;
        else
            finished << path;
    }
    for (const QString &path : finished) {
        const QString suffix = QFileInfo(path).suffix();
        if (!suffix.isEmpty())
            UserFileIdentity::runForPath(path, profile, [&] {
                return QFile::rename(path, path.left(path.size() - suffix.size() - 1));
            });
    }
    return inProgress;
}

void WifdUredodZipBatches::commitBatchJournals(qint64 index, const QString &listingFolder)
{
    const QStringList inProgress = commitJournals(listingFolder, QString::number(index), mPlaces.profile);
    std::lock_guard guard(mMutex);
    mInProgressJournals << inProgress;
}

QStringList WifdUredodZipBatches::inProgressJournals() const
{
    std::lock_guard guard(mMutex);
    return mInProgressJournals;
}

void WifdUredodZipBatches::archiveFile(const QString &stagedPath, const QString &outputLine, bool complete)
{
    if (!stagedPath.isEmpty())
        mBatch.insert(stagedPath, outputLine);
    if (mBatch.isEmpty() || (!complete && mBatch.size() < mBatchFiles))
        return;
    closeBatch();
    if (!complete)
        ++mBatchIndex;
}

void WifdUredodZipBatches::closeBatch()
{
    if (mHooks.batchClosing)
        mHooks.batchClosing(mBatchIndex);
    // Entries are named below the staging folder's parent: "<staging name>/<folder id>/<file>".
    const QString base = QFileInfo(mPlaces.stagingFolder).path() + QLatin1Char('/');
    QList<ZipArchive::Member> members;
    for (auto it = mBatch.cbegin(); it != mBatch.cend(); ++it) {
        for (const QString &path : {it.key(), it.key() + QStringLiteral("_.chk")}) {
            QByteArray body;
            if (readPlainFileWithProfileUserRights(mPlaces.profile, path, &body))
                members.append({path.mid(base.size()), body});
        }
    }
    QString error;
    // The batch's files are counted back by its failed copy.
    const bool packed = UserFileIdentity::runForPath(zipPath(mBatchIndex), mPlaces.profile, [&] {
        return ZipArchive::create(zipPath(mBatchIndex), members, QString(), &error);
    });
    if (!packed && mHooks.packFailed)
        mHooks.packFailed(mBatchIndex, error);
    QDir().mkpath(mPlaces.recordFolder);
    PropertyList::write(recordPath(mBatchIndex), mBatch);
    batchRecorded();
    mBatch.clear();
    startCopy(mBatchIndex);
}

void WifdUredodZipBatches::startCopy(qint64 index)
{
    if (cancelled()) {
        removeAsUser(zipPath(index));
        removeBatch(index);
        return;
    }
    auto copy = std::make_shared<WifdUredodUnarchiverOperation>(
        zipPath(index), mPlaces.deviceFolder + QLatin1Char('/') + QFileInfo(zipPath(index)).fileName());
    copy->setProfile(mPlaces.profile);
    copy->setIsTransfer(true);
    copy->setDelegate(this);
    queue(copy);
}

void WifdUredodZipBatches::didFinishTransferForFile(const QString &location)
{
    const qint64 index = indexOfZip(location);
    removeAsUser(zipPath(index));
    if (cancelled()) {
        removeBatch(index);
        return;
    }
    // One queue, one operation at a time: each unzip follows the one queued before it.
    auto unzip = std::make_shared<WifdUredodUnarchiverOperation>(location, mPlaces.unzipFolder);
    unzip->setProfile(mPlaces.profile);
    unzip->setIsTransfer(false);
    unzip->setUnArchiverCount(index);
    unzip->setDelegate(this);
    queue(unzip);
}

void WifdUredodZipBatches::didFailToTransferForFile(const QString &location, const QString &)
{
    const qint64 index = indexOfZip(location);
    removeAsUser(zipPath(index));
    batchFailed(index);
}

void WifdUredodZipBatches::didStartUnarchivingOfZipFileIndex(qint64 index)
{
    const QVariantMap record = PropertyList::read(recordPath(index)).toMap();
    std::lock_guard guard(mMutex);
    mUnzippingRecord = record;
}

void WifdUredodZipBatches::didExtractMember(const QString &member)
{
    if (cancelled() || !mHooks.fileOnDevice)
        return;
    // Members are named below the staging folder's parent; checksum companions have no entry of
    // their own.
    const QString staged = QFileInfo(mPlaces.stagingFolder).path() + QLatin1Char('/') + member;
    QVariant line;
    {
        std::lock_guard guard(mMutex);
        line = mUnzippingRecord.value(staged);
    }
    if (line.isValid())
        mHooks.fileOnDevice(staged, line.toString());
}

void WifdUredodZipBatches::didFinishUnArchiverForFiles(const QString &index)
{
    if (!cancelled() && !mPlaces.listingFolder.isEmpty())
        commitBatchJournals(index.toLongLong(), mPlaces.listingFolder);
    removeBatch(index.toLongLong());
}

void WifdUredodZipBatches::didFailToUnArchiverForFiles(const QString &index)
{
    batchFailed(index.toLongLong());
}
