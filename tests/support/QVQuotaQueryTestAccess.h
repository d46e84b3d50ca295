#pragma once

#include "app/shell/QVQuotaQuery.h"
#include "tests/support/VornOperationTestAccess.h"

// The arguments a quota query's engine run got.
class QVQuotaQueryTestAccess {
public:
    static QStringList startedArguments(const QVQuotaQuery &query)
    {
        return query.mEngineQuery ? VornOperationTestAccess::startedArguments(*query.mEngineQuery)
                                  : QStringList();
    }
};
