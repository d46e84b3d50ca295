#include "common/vorn/VornListingController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/LocalListingSource.h"

#include <QMetaObject>
#include <QPointer>

namespace {

constexpr int kListingColumns = 10;

enum EngineType { DedupDeviceListing = 7, TrashListing = 8, SnapshotListing = 9, FolderListing = 10 };

// What a view shows of an engine failure.
QString viewMessage(const QString &text)
{
    return text.contains(QLatin1String("password mismatch"), Qt::CaseInsensitive)
               ? QStringLiteral("Password mismatch")
               : text;
}

} // namespace

VornListingController::VornListingController(QObject *parent) : VornOperation(parent) {}

VornListingController::~VornListingController()
{
    if (mQueryThread.joinable())
        mQueryThread.join();
}

QVariantMap VornListingController::itemForRecord(const QString &rootPath, const FileListHandler &record)
{
    QVariantMap item;
    if (record.fname().isNull())
        return item;
    item.insert(QStringLiteral("FileName"), rootPath + QLatin1Char('/') + record.fname());
    const std::pair<const char *, QString> rest[] = {{"VersionInfo", record.file_ver()},
                                                     {"FileSize", record.size()},
                                                     {"FileType", record.restype()},
                                                     {"FileModificationDate", record.mod_time()},
                                                     {"ThumbnailStatus", record.thumb()}};
    for (const auto &[key, value] : rest) {
        if (value.isNull())
            break;
        item.insert(QLatin1String(key), value);
    }
    return item;
}

QString VornListingController::localDedupRootPath(const QString &rootPath, const QString &restoreDeviceId)
{
    if (rootPath.isEmpty())
        return rootPath;
    QString relative = rootPath;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    const QString first = relative.section(QLatin1Char('/'), 0, 0);
    if (!restoreDeviceId.isEmpty() && first == restoreDeviceId) {
        const QString rest = relative.section(QLatin1Char('/'), 1);
        return rest.isEmpty() ? restoreDeviceId : relative;
    }
    return restoreDeviceId + QLatin1Char('/') + relative;
}

void VornListingController::startListing(bool local)
{
    if (local)
        startLocalListing();
    else
        startEngineListing();
}

void VornListingController::cancelListing()
{
    if (commandExe().isRunning())
        stopEngineRun();
    setRunningState(false);
}

void VornListingController::startLocalListing()
{
    QString userName = User::sharedUser()->UserName();
    if (userName.isEmpty())
        userName = QVSupportFileManager::idFileManager()->quarvelUserName();
    QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::LDBLocalFolderForRestore);
    const bool dedup = ZPUtilityBase::isDedupServer();
    if (dedup)
        folder += QLatin1Char('/') + mDeviceId + QLatin1Char('/');
    const QString root =
        dedup ? localDedupRootPath(mRootPath, mDelegateObj ? mDelegateObj->restoreDeviceId() : QString())
              : mRootPath;
    const QVariantMap request{{QStringLiteral("RootPath"), root},
                              {QStringLiteral("LDBFolderPath"), folder},
                              {QStringLiteral("UserName"), userName}};
    if (mQueryThread.joinable())
        mQueryThread.join();
    QPointer<VornListingController> self(this);
    mQueryThread = std::thread([self, this, request] {
        std::unique_ptr<LocalListingSource> source = LocalListingSource::make();
        const LocalListingSource::Answer answer = source->fetchChildrenForPath(request);
        source.reset();
        if (answer.kind == LocalListingSource::Answer::Kind::Failed)
            trace(QStringLiteral("queryFailedWithError %1").arg(answer.error));
        // Handed to the thread of the object, which is gone when the view dropped it.
        QMetaObject::invokeMethod(
            this,
            [self, answer] {
                if (!self)
                    return;
                VornListingController &op = *self;
                if (answer.kind == LocalListingSource::Answer::Kind::Failed) {
                    if (op.mDelegateObj)
                        op.mDelegateObj->fileListingDidFailWithError(op);
                    return;
                }
                op.mFileList = answer.items;
                op.mListingInProgress = false;
                if (op.mDelegateObj)
                    op.mDelegateObj->fileListingDidFinishSuccessfully(op);
            },
            Qt::QueuedConnection);
    });
    if (mDelegateObj)
        mDelegateObj->fileListingDidStart(*this);
}

void VornListingController::startEngineListing()
{
    const bool dedup = ZPUtilityBase::isDedupServer();
    const VornListingDelegate::Owner owner =
        mDelegateObj ? mDelegateObj->listingOwner() : VornListingDelegate::Owner::Other;
    setRunningState(true);
    int type = FolderListing;
    QVariantMap details{{QStringLiteral("filepath"), mRootPath}};
    bool run = true;
    if (mIsSnapShotClicked) {
        type = SnapshotListing;
        details.insert(QStringLiteral("enddate"), ZPUtilityBase::convertDateFormatToUnix(mEndDateOfSnapShot));
        details.insert(QStringLiteral("deviceid"), mDeviceId);
    } else if (dedup && owner == VornListingDelegate::Owner::RestoreView) {
        type = DedupDeviceListing;
        details.insert(QStringLiteral("deviceid"), mDeviceId);
        run = !mDeviceId.isEmpty();
    } else if (dedup && owner == VornListingDelegate::Owner::DedupTrashView) {
        type = TrashListing;
        details.insert(QStringLiteral("deviceid"), mDeviceId);
    } else if (User::sharedUser()->isNewDBVornUser() && owner == VornListingDelegate::Owner::DedupTrashView) {
        type = TrashListing;
    }
    QString error;
    if (!run) {
        trace(QStringLiteral("====bypass , no device id================== ======================"));
    } else if (!startEngineRun(type, details, 5, QString(), &error)) {
        trace(error);
    }
    if (mDelegateObj)
        mDelegateObj->fileListingDidStart(*this);
    // A listing that cannot run ends now, not never: the view would wait for it forever.
    if (!run || !error.isEmpty()) {
        const QString message = run ? error : QStringLiteral("No device id for this listing");
        QPointer<VornListingController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, message] {
                if (self)
                    self->fail(message);
            },
            Qt::QueuedConnection);
    }
}

void VornListingController::fail(const QString &message)
{
    setRunningState(false);
    if (mDelegateObj)
        mDelegateObj->fileListingDidFailWithError(viewMessage(message), *this);
}

void VornListingController::engineRunFinished(const QString &outText, const QString &errorText)
{
    if (errorText.toLower().contains(QLatin1String("error"))) {
        fail(errorText);
        return;
    }
    const QStringList all = lines(outText + QLatin1Char('\n') + errorText);
    VornFileListHandler record;
    for (const QString &line : all) {
        if (parseRecord(line, record, kListingColumns) && !record.fname().isNull())
            mFileList.append(itemForRecord(mRootPath, record));
    }
    setRunningState(false);
    const QString joined = all.join(QLatin1Char(' '));
    if (joined.contains(QLatin1String("Invalid device id")) ||
        joined.contains(QLatin1String("encryption verification failed"))) {
        if (mDelegateObj)
            mDelegateObj->fileListingDidFailWithError(joined, *this);
        return;
    }
    if (mDelegateObj)
        mDelegateObj->fileListingDidFinishSuccessfully(*this);
}
