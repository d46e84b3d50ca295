#pragma once

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPBufferedLoggerCore.h"

// Gives the process's progress logger the state a program of the current application starts
// with: its kind is fixed when the logger is first asked for, and a test program plays several
// applications one after another. Buffered text and holds of the previous one are dropped.
class ZPBackupProgressLoggerTestAccess {
public:
    static void renew()
    {
        ZPBackupProgressLogger::progressLogger()->d =
            std::make_unique<ZPBufferedLoggerCore>(ZPLoggerSupport::flavourOfApplication());
    }
};
