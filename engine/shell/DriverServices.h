#pragma once

#include "engine/shell/LegacyJobHooks.h"

#include <QStringList>
#include <QVariantMap>

// What the engine controller asks of the in-controller transfer driver's services
// (DriverShellServices installs them).
class DriverServices {
public:
    virtual ~DriverServices() = default;
    // Once at engine start, with every profile of the machine.
    virtual void atEngineStart(const QStringList &profiles) = 0;
    // "BackupRestore" "Pause" or "Resume" while a driver job runs; false when none runs.
    virtual bool pauseFromLink(bool pause) = 0;
    // Removes the current scheduled job's process files.
    virtual void deleteProcessFileList() = 0;
    // The signed-in account's data was read again: the status window's sync strip and pause
    // button follow it.
    virtual void accountDataChanged() {}
    // The status window's controls as the console user's display of it reports them: a click on
    // its view and the sync pause button. Each answers the window as it then stands.
    virtual QVariantMap viewWasClicked() { return {}; }
    virtual QVariantMap syncPauseResume() { return {}; }
    // The older path's end steps the driver answers; false when none is there to answer.
    // Both engines' errors into the job's error log and its report.
    virtual bool parseError() { return false; }
    // The job's schedule item moved on to its next run in the profile's schedule file.
    virtual bool postScheduleSettings() { return false; }
    // Whether the dedup flows are on for the driver's account (its dedup status file); on when
    // no driver answers.
    virtual bool checkDedupStatusFromPlist() const { return true; }
    // What the account's listing queue still holds is written.
    virtual bool insertPendingRecordsForEngine() { return false; }
    // The older path's hand-overs run as driver jobs; without a driver they are refused.
    virtual LegacyJobHooks::JobStart executeScheduledJob(const QString &account, const QString &profile,
                                                         const QuarvelScheduleItem &item)
    {
        Q_UNUSED(account)
        Q_UNUSED(profile)
        Q_UNUSED(item)
        return {false, {}, QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)};
    }
    virtual LegacyJobHooks::JobStart executeContinuousBackup(const QString &account, const QString &profile,
                                                             const QStringList &paths)
    {
        Q_UNUSED(account)
        Q_UNUSED(profile)
        Q_UNUSED(paths)
        return {false, {}, QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)};
    }
};
