#pragma once

#include "engine/foundation/ThumbnailBackupManager.h"
#include "common/foundation/ThumbnailGenerator.h"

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

    // Only uploads a folder made elsewhere (no generation).
    void setOnlyBackup() { mOnlyBackup = true; }
    bool isOnlyBackup() const { return mOnlyBackup; }
    // Replaces the account and target, for the uploader too.
    void setUserDetais(const ThumbnailUserDetails &details);
    // Makes the folder the driver's and the generator's, emptied.
    void initialiseWithsetDestinationFolder(const QString &folder);
    // Gives the generator the driver's folder.
    void initialiseThumbnailGenerator();
    // One image for the generator's list.
    void checkAndConstructSourceFiles(const QString &path);
    // Generates on a thread of its own; the upload follows as after any generation.
    void generateAndBackupThumbnails();
    // Uploads the folder on a thread of its own.
    void thumbnailBackup();
    // Moves a rendition from its old path (relative to the folder) to its new one, making the new
    // parent folders; false when the old one is not there or the move fails.
    bool resolveForRenameFrom(const QString &oldRelativePath, const QString &newRelativePath);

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
    bool mOnlyBackup = false;
};
