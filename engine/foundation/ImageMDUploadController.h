#pragma once

#include "engine/foundation/ThumbnailBackupManager.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class ImageMDUploadController;

class ImageMDUploadDelegate {
public:
    virtual ~ImageMDUploadDelegate() = default;
    // The account's root folder, below which the batch folders are made.
    virtual QString rootUserFolder() = 0;
    // May report renames through resolveForRenameFrom:To: before a batch gives up on moved images.
    virtual void checkforRenameInfo(ImageMDUploadController *) {}
    virtual void didMetaDataUpdateFinished(ImageMDUploadController *) {}
};

// Sends the digitizing time, GPS position and camera model of backed-up photos to the account as
// attribute records ("--f=<path>" and "--a=<time>|<latitude>,<longitude>|<model>" line pairs in
// "source.txt") that the transfer engine attaches to the files already there. Batches of 25 run
// on threads of their own.
class ImageMDUploadController {
public:
    explicit ImageMDUploadController(const ThumbnailUserDetails &details);

    void setDelegate(ImageMDUploadDelegate *delegate) { mDelegate = delegate; }
    ImageMDUploadDelegate *delegate() const { return mDelegate; }

    void addImages(const QStringList &paths);
    // Starts a batch with every waiting path, whatever their number.
    void startToUpdateImageInfo();
    // A path, or an empty one at the end of the input (see the batching rules).
    void addImage(const QString &path);
    // Starts a batch with the waiting paths once no batch runs; while one runs, looks again
    // after the poll wait on the caller's event loop.
    void updateImageInformation();
    void resolveForRenameFrom(const QString &from, const QString &to);

    // One batch, on the calling thread.
    void updateImageMDInfo(const QStringList &paths);
    // The attribute records of the working folder's "ImageList.txt"; false when an image is missing.
    bool generateSouceFile();
    bool reconstructImageList();

    // The attribute text of one image's bytes: "time|latitude,longitude|model"; empty when the
    // image has none of the four values.
    static QString attributeText(const QByteArray &image);

    void setWorkingFolder(const QString &folder) { mWorkingFolder = folder; }
    QString workingFolder() const { return mWorkingFolder; }
    bool isBusy() const { return mBusy; }

private:
    friend class ImageMDUploadControllerTestAccess;
    // The pauses between rename tries (also the poll of a running batch) and between uploads.
    static inline std::atomic<std::chrono::milliseconds::rep> sRenameWaitMs{5000};
    static inline std::atomic<std::chrono::milliseconds::rep> sUploadWaitMs{60000};
    // Batches run on threads of their own; their number lets a caller wait for all to end.
    static inline std::mutex sBatchesLock;
    static inline std::condition_variable sBatchesEnded;
    static inline int sBatchesRunning = 0;

    void startBatch(const QStringList &paths);
    // Runs `work` on the caller's event loop after the poll wait, unless this uploader is gone.
    void lookAgainLater(void (ImageMDUploadController::*work)());
    void addImageAtEndOfInput();
    QByteArray readImage(const QString &path) const;

    ThumbnailUserDetails mDetails;
    ImageMDUploadDelegate *mDelegate = nullptr;
    std::mutex mMutex;
    QStringList mPending;
    std::atomic<bool> mBusy{false};
    QString mWorkingFolder;
    QList<QPair<QString, QString>> mRenames;
    // A poll still waiting when the uploader goes finds this gone and does nothing.
    std::shared_ptr<bool> mLifetime = std::make_shared<bool>(true);
};
