#pragma once

#include "engine/legacy/LegacyControlFiles.h"
#include "common/account/RsyncPlainPort.h"
#include "engine/legacy/LegacyEngine.h"
#include "engine/legacy/LegacyJobTransfer.h"
#include "engine/legacy/LegacyRsyncCommandLine.h"
#include "engine/legacy/LegacyRunTimers.h"
#include "engine/legacy/VornOperationManager.h"
#include "engine/legacy/LegacyTransferProgress.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

namespace LegacyRsyncErrors {
struct Ending;
}

// The per-job transfer manager of the older path for an account of the sister service's rsync
// kind: the job's paths go as numbered batches to two engines that share them, the engines reach
// the account's module "zephane" with the password only in their own environment, a run's error
// text decides its retries (the tunnel, when one is in use, is given up for good after the third),
// and the gathered texts give the job's one outcome and its failed files.
class RsyncOperationManager : public LegacyJobTransfer {
public:
    struct Account {
        QString user;
        QString password;
        QString serverIP;
        quint16 directPort = RsyncPlainPort::number();
        quint16 tunnelPort = 43720;
        // The account asks for the local SSL tunnel.
        bool ssl = false;
        // Starts the tunnel; false when it is not there. None: the engines connect directly.
        std::function<bool()> startTunnel;
        // Gives the tunnel up for the rest of the job, after the third retry of an engine.
        std::function<void()> dropTunnel;
        // Ends the tunnel with the job.
        std::function<void()> stopTunnel;
        // The account's quota left, in MiB: each backup list is fitted to it by a size run before
        // it is sent. None when the account's quota is not known: nothing is fitted.
        std::optional<double> remainingQuotaMiB;
        // Business plans are not fitted to a quota.
        bool businessUser = false;
    };

    RsyncOperationManager(VornOperationManager::Settings settings, Account account,
                          VornBackupRestoreHandlerProtocol *delegate);
    ~RsyncOperationManager() override;
    RsyncOperationManager(const RsyncOperationManager &) = delete;
    RsyncOperationManager &operator=(const RsyncOperationManager &) = delete;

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
    void addListedBytes(quint64 bytes) override
    {
        mProgress.updateCounters([bytes](LegacyTransferProgress::Counters &c) { c.totalBytes += qint64(bytes); });
    }
    bool tunnelInUse() const { return mSsl; }
    // The quota left after the lists fitted so far.
    double remainingQuotaMiB() const { return mQuotaLeft; }

    // The size run's files of an engine, beside its list: entries sent whole, entries sent in
    // part, and the run's byte count.
    static QStringList sizeRunFiles(const QString &operationFolder, int engine);

private:
    struct Batch {
        QStringList lines;
        QString parentFolder;
    };
    bool startBatches(const QList<Batch> &batches, quint64 considered);
    bool takeNextBatch(int engine);
    // Starts the engine on the batch it took: backups fitted to the quota first.
    void startOnBatch(int engine);
    void continueOrFinish(int engine);
    void sizeBatch(int engine);
    // Fits the engine's list to the quota left by its size run; false when nothing is left.
    bool fitToQuota(int engine);
    LegacyRsyncRun runFor(int engine) const;
    LegacyEngineCommand commandFor(int engine, const QStringList &arguments, const QString &output) const;
    void runEngine(int engine);
    void engineFinished(int engine);
    // Error text of a run as it comes: its reason goes to the job's session log at once.
    void errorTextDuringRun(int engine, const QString &text);
    void stopEngines();
    bool anyRunning() const;
    // The trace line of the job's end.
    void traceEnding(const LegacyRsyncErrors::Ending &ending) const;
    void finish();
    void fail(const QString &message);
    void trace(const QString &line) const;

    VornOperationManager::Settings mSettings;
    Account mAccount;
    VornBackupRestoreHandlerProtocol *mDelegate;
    LegacyControlFiles mControl;
    LegacyTransferProgress mProgress;
    std::array<std::unique_ptr<LegacyEngine>, 2> mEngines;
    QList<Batch> mBatches;
    int mNextBatch = 0;
    std::array<QString, 2> mParentFolder;
    std::array<int, 2> mRuns{0, 0};
    std::array<int, 2> mRetryCount{0, 0};
    std::array<bool, 2> mRetryPending{false, false};
    // The engine's run is the size run of its batch.
    std::array<bool, 2> mSizing{false, false};
    double mQuotaLeft = 0;
    // Files the quota kept out of the job.
    int mLeftOutByQuota = 0;
    QString mGathered;
    bool mSsl = false;
    bool mRunning = false;
    bool mCancelled = false;
    bool mMaintenance = false;
    // An engine's retries ran out: the job ends once the other engine has stopped.
    bool mGivingUp = false;
    bool mEnded = false;
    LegacyRunTimers mTimers;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
