#pragma once

#include "engine/runner/QuarvelEngineReports.h"

// The engine pool's (and the link handler's) side of an engine operation.
class QuarvelEngineControllerProtocol {
public:
    virtual ~QuarvelEngineControllerProtocol() = default;
    virtual void didCompleteEngineTaskWithEngineNumber(const QuarvelEngineCompletionReport &report) = 0;
    virtual void engineDidReceiveRetryWithEngineNumber(const QuarvelEngineRetryReport &) {}
    virtual void totalOutputFileFromEngine(quint64) {}
    // The SSL fallback: relaunches every engine without SSL. False when this controller has none,
    // and the calling engine then simply retries.
    virtual bool relaunchEnginesAndDisableSSl() { return false; }
};
