#pragma once

#include "engine/legacy/LegacyJobController.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/LegacyProgressReports.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

struct ClientBindingHooks;
class ZazivurAvevezController;

// "BackupRestore": starts, stops, pauses, resumes and re-throttles the jobs of the older per-job
// path. Each job is a `LegacyJobController` made by the installed factory (by default one that
// fails the job with a clear reason), kept in the registry under its job type and account and
// listed in the running-jobs file under the older path's own key. Runs on the main thread; the
// jobs report back through the delegate from any thread.
class LegacyJobMessageHandler : public LegacyJobMessages,
                                public LegacyJobDelegate,
                                public std::enable_shared_from_this<LegacyJobMessageHandler> {
public:
    static constexpr long kClientTag = 100;

    explicit LegacyJobMessageHandler(ZazivurAvevezController &controller);
    ~LegacyJobMessageHandler() override;

    LegacyProgressReports &progressReports() { return mReports; }

    void setJobFactory(LegacyJobFactory factory);

    void checkForBackup(const QVariantMap &data) override;
    bool isJobRunning(const QVariantMap &data) const override;

    // Running-jobs entries of the older path (type -> profile under the account).
    static bool writeDaemonJobforUser(const QString &user, const QString &jobType, const QString &profile);
    void OperationFinishedForUser(const QString &user, const QString &jobType, const QString &profile) override;
    void sendProgress(const QVariantMap &message, const QString &profile, const QString &user) override;

    // Whether the running-jobs file lists a backup of the account on the profile, on either path.
    static bool isAnyBackupRinning(const QString &user, const QString &profile);
    // The permission the profile's drive-permissions file gives the volume; -1 when it names none.
    static int drivePermission(const QString &profile, const QString &driveName);

    // Controller fields of this path.
    bool backupWillRestart() const { return mBackupWillRestart; }
    void setBackupWillRestart(bool value) { mBackupWillRestart = value; }
    bool isExcludeSettingsModified() const { return mExcludeSettingsModified; }
    void setIsExcludeSettingsModified(bool value) override { mExcludeSettingsModified = value; }
    bool isVerifyNowButtonPressed() const { return mVerifyNowButtonPressed; }
    void setIsVerifyNowButtonPressed(bool value) override { mVerifyNowButtonPressed = value; }

private:
    void handleBackup(const QString &jobType, const QVariantMap &data);
    void handleRestore(const QString &jobType, const QVariantMap &data);
    bool startBackup(const QString &jobType, const QVariantMap &data);
    void control(const QString &jobType, const QString &registeredType, const QVariantMap &data);
    void startChecksumPassForBackup(const QString &user, const QString &profile);
    void run(const std::shared_ptr<LegacyJobController> &job, const QString &registeredType,
             const LegacyJobStart &start);
    LegacyJobFactory factory() const;

    ZazivurAvevezController &mController;
    LegacyProgressReports mReports;
    quint64 mSizeObserver = 0;
    mutable std::mutex mFactoryLock;
    LegacyJobFactory mFactory;
    std::atomic<bool> mBackupWillRestart{false};
    std::atomic<bool> mExcludeSettingsModified{false};
    std::atomic<bool> mVerifyNowButtonPressed{false};
};

// Makes the handler of "BackupRestore" unless one is set, and points the binding's catch-up hooks
// at its progress reports.
void installLegacyJobMessages(ZazivurAvevezController &controller, ClientBindingHooks &hooks);
