#pragma once

#include "common/vorn/VornOperation.h"

// The arguments of an operation's latest run as the engine got them (before any relaunch change).
class VornOperationTestAccess {
public:
    static QStringList startedArguments(const VornOperation &operation)
    {
        return operation.mStartedArguments;
    }
};
