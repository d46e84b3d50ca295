#include "engine/runner/QuarvelCoreOperationProgressModel.h"

QuarvelCoreOperationProgressModel QuarvelCoreOperationProgressModel::copy() const
{
    QuarvelCoreOperationProgressModel record = *this;
    record.mTotalQuotaSize = 0;
    record.mGotParseOutPut = false;
    return record;
}
