#pragma once

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPBufferedLoggerCore.h"

// Gives the process's progress logger a fresh state: what earlier cases left buffered or held is
// dropped. Its kind is fixed when the logger is first asked for, and a test program plays several
// applications one after another.
class ZPBackupProgressLoggerTestAccess {
public:
    // The state a program of the current application starts with.
    static void renew() { replace(ZPLoggerSupport::flavourOfApplication()); }
    // Empty again, of the kind it has.
    static void empty() { replace(ZPBackupProgressLogger::progressLogger()->d->flavour()); }

private:
    static void replace(ZPLoggerSupport::Flavour flavour)
    {
        ZPBackupProgressLogger::progressLogger()->d = std::make_unique<ZPBufferedLoggerCore>(flavour);
    }
};
