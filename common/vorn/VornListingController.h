#pragma once

#include "common/vorn/VornOperation.h"

#include <QVariantList>

#include <thread>

class VornListingController;

// The view that asked for a listing.
class VornListingDelegate {
public:
    // Which view the listing serves: it chooses the engine run of dedup and newer accounts.
    enum class Owner { Other, RestoreView, DedupTrashView };

    virtual ~VornListingDelegate() = default;
    virtual Owner listingOwner() const { return Owner::Other; }
    // The dedup device the restore view shows (its root path prefix in local listings).
    virtual QString restoreDeviceId() const { return QString(); }

    virtual void fileListingDidStart(VornListingController &operation) = 0;
    // The items are in the operation's fileList().
    virtual void fileListingDidFinishSuccessfully(VornListingController &operation) = 0;
    // An engine listing failed.
    virtual void fileListingDidFailWithError(const QString &message, VornListingController &operation) = 0;
    // A local listing failed (the reason is in the trace log).
    virtual void fileListingDidFailWithError(VornListingController &operation) = 0;
};

// Lists one folder: of the account's storage by one engine run, of a local device from its
// listing database on a worker thread. Items are dictionaries "FileName", "VersionInfo",
// "FileSize", "FileType", "FileModificationDate", "ThumbnailStatus".
class VornListingController : public VornOperation {
public:
    explicit VornListingController(QObject *parent = nullptr);
    ~VornListingController() override;

    // Not owned; outlives the listing's last call-back.
    void setDelegate(VornListingDelegate *delegate) { mDelegateObj = delegate; }
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    void setDeviceId(const QString &id) { mDeviceId = id; }
    QString deviceId() const { return mDeviceId; }
    void setIsSnapShotClicked(bool clicked) { mIsSnapShotClicked = clicked; }
    bool isSnapShotClicked() const { return mIsSnapShotClicked; }
    // The snapshot's end as the views keep it (a date text); the run gets it in Unix time.
    void setEndDateOfSnapShot(const QString &date) { mEndDateOfSnapShot = date; }
    QString endDateOfSnapShot() const { return mEndDateOfSnapShot; }

    // true lists a folder of a local device, false one of the account's storage.
    void startListing(bool local);
    // Virtual: the restore view keeps its REST listings as this class, and those stop a request.
    virtual void cancelListing();

    const QVariantList &fileList() const { return mFileList; }
    bool mIsListingInProgress() const { return mListingInProgress; }
    void setMIsListingInProgress(bool value) { mListingInProgress = value; }
    void setIsListingRunning(bool value) { mListingInProgress = value; }

    // The item dictionary of one record: the values in key order, up to the first missing one.
    static QVariantMap itemForRecord(const QString &rootPath, const class FileListHandler &record);
    // The root path a dedup device's local listing queries.
    static QString localDedupRootPath(const QString &rootPath, const QString &restoreDeviceId);

protected:
    // For listings that reach the account another way (the web API).
    QVariantList &mutableFileList() { return mFileList; }
    VornListingDelegate *listingDelegate() const { return mDelegateObj; }

private:
    void startLocalListing();
    void startEngineListing();
    void engineRunFinished(const QString &outText, const QString &errorText) override;
    void fail(const QString &message);

    VornListingDelegate *mDelegateObj = nullptr;
    QString mRootPath;
    QString mDeviceId;
    bool mIsSnapShotClicked = false;
    QString mEndDateOfSnapShot;
    QVariantList mFileList;
    bool mListingInProgress = false;
    std::thread mQueryThread;
};
