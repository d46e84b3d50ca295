#pragma once

#include "engine/foundation/ImageMDUploadController.h"

#include <QString>
#include <QStringList>

#include <memory>

// The image-metadata upload a finished online backup starts for the images it sent: one
// uploader with the account's details, handed the images at one time. The upload outlives the
// job that started it; the uploader is released when it reports its end.
class LegacyPhotoMetaData : public ImageMDUploadDelegate, public std::enable_shared_from_this<LegacyPhotoMetaData> {
public:
    // The account's details as the uploader takes them: the account folder "/" and sync folder
    // "/", so that the images' full paths name the files on the account.
    static ThumbnailUserDetails details(ThumbnailUserDetails account);

    // Starts the upload of the images' metadata; nothing for no image. The returned object lives
    // until the uploader reports its end, held by itself meanwhile.
    static std::shared_ptr<LegacyPhotoMetaData> start(const ThumbnailUserDetails &details, const QStringList &images);

    // Use `start`: an upload made otherwise has no uploader.
    explicit LegacyPhotoMetaData(const ThumbnailUserDetails &details);
    ~LegacyPhotoMetaData() override;

    QString rootUserFolder() override;
    void didMetaDataUpdateFinished(ImageMDUploadController *uploader) override;

    bool isRunning() const { return mUploader != nullptr; }

private:
    ThumbnailUserDetails mDetails;
    std::unique_ptr<ImageMDUploadController> mUploader;
    std::shared_ptr<LegacyPhotoMetaData> mSelf;
};
