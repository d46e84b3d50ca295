#pragma once

#include "app/settings/DataTransferRateController.h"

// The speed test's engine run: the executable it starts, whether it runs, its arguments.
class DataTransferRateControllerTestAccess {
public:
    static void setExecutorPath(DataTransferRateController &window, const QString &path)
    {
        window.mRun->setExecutorPath(path);
    }
    static bool isRunning(const DataTransferRateController &window) { return window.mRun->running(); }
    static QStringList startedArguments(const DataTransferRateController &window)
    {
        return window.mRun->mArguments;
    }
};
