#pragma once

#include "common/logging/ZPBackupProgressLogger.h"

// A buffered logger owned by one operation controller or run: the same lines and files as the
// process-wide logger, with buffers of its own, nothing queued and no size checks. Pending text
// is dropped with the instance.
class ClientZPBackupProgressLogger : public ZPBackupProgressLogger {
public:
    ClientZPBackupProgressLogger() : ZPBackupProgressLogger(ZPLoggerSupport::Flavour::Twin) {}
    ~ClientZPBackupProgressLogger() = default;
    ClientZPBackupProgressLogger(const ClientZPBackupProgressLogger &) = delete;
    ClientZPBackupProgressLogger &operator=(const ClientZPBackupProgressLogger &) = delete;
};
