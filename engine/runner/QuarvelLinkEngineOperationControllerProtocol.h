#pragma once

#include "engine/runner/QuarvelEngineReports.h"

// The engine pool as the link handler reports to it.
class QuarvelLinkEngineOperationControllerProtocol {
public:
    virtual ~QuarvelLinkEngineOperationControllerProtocol() = default;
    virtual void didCompleteLinkEngineTaskWithEngineNumber(const QuarvelEngineCompletionReport &) {}
    virtual void linkEngineDidReceiveRetryWithEngineNumber(const QuarvelEngineRetryReport &) {}
};
