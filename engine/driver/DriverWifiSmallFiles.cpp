#include "engine/driver/DriverWifiSmallFiles.h"

#include "engine/operations/QuarvelWifiDeviceUpload.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/UserFileIdentity.h"

#include "common/platform/PropertyList.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr qsizetype kRecordLineLength = 76;
}

DriverWifiSmallFiles::DriverWifiSmallFiles(DriverState &state, Places places, Hooks hooks)
    : mState(state), mPlaces(std::move(places)), mHooks(std::move(hooks))
{
    // The engine staged the files as the running job's user; they are packed with that user's
    // rights, never the engine's, so a link planted in the staging folder reaches nothing more.
    if (mPlaces.profile.isEmpty()) {
        std::lock_guard guard(mState.lock());
        mPlaces.profile = mState.currentDaemonOperationProfile;
    }
    WifdUredodZipBatches::Hooks batches;
    batches.cancelled = [this] { return cancelled(); };
    batches.fileOnDevice = [this](const QString &, const QString &line) { reachedDevice(line); };
    batches.batchFailed = [this](const QVariantMap &record) {
        for (const QVariant &line : record)
            failLine(line.toString());
    };
    batches.packFailed = [this](qint64 index, const QString &error) {
        std::lock_guard guard(mState.lock());
        mState.wifiWebdavFilesError << QStringLiteral("The batch %1 could not be packed: %2").arg(index).arg(error);
    };
    batches.batchClosing = mHooks.batchClosing;
    mBatches = std::make_unique<WifdUredodZipBatches>(mPlaces, std::move(batches));
}

DriverWifiSmallFiles::~DriverWifiSmallFiles()
{
    stopUnarchivingForWifdUredod();
    mBatches.reset();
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

qsizetype DriverWifiSmallFiles::queuedOperations() const
{
    return mBatches->queuedOperations();
}

void DriverWifiSmallFiles::stopUnarchivingForWifdUredod()
{
    if (mBatches)
        mBatches->stopUnarchiving();
}

void DriverWifiSmallFiles::archiveFile(const QString &stagedPath, const QString &outputLine, bool complete)
{
    mBatches->archiveFile(stagedPath, outputLine, complete);
}

void DriverWifiSmallFiles::reachedDevice(const QString &line)
{
    if (line.isEmpty())
        return;
    {
        std::lock_guard guard(mReachedLock);
        mReached.insert(line);
    }
    if (mHooks.fileOnDevice)
        mHooks.fileOnDevice(line);
}

void DriverWifiSmallFiles::failLine(const QString &line)
{
    if (line.size() < kRecordLineLength)
        return;
    {
        // Its file is on the device already (its batch failed after unzipping it).
        std::lock_guard guard(mReachedLock);
        if (mReached.contains(line))
            return;
    }
    ZPSYNCParserDictionaryData record;
    std::lock_guard guard(mState.lock());
    if (ZPSYNCParser::ParseLineStr(line, &record, mState.isRestore ? 7 : 0) != 0)
        return;
    const QVariantMap fields = record.dataDictionary();
    const QString name = fields.value(QStringLiteral("fname")).toString();
    if (name.isEmpty() || name == QLatin1String("(null)"))
        return;
    // A file counts as done only once it is on the device, so one that never got there is not
    // taken back from the done count: the run's error report counts it failed from this line.
    mState.wifiWebdavFilesError << QStringLiteral("Error in transfer to device : %1").arg(name);
}

void DriverWifiSmallFiles::webDavUploadFailed(const QString &line)
{
    failLine(line);
}

QStringList DriverWifiSmallFiles::inProgressJournals() const
{
    return mBatches->inProgressJournals();
}

bool DriverWifiSmallFiles::checkForOperationFinish()
{
    if (queuedOperations() > 0 || mBatches->outstandingBatches() >= 1 || mOutstandingTransfers > 0)
        return false;
    if (!mPlaces.stagingFolder.isEmpty()) {
        // The staging folder lies in the profile's folders: removed with its user's rights.
        const QString parent = QFileInfo(mPlaces.stagingFolder).path();
        UserFileIdentity::runForPath(parent, mPlaces.profile,
                                     [&] { return QDir(parent).removeRecursively(); });
    }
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
        if (!mBatches->stopped()) {
            if (mUpload->put(stagedPath)) {
                reachedDevice(outputLine);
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

