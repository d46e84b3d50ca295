#pragma once

#include "foundation/ThumbnailBackupManager.h"
#include "foundation/ThumbnailGenerator.h"

#include <QStringList>

#include <memory>

class ThumbnailController;

class ThumbnailControllerDelegate {
public:
    virtual ~ThumbnailControllerDelegate() = default;
    virtual void didThumbnailOperationFinished(ThumbnailController *controller) = 0;
};

// The driver of one thumbnail batch: the generator writes the renditions into the batch folder,
// then the uploader sends them on a thread of its own, so the next batch may be generated
// meanwhile. The batch folder goes after a successful upload or a failed generation.
class ThumbnailController : public std::enable_shared_from_this<ThumbnailController>,
                            public ThumbnailGeneratorDelegate,
                            public ThumbnailBackupDelegate {
public:
    ThumbnailController(const QString &folder, const ThumbnailUserDetails &details);
    ~ThumbnailController() override;

    // Kept alive by the driver until it has told this delegate its end.
    void setDelegate(std::shared_ptr<ThumbnailControllerDelegate> delegate) { mDelegate = std::move(delegate); }
    QString destinationFolder() const { return mFolder; }

    // Lists the paths, closes the list when this is the last batch, and generates on this thread.
    void startThumbnailGenerationAndUploadForFiles(const QStringList &paths, bool isLast);

    void didThumbnailGeneratorFinished(ThumbnailGenerator *) override;
    void didThumbnailGenerationFailed(ThumbnailGenerator *) override;
    void didThumbnailBackupStarted(ThumbnailBackupManager *) override;
    void didThumbnailBackupFinished(ThumbnailBackupManager *) override;

    void removeThumbnailFolder();

private:
    void startThumbnailBackup();
    void tellFinished();

    QString mFolder;
    ThumbnailUserDetails mDetails;
    ThumbnailGenerator mGenerator;
    ThumbnailBackupManager mUploader;
    std::shared_ptr<ThumbnailControllerDelegate> mDelegate;
};
