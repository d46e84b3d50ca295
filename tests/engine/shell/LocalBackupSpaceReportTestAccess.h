#pragma once

#include "engine/shell/LocalBackupSpaceReport.h"

#include <mutex>

class LocalBackupSpaceReportTestAccess {
public:
    // Waits until no measurement is under way.
    static void waitForMeasurements(LocalBackupSpaceReport &report)
    {
        std::unique_lock lock(report.mMutex);
        report.mIdle.wait(lock, [&report] { return report.mRunning == 0; });
    }
};
