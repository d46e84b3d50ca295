#pragma once

#include "shell/LegacyJobHooks.h"

#include <QStringList>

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
