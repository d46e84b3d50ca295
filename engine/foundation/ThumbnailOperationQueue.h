#pragma once

#include "engine/foundation/ThumbnailController.h"
#include "engine/foundation/ThumbnailOperationManager.h"

#include "common/account/ClientUser.h"

#include <QSet>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class OperationQueue;

// The thumbnail queue of one account: collects the images a backup uploaded into batches of 25
// and runs one batch at a time on its work queue; each batch's upload runs on a thread of its own.
// After the last batch of a backup has run the registry lets the queue go.
class ThumbnailOperationQueue : public ThumbnailOperationManager,
                                public ThumbnailControllerDelegate,
                                public std::enable_shared_from_this<ThumbnailOperationQueue> {
public:
    static constexpr int kBatchSize = 25;

    explicit ThumbnailOperationQueue(const ClientUser &user);
    ~ThumbnailOperationQueue() override;

    // Makes the engine's queues through the registry.
    static void install();
    // What the account's uploads take: its sign-in, server and executable, the account folder
    // the files go to and the profile whose files they are.
    static ThumbnailUserDetails detailsOf(const ClientUser &user, const QString &destination, const QString &profile);

    // The account's own key, scrambled, where the older transfer path reads it
    // ("<application root>/<account>/ZPKey.txt").
    static QString keyFilePath(const QString &user);
    // Writes the key file of an account that uses its own key; nothing for a default-key account.
    static void writeKeyFile(const ClientUser &user);

    void setMDestinationPath(const QString &path) override;
    QString mDestinationPath() const;
    void setProfile(const QString &profile) override;
    void addToCraeteThumbnail(const QString &path) override;
    void creatAndUploadResidualThumbnail() override;
    bool mLastUpload() const { return mIsLastUpload; }

    void didThumbnailOperationFinished(ThumbnailController *controller) override;
    int ctrlCount() const;

private:
    friend class ThumbnailOperationQueueTestAccess;
    void queueBatch(const QStringList &paths);
    void createAndUploadThumbnails(const QStringList &paths);
    ThumbnailUserDetails userDetails() const;

    ClientUser mUser;
    mutable std::mutex mMutex;
    std::condition_variable mIdle;
    QStringList mPaths;
    QSet<QString> mPathSet;
    QString mDestination;
    QString mProfile;
    std::atomic<bool> mIsLastUpload{false};
    int mBatchesRunning = 0;
    std::vector<std::shared_ptr<ThumbnailController>> mControllers;
    std::unique_ptr<OperationQueue> mWork;
};
