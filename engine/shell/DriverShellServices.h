#pragma once

#include "engine/driver/DriverCancelHandOver.h"
#include "engine/driver/DriverDedupStatus.h"
#include "engine/driver/DriverJobServices.h"
#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverPause.h"
#include "engine/driver/DriverProcessFiles.h"
#include "engine/driver/DriverRsyncControl.h"
#include "engine/driver/DriverStatusWindow.h"
#include "engine/shell/DriverServices.h"
#include "engine/shell/DriverShellJobs.h"
#include "engine/legacy/LegacyTransferDriver.h"

#include <QStringList>

#include <mutex>

class DriverState;
class ZazivurAvevezController;

// The in-controller transfer driver's services as the engine reaches them: its files through the
// controller's path table, its messages through the controller's server, its state the
// controller's own. Start-up installs one as the controller's `driver` part.
class DriverShellServices : public DriverServices, public DriverPaths, public DriverLink, public LegacyTransferDriver {
public:
    explicit DriverShellServices(ZazivurAvevezController &controller);

    QString pathForKey(const QString &key) const override;
    QString homeProfile() const override;
    void sendToMonitors(const QVariantMap &message, long tag) override;
    void sendToApplication(const QVariantMap &message, long tag, const QString &profile,
                           const QString &account) override;

    DriverState &state() const;
    // Once at engine start: the scheduled jobs' process files of every profile's accounts go, and
    // the retain-settings file is made when missing.
    void atEngineStart(const QStringList &profiles) override;
    // "BackupRestore" "Pause" or "Resume" while a driver job runs; false when none runs.
    bool pauseFromLink(bool pause) override;
    void deleteProcessFileList() override { mProcessFiles.deleteProcessFileList(); }
    bool parseError() override;
    bool postScheduleSettings() override;
    bool insertPendingRecordsForEngine() override;
    LegacyJobHooks::JobStart executeScheduledJob(const QString &account, const QString &profile,
                                                 const QuarvelScheduleItem &item) override
    {
        return mJobs.executeScheduledJob(account, profile, item);
    }
    LegacyJobHooks::JobStart executeContinuousBackup(const QString &account, const QString &profile,
                                                     const QStringList &paths) override
    {
        return mJobs.executeContinuousBackup(account, profile, paths);
    }
    DriverShellJobs &jobs() { return mJobs; }
    // "ScThrottlechanged": the value into the engine preferences under the key in use.
    void bandwidthThrottleVaclueChange(const QVariant &value) override;
    void stopBackupDueToCutoff() override { mJobs.stopBackupDueToCutoff(); }

    DriverDedupStatus dedupStatus() const;
    bool checkDedupStatusFromPlist() const override { return dedupStatus().checkDedupStatusFromPlist(); }
    DriverProcessFiles &processFiles() { return mProcessFiles; }
    DriverRsyncControl &rsync() { return mRsync; }
    DriverCancelHandOver &cancelHandOver() { return mHandOver; }
    DriverPause &pause() { return mPause; }
    // The engine's status window (a model the monitor shows); its sync strip for the running
    // job's account.
    void displaySyncStatus();
    void accountDataChanged() override;
    DriverStatusWindow statusWindow() const;
    // Refreshed, in the top-right corner and in front; the monitors hear of the sync button.
    QVariantMap viewWasClicked() override;
    QVariantMap syncPauseResume() override;

private:
    ZazivurAvevezController &mController;
    DriverProcessFiles mProcessFiles;
    DriverRsyncControl mRsync;
    DriverCancelHandOver mHandOver;
    std::mutex mPauseLock;
    DriverPause mPause;
    // The end steps the shell's older paths ask for outside a job's own run.
    DriverJobServices mEndSteps;
    mutable std::mutex mWindowLock;
    DriverStatusWindow mWindow{*this, this};
    // Last: its job uses the services above.
    DriverShellJobs mJobs{mController, *this, this};
};
