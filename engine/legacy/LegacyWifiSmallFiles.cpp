#include "legacy/LegacyWifiSmallFiles.h"

#include "foundation/WifdUredodZipBatches.h"
#include "logging/ZPBackupProgressLogger.h"
#include "operations/QuarvelWifiDeviceUpload.h"
#include "platform/SerialQueue.h"
#include "utility/FileTransferData.h"
#include "utility/ZPSYNCParser.h"
#include "utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


LegacyWifiSmallFiles::LegacyWifiSmallFiles(Settings settings, Hooks hooks)
    : mSettings(std::move(settings)),
      mHooks(std::move(hooks)),
      mUpload(std::make_unique<QuarvelWifiDeviceUpload>(mSettings.user, mSettings.profile, mSettings.stagingFolder)),
      mQueue(std::make_unique<SerialQueue>(QStringLiteral("wifiLessThan3MBConnectionQueue")))
{
    if (mSettings.webDav)
        return;
    WifdUredodZipBatches::Hooks zipHooks;
    zipHooks.cancelled = [this] { return bool(mStopped); };
    zipHooks.fileOnDevice = [this](const QString &staged, const QString &) { fileOnDevice(staged); };
    zipHooks.batchFailed = [this](const QVariantMap &record) { batchFailed(record); };
    zipHooks.packFailed = [this](qint64 index, const QString &error) {
        trace(QStringLiteral("Wifi small file : batch %1 not packed: %2").arg(index).arg(error));
    };
    mZip = std::make_unique<WifdUredodZipBatches>(
        WifdUredodZipBatches::Places{mSettings.recordFolder, mSettings.destination, mSettings.stagingFolder,
                                     QFileInfo(mSettings.destination).path(), mSettings.listingFolder, mSettings.profile},
        std::move(zipHooks));
}

LegacyWifiSmallFiles::~LegacyWifiSmallFiles()
{
    stop();
    mQueue.reset();
    mZip.reset();
}

int LegacyWifiSmallFiles::outstanding() const
{
    return mOutstanding + (mZip ? int(mZip->outstandingBatches() + mZip->queuedOperations()) : 0);
}

QStringList LegacyWifiSmallFiles::inProgressJournals() const
{
    return mZip ? mZip->inProgressJournals() : QStringList();
}

void LegacyWifiSmallFiles::stop()
{
    mStopped = true;
    if (mZip)
        mZip->stopUnarchiving();
}

void LegacyWifiSmallFiles::setBatchFiles(qsizetype files)
{
    if (mZip)
        mZip->setBatchFiles(files);
}

void LegacyWifiSmallFiles::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

QVariantMap LegacyWifiSmallFiles::fileDetails(const QString &line, bool restore)
{
    FileTransferData record;
    if (ZPSYNCParser::ParseLineStr(line, &record, restore ? 7 : 0) != 0)
        return {};
    if (record.fname().isEmpty() || record.fname() == QLatin1String("(null)") || record.per().toDouble() != 100)
        return {};
    return {{QStringLiteral("encFilename"), record.enc_name()},
            {QStringLiteral("mpcName"), record.mpc()},
            {QStringLiteral("folderID"), record.folder_id()},
            {QStringLiteral("filename"), record.fname()},
            {QStringLiteral("filesize"), ZPUtilityBase::formatedFileSizeAsString(record.size().toULongLong())},
            {QStringLiteral("Remotefilesize"), record.size()},
            {QStringLiteral("VersionNumber"), record.file_ver().isEmpty() ? QStringLiteral("1") : record.file_ver()}};
}

void LegacyWifiSmallFiles::writeFileDetailsInfileWithOutPutString(const QString &line)
{
    const QVariantMap details = fileDetails(line, mSettings.restore);
    if (!details.isEmpty())
        transferFinishedFile(details, line);
}

void LegacyWifiSmallFiles::transferFinishedFile(const QVariantMap &details, const QString &line)
{
    const QString staged =
        QDir::cleanPath(QStringLiteral("%1/%2/%3")
                            .arg(mSettings.stagingFolder, details.value(QStringLiteral("folderID")).toString(),
                                 details.value(QStringLiteral("encFilename")).toString()));
    // Names from the engine's output stay below the staging folder.
    if (!staged.startsWith(mSettings.stagingFolder + QLatin1Char('/'))) {
        ++mFailed;
        if (mHooks.failed)
            mHooks.failed(QStringLiteral("[Error Info] error in transfer to device : %1 is not a staged file").arg(staged),
                          details.value(QStringLiteral("filename")).toString());
        return;
    }
    if (mSent.contains(staged))
        return;
    mSent.append(staged);
    if (mZip) {
        {
            std::lock_guard guard(mZipLock);
            mZipDetails.insert(staged, details);
        }
        mZip->archiveFile(staged, line, false);
        return;
    }
    ++mOutstanding;
    mQueue->async([this, staged, details, line] { transfer(staged, details, line); });
}

void LegacyWifiSmallFiles::transfer(const QString &staged, const QVariantMap &details, const QString &line)
{
    if (mStopped) {
        --mOutstanding;
        return;
    }
    QString error;
    const QString checksum = staged + QStringLiteral("_.chk");
    if (QFileInfo::exists(checksum) && !mUpload->put(checksum, &error))
        trace(QStringLiteral("Wifi small file : checksum file %1 not sent: %2").arg(checksum, error));
    error.clear();
    if (mUpload->put(staged, &error)) {
        ++mSucceeded;
        if (mHooks.transferred && !mStopped)
            mHooks.transferred(details, line);
    } else {
        ++mFailed;
        if (mHooks.failed)
            mHooks.failed(QStringLiteral("[Error Info] error in transfer to device : %1").arg(error),
                          details.value(QStringLiteral("filename")).toString());
    }
    --mOutstanding;
}

void LegacyWifiSmallFiles::fileOnDevice(const QString &staged)
{
    QVariantMap details;
    {
        std::lock_guard guard(mZipLock);
        details = mZipDetails.take(staged);
    }
    if (details.isEmpty())
        return;
    ++mSucceeded;
    if (mHooks.transferred && !mStopped)
        mHooks.transferred(details, QString());
}

void LegacyWifiSmallFiles::batchFailed(const QVariantMap &record)
{
    // Every file of the batch failed: none reached the device.
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        QVariantMap details;
        {
            std::lock_guard guard(mZipLock);
            details = mZipDetails.take(it.key());
        }
        if (details.isEmpty())
            continue;
        ++mFailed;
        if (mHooks.failed)
            mHooks.failed(QStringLiteral("[Error Info] error in transfer to device : %1")
                              .arg(details.value(QStringLiteral("filename")).toString()),
                          details.value(QStringLiteral("filename")).toString());
    }
}

void LegacyWifiSmallFiles::whenIdle(std::function<void()> then)
{
    if (mZip) {
        mZip->archiveFile(QString(), QString(), true);
        // The batches' copies and unzips run on their own thread; this queue waits for them.
        mQueue->async([this, then = std::move(then)] {
            while (!mZip->waitUntilIdle(std::chrono::milliseconds(200))) {
            }
            then();
        });
        return;
    }
    mQueue->async(std::move(then));
}
