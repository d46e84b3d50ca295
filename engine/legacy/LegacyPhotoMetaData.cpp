#include "engine/legacy/LegacyPhotoMetaData.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QTimer>

ThumbnailUserDetails LegacyPhotoMetaData::details(ThumbnailUserDetails account)
{
    account.isVornUser = true;
    account.destination = QStringLiteral("/");
    account.syncFolderPath = QStringLiteral("/");
    return account;
}

LegacyPhotoMetaData::LegacyPhotoMetaData(const ThumbnailUserDetails &details) : mDetails(details) {}

LegacyPhotoMetaData::~LegacyPhotoMetaData() = default;

std::shared_ptr<LegacyPhotoMetaData> LegacyPhotoMetaData::start(const ThumbnailUserDetails &details,
                                                                const QStringList &images)
{
    if (images.isEmpty())
        return nullptr;
    auto upload = std::make_shared<LegacyPhotoMetaData>(details);
    upload->mUploader = std::make_unique<ImageMDUploadController>(details);
    upload->mUploader->setDelegate(upload.get());
    upload->mSelf = upload;
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Image metadata of %1 image(s) of %2 goes to the account").arg(images.size()).arg(details.userName),
        false);
    upload->mUploader->addImages(images);
    upload->mUploader->startToUpdateImageInfo();
    return upload;
}

QString LegacyPhotoMetaData::rootUserFolder()
{
    // Root's folder of the account: the working files hold the account's paths, not the user's.
    return StandardPath::standardize(
        ZPLocalizedString(QStringLiteral("RootUserFolder")).replace(QStringLiteral("%@"), mDetails.userName));
}

void LegacyPhotoMetaData::didMetaDataUpdateFinished(ImageMDUploadController *uploader)
{
    if (uploader != mUploader.get())
        return;
    // The uploader is still on the way out of its own call: it goes on the next turn.
    QTimer::singleShot(0, [self = std::exchange(mSelf, nullptr)] {
        if (self)
            self->mUploader.reset();
    });
}
