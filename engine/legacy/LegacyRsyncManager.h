#pragma once

#include "legacy/LegacyControlFiles.h"
#include "legacy/LegacyEngine.h"
#include "legacy/LegacyJobTransfer.h"
#include "legacy/LegacyTransferManager.h"
#include "legacy/LegacyTransferProgress.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

// The per-job transfer manager of the older path for an account of the sister service's rsync
// kind: the job's paths go as numbered batches to two engines that share them, the engines reach
// the account's module "zephane" with the password only in their own environment, a run's error
// text decides its retries (the tunnel, when one is in use, is given up for good after the third),
// and the gathered texts give the job's one outcome and its failed files.
class LegacyRsyncManager : public LegacyJobTransfer {
public:
    struct Account {
        QString user;
        QString password;
        QString serverIP;
        quint16 directPort = 65368;
        quint16 tunnelPort = 43720;
        // The account asks for the local SSL tunnel.
        bool ssl = false;
        // Starts the tunnel; false when it is not there. None: the engines connect directly.
        std::function<bool()> startTunnel;
        // Gives the tunnel up for the rest of the job, after the third retry of an engine.
        std::function<void()> dropTunnel;
        // Ends the tunnel with the job.
        std::function<void()> stopTunnel;
    };

    LegacyRsyncManager(LegacyTransferManager::Settings settings, Account account, LegacyTransferDelegate *delegate);
    ~LegacyRsyncManager() override;
    LegacyRsyncManager(const LegacyRsyncManager &) = delete;
    LegacyRsyncManager &operator=(const LegacyRsyncManager &) = delete;

    bool start(const QStringList &paths) override;
    bool startRestore(const QList<RestoreGroup> &groups) override;
    // Rsync accounts have no file-state database feed: the job fails with a reason.
    bool startFed(LegacyDatabaseFeed::Kind kind, LegacyDatabaseFeed::Hooks source) override;
    void cancel() override;
    void pause(bool paused) override;
    void refreshThrottle() override;
    bool isRunning() const override { return mRunning; }
    bool isLocal() const override { return false; }
    const LegacyTransferProgress &progress() const override { return mProgress; }
    bool tunnelInUse() const { return mSsl; }

private:
    struct Batch {
        QStringList lines;
        QString parentFolder;
    };
    bool startBatches(const QList<Batch> &batches, quint64 considered);
    bool takeNextBatch(int engine);
    void runEngine(int engine);
    void engineFinished(int engine);
    void stopEngines();
    bool anyRunning() const;
    void finish();
    void fail(const QString &message);
    void trace(const QString &line) const;

    LegacyTransferManager::Settings mSettings;
    Account mAccount;
    LegacyTransferDelegate *mDelegate;
    LegacyControlFiles mControl;
    LegacyTransferProgress mProgress;
    std::array<std::unique_ptr<LegacyEngine>, 2> mEngines;
    QList<Batch> mBatches;
    int mNextBatch = 0;
    std::array<QString, 2> mParentFolder;
    std::array<int, 2> mRuns{0, 0};
    std::array<int, 2> mRetryCount{0, 0};
    std::array<bool, 2> mRetryPending{false, false};
    QString mGathered;
    bool mSsl = false;
    bool mRunning = false;
    bool mCancelled = false;
    bool mMaintenance = false;
    bool mEnded = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
