#pragma once

#include "engine/legacy/LegacyDatabaseSource.h"
#include "engine/legacy/LegacyEjectedVolumes.h"
#include "engine/legacy/LegacyJobController.h"
#include "engine/legacy/LegacyJobListing.h"
#include "engine/legacy/LegacyJobProgressMessages.h"
#include "engine/legacy/LegacyJobSessionFiles.h"
#include "engine/legacy/LegacyJobSessionServices.h"
#include "engine/legacy/LegacyPhotoMetaData.h"
#include "engine/legacy/LegacyRestoreSearch.h"
#include "engine/legacy/LegacyVersionRestoreJob.h"
#include "engine/legacy/RsyncOperationManager.h"
#include "engine/legacy/VornOperationManager.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ClientOnlineLogController;
class QObject;
class ThumbnailOperationManager;

// The online backup job ("IntBackup") of the older per-job path, and what it shares with the
// restore job (`RestoreOperationController`): it owns the job's transfer manager, is its delegate,
// turns its call-backs into the "Progress" messages of the account's windowed applications
// ("Start", "SizeCalculated", "InProgress" at most every 0.25 s to the console user only,
// "Resume", "Retry" and one end state), closes the job's session through the shell's session
// services and tells the shell once that the job ended. The steps only a backup takes are the
// virtual ones below; the restore job replaces them with its own.
class LegacyTransferJob : public LegacyJobController, private VornBackupRestoreHandlerProtocol {
public:
    // What the job needs of the account and the installation, looked up when it starts.
    struct Plan {
        // Without a reason the job runs.
        QString failure;
        VornOperationManager::Settings manager;
        // An account of the rsync kind: its own manager runs the job.
        std::optional<RsyncOperationManager::Account> rsync;
        // Backups: the backup set; restores: the account paths (relative to the manager's
        // restore folder when it names one).
        QStringList paths{};
        // The bytes of `paths` (restores: of their single files) as the planning found them.
        quint64 bytes = 0;
        // Storage-service backups: the account's details for the metadata upload of the images
        // the job sent.
        std::optional<ThumbnailUserDetails> photoMetaData{};
        // Restores: account folders restored with their trees; the search lists their files
        // before the engines start.
        QStringList restoreFolders{};
        LegacyRestoreSearchFactory makeSearch{};
        // Backups fed from the profile's file-state database while its walk fills it; used
        // instead of `paths`.
        std::optional<LegacyDatabaseSource> fed{};
        // Restores whose files are known by folder already (a local drive's): each group's
        // paths relative to its folder; used instead of `paths`, and before the groups of the
        // searched `restoreFolders`.
        QList<VornOperationManager::RestoreGroup> restoreGroups{};
        // The folder of the session logs; none writes no session files.
        QString sessionLogFolder{};
        // The session-log keeper's folder ("<RootUserFolder>/SessionUpload/Int", root's),
        // where the job's operation messages and its keeper status go; none keeps none.
        QString keeperFolder{};
        // What the session log's head names: the backup set or the restore set, and the backup
        // location (the computer folder) or the restore location.
        QStringList setContent{};
        QString location{};
        // Backups: what follows the transfer unless it was cancelled (the attributes of Time
        // Machine databases in the set).
        std::function<void()> afterBackup{};
        // Backups: what a success or a cancel leaves done (a type-1 dedup account's checksum rows
        // of the job go).
        std::function<void()> afterSuccessOrCancel{};
        // Backups: the account's thumbnail queue, which gets every image file backed up; none
        // makes no thumbnails.
        std::shared_ptr<ThumbnailOperationManager> thumbnails{};
        // Backups: the account's listing, which gets every file backed up; none records nothing.
        std::shared_ptr<LegacyJobListing> listing{};
        // Backups: the account's exclusion rules left some of the set out.
        bool excludedFromBackupSet = false;
        // Backups: selected items the walk did not find.
        QStringList missingPaths{};
    };
    using Planner = std::function<Plan(const LegacyJobStart &start)>;

    LegacyTransferJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate, Planner planner);
    ~LegacyTransferJob() override;

    void start() override;
    void stopProcess() override;
    // A backup pauses its engines; a restore does not pause.
    void pauseProcess() override;
    void resumeProcess() override;
    // The profile's settings already hold the new value: the running engines take it.
    void bandwidthThrottleChange(const QVariant &value) override;

    void setBackupSetChanged(bool changed) override { mBackupSetChanged = changed; }
    // Why a changed set stopped the backup: the Verify Now button, or the exclusion settings.
    void setVerifyNow(bool verifyNow) override { mVerifyNow = verifyNow; }
    void setExcludeSettingsModified(bool modified) override { mExcludeModified = modified; }
    // A local restore whose drive was ejected: its cancel is reported as a failure.
    void setDiskEjected(bool ejected) override { mDiskEjected = ejected; }
    // A storage-service backup whose set lies partly on the volume reports it as disconnected.
    void volumeUnmountNotificationForVolumeName(const QString &volume) override;
    bool mBackupPaused() const override { return mPaused; }
    QVariantMap getPauseStateInfo() const override { return mPauseStateData; }
    bool isRetry() const override { return mRetry; }

    bool isRestore() const { return mRestore; }
    // Starts the metadata upload of the images sent so far (once each); the uploader that
    // started, none when there was no image or no account details.
    std::shared_ptr<LegacyPhotoMetaData> updatePhotoMetaData();

protected:
    // The restore job's own constructor.
    LegacyTransferJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate, Planner planner,
                      bool restore);

    // ---- The steps of a backup that a restore takes its own way ----
    // The job's name in its messages.
    virtual QString operationName() const;
    // The manager has been made: the transfer begins (a fed walk, or the set's paths).
    virtual void startTransfer(Plan &plan);
    // What the session log's head says after the start time.
    virtual void logSessionHead(const QStringList &content);
    // Backups: the web console hears the start.
    virtual void announceStart();
    // The data of "Start", "SizeCalculated" and "Retry": none for a backup.
    virtual QVariant stateData() const { return QString(); }
    // A progress record as the applications are shown it.
    virtual void shapeProgress(QVariantMap &shown) const { (void)shown; }
    // One per-file error of an engine, into the session's log and error list.
    virtual void logFileError(const QString &text);
    virtual LegacyJobSessionFiles::Counts sessionCounts() const;
    // The session log's end lines and summary of the job's end state (the session is open and
    // the job not ended yet).
    virtual void writeSessionEndLines(const QString &state, const QString &errorText);
    virtual QVariantMap endData(const QString &errorText) const;
    // The status word of a failed job.
    virtual QString failureWord(const QString &message) const;
    // Whether a cancel ends the job as a failure.
    virtual bool cancelIsFailure() const { return false; }
    // What follows the session's close at the job's end: a backup refreshes the account's listing,
    // runs its after-backup step and tells the web console.
    virtual void afterEnd(const QString &state, const QString &statusWord);
    // The type the shell's registry keeps the job under.
    virtual QString registryType() const { return mStart.jobType; }

    // The job's ends that the restore job's own search reaches too.
    void operationDidFailWithError(const QString &message) override;
    void operationDidCancel() override;

    static void trace(const QString &line);
    void send(const QString &state, const QVariant &data = QString(), bool consoleOnly = false);
    // A line of the job's operation messages (the session-log keeper's); nothing without a keeper.
    void keeperMessage(const QString &text);

    LegacyJobStart mStart;
    std::unique_ptr<LegacyJobTransfer> mManager;
    LegacyJobSessionFiles mSession;
    QStringList mSetContent;
    QString mLocation;
    QString mStartTime;
    bool mDiskEjected = false;

private:
    friend class LegacyTransferJobTestAccess;
    void operationDidStart() override;
    void operationDidReceiveData(const QVariantMap &record) override;
    void operationDidFinishSuccessfully() override;
    void operationDidFailWithOverQuota() override;
    void operationStartedRetrying(int engine) override;
    void bandwidthThrottleValueDidChange(const QString &value, const QString &key) override;
    void operationDidReceiveErrors(const QList<LegacyErrorClassifier::FileError> &errors) override;
    void updateFileListForNonUploadedFiles(const QVariantMap &record, bool linkCreated) override;
    void sessionLogLine(const QString &line) override;
    void setEnginesStopped(bool started) override;
    // The session log's end and the summary of the job's end state.
    void writeSessionEnd(const QString &state, const QString &errorText);
    // The job's own counts and names for the shell's session services.
    LegacyJobSessionServices::JobTotals::JobCounts jobCounts() const;

    // Runs the planned job (on the job's thread, once the planning thread has ended).
    void run(Plan plan);
    // The session, the report and the shell's registry: once per job.
    void end(const QString &state, const QVariantMap &data, const QString &statusText,
             const QString &statusWord);

    std::weak_ptr<LegacyJobDelegate> mDelegate;
    Planner mPlanner;
    bool mRestore = false;
    LegacyJobProgressMessages::InProgressPacing mPacing;
    QString mComputerName;
    QString mSessionStart;
    std::function<void()> mAfterBackup;
    std::function<void()> mAfterSuccessOrCancel;
    // A fed backup's walk, ended with the job.
    std::function<void()> mStopWalk;
    // A fed backup's walk: whether the exclusion rules left something out.
    std::function<bool()> mFedExcluded;
    std::shared_ptr<ThumbnailOperationManager> mThumbnails;
    // The images the job sent, whose metadata goes to the account after the job.
    std::optional<ThumbnailUserDetails> mPhotoDetails;
    QStringList mPhotoMetaFiles;
    std::shared_ptr<LegacyJobListing> mListing;
    std::unique_ptr<ClientOnlineLogController> mKeeper;
    QSet<QString> mThumbnailed;
    // The planning (the walk of a backup set can be long) runs off the job's thread; its result
    // comes back through the context, which the job's end takes away.
    struct Planning;
    std::shared_ptr<Planning> mPlanning;
    bool mPlanned = false;
    QVariantMap mPauseStateData;
    bool mPaused = false;
    bool mRetry = false;
    bool mStopped = false;
    bool mEnded = false;
    bool mBackupSetChanged = false;
    bool mVerifyNow = false;
    bool mExcludeModified = false;
    // Engine runs of the manager that have started and not ended.
    int mEnginesRunning = 0;
    bool mExcludedFromBackupSet = false;
    // A storage account without dedup (type 0): its summary stars "already present" and adds the
    // Trash note.
    bool mPlainAccount = true;
    // The error text the job failed with.
    QString mEndError;
    bool excludedFromBackupSet() const { return mExcludedFromBackupSet || (mFedExcluded && mFedExcluded()); }
    // Storage-service backups: volumes of the set missing or unmounted during the job (the rsync
    // manager keeps none), and a fed walk's own.
    std::shared_ptr<LegacyEjectedVolumes> mVolumes;
    QStringList mBackupSet;
    std::function<QSet<QString>()> mFedEjected;
    bool drivesEjected() const;
};
