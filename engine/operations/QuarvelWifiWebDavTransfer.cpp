#include "engine/operations/QuarvelWifiWebDavTransfer.h"

#include "engine/operations/QuarvelWifiDeviceUpload.h"

#include "common/account/ZPUtility.h"
#include "common/foundation/ImageProperties.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/URLLoader.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationProgressModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, false);
}
} // namespace

QuarvelWifiWebDavTransfer::QuarvelWifiWebDavTransfer() = default;

QuarvelWifiWebDavTransfer::~QuarvelWifiWebDavTransfer() = default;

void QuarvelWifiWebDavTransfer::install()
{
    QuarvelWifiWebDavTransferManager::setFactory(
        [] { return std::make_shared<QuarvelWifiWebDavTransfer>(); });
}

void QuarvelWifiWebDavTransfer::setMainManager(MainManager *manager)
{
    std::lock_guard lock(mMainLock);
    mMain = manager;
}

void QuarvelWifiWebDavTransfer::initialize()
{
    std::lock_guard lock(mMainLock);
    if (!mMain)
        return;
    mUserName = mMain->transferUserName();
    mProfile = mMain->transferProfile();
    mTempFolder = StandardPath::standardize(
        QStringLiteral("%1/TempWifdUredodLocation/%2")
            .arg(mMain->transferUserFolder(), QFileInfo(mMain->transferDestination()).fileName()));
    if (QFileInfo::exists(mTempFolder))
        ZPUtility::removeFolder(mTempFolder);
    // The engine run writes the prepared files here as the profile's user.
    if (!QuarvelOperationFileAccess::makeFolder(mTempFolder, mProfile, 0700))
        trace(QStringLiteral("Wifi webdav backup : temporary folder %1 could not be made").arg(mTempFolder));
    mUpload.reset();
    mQueue = std::make_unique<SerialQueue>(QStringLiteral("wifiLessThan3MBTransferQueue"));
}

QString QuarvelWifiWebDavTransfer::tempDestination() const
{
    std::lock_guard lock(mMainLock);
    return mTempFolder;
}

bool QuarvelWifiWebDavTransfer::didCompleteTransfer() const
{
    return mConsidered == mSucceeded + mFailed;
}

void QuarvelWifiWebDavTransfer::stopTransferOperation()
{
    mShouldStop = true;
    completeTransferProcess();
}

void QuarvelWifiWebDavTransfer::completeTransferProcess()
{
    if (!mQueue)
        return;
    mQueue->async([self = shared_from_this()] {
        std::lock_guard lock(self->mMainLock);
        if (self->mMain)
            self->mMain->webDavTransferCompleted();
    });
}

void QuarvelWifiWebDavTransfer::engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record,
                                                                 const QuarvelEngineDetails &details)
{
    std::lock_guard lock(mMainLock);
    if (mMain)
        mMain->transferResultReceiver()->engineDidReceiveErrorForFileData(record, details);
}

void QuarvelWifiWebDavTransfer::engineDidCompleteProcessingwithEngineDetails(
    const QuarvelEngineDetails &details)
{
    if (!mQueue)
        return;
    // After every transfer queued before it.
    mQueue->async([self = shared_from_this(), details] {
        if (self->mShouldStop)
            return;
        std::lock_guard lock(self->mMainLock);
        if (self->mMain)
            self->mMain->transferResultReceiver()->engineDidCompleteProcessingwithEngineDetails(details);
    });
}

void QuarvelWifiWebDavTransfer::engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                                                    const QuarvelEngineDetails &details)
{
    // Only a file the engine has finished preparing is there to be sent.
    if (!progress.syncFile || !progress.progressData || !mQueue)
        return;
    ++mConsidered;
    QuarvelProgressMessage copy{std::make_shared<QuarvelCoreOperationProgressModel>(*progress.progressData),
                                progress.syncFile};
    mQueue->async([self = shared_from_this(), copy, details] {
        self->transferFileToWifiDiskforFileData(copy, details);
    });
}

Result<bool> QuarvelWifiWebDavTransfer::put(const QString &preparedFile)
{
    if (!mUpload)
        resetSessionAfter500Transfers();
    return mUpload->put(preparedFile);
}

void QuarvelWifiWebDavTransfer::resetSessionAfter500Transfers()
{
    if (!mUpload || mSucceeded % 500 == 0)
        mUpload = std::make_unique<QuarvelWifiDeviceUpload>(mUserName, mProfile, mTempFolder);
}

void QuarvelWifiWebDavTransfer::transferChksumFileToWifiDiskWithName(const QString &checksumFile)
{
    if (const Result<bool> sent = put(checksumFile); !sent)
        trace(QStringLiteral("Wifi webdav backup : checksum file %1 not sent: %2")
                  .arg(checksumFile, sent.error()));
}

void QuarvelWifiWebDavTransfer::updateSuccessInFileTranferForFileData(const QuarvelProgressMessage &progress,
                                                                      const QuarvelEngineDetails &details)
{
    ++mSucceeded;
    std::lock_guard lock(mMainLock);
    if (mMain)
        mMain->transferResultReceiver()->engineDidRecieveProgressForFileData(progress, details);
}

void QuarvelWifiWebDavTransfer::transferFileToWifiDiskforFileData(const QuarvelProgressMessage &progress,
                                                                  const QuarvelEngineDetails &details)
{
    if (mShouldStop)
        return;
    const QuarvelCoreOperationProgressModel &file = *progress.progressData;
    const QString prepared =
        QDir::cleanPath(QStringLiteral("%1/%2/%3").arg(mTempFolder, file.folderID(), file.encFilename()));
    if (!prepared.startsWith(mTempFolder + QLatin1Char('/'))) {
        failFile(progress, details,
                 QStringLiteral("The prepared file %1 is not in the transfer folder").arg(prepared));
        completeWhenDone();
        return;
    }
    resetSessionAfter500Transfers();
    const QString checksum = prepared + QStringLiteral("_.chk");
    if (QFileInfo::exists(checksum))
        transferChksumFileToWifiDiskWithName(checksum);
    if (mShouldStop)
        return;
    const Result<bool> sent = put(prepared);
    if (mShouldStop)
        return;
    if (sent)
        updateSuccessInFileTranferForFileData(progress, details);
    else
        failFile(progress, details, sent.error());
    completeWhenDone();
}

void QuarvelWifiWebDavTransfer::completeWhenDone()
{
    if (!didCompleteTransfer())
        return;
    trace(QStringLiteral("Wifi webdav backup : No more files left for tranfer : completeTransferProcess"));
    completeTransferProcess();
}

void QuarvelWifiWebDavTransfer::failFile(const QuarvelProgressMessage &progress,
                                         const QuarvelEngineDetails &details, const QString &error)
{
    ++mFailed;
    trace(QStringLiteral("updateFailureInFileTranferForFileData with error %1 ").arg(error));
    QuarvelOperationErrorDataModel record;
    record.setErrorFileName(progress.progressData->filename());
    record.setErrorDescription(error);
    record.setFailureType(QuarvelOperationErrorDataModel::Failure);
    std::lock_guard lock(mMainLock);
    if (mMain)
        mMain->transferResultReceiver()->engineDidReceiveErrorForFileData(record, details);
}
