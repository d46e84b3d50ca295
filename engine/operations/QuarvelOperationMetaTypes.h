#pragma once

#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QMetaType>

// The records a completion dictionary carries under "statsData" and "errorData".
Q_DECLARE_METATYPE(QuarvelCoreOperationStatsModel)
Q_DECLARE_METATYPE(QuarvelOperationErrorDataModel)
