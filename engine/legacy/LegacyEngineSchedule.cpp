#include "engine/legacy/LegacyEngineSchedule.h"

#include "engine/legacy/LegacyBatchLists.h"

#include <QFileInfo>

LegacyEngineSchedule::Decision LegacyEngineSchedule::onRetryFlaggedEnd(int engine, qint64 &ownCount, qint64 otherCount)
{
    Decision decision;
    if (ownCount > 10)
        return decision;
    const qint64 before = ownCount;
    ownCount = before + 1;
    const bool one = engine == 1;
    if (before <= 8) {
        decision.step = Step::Retry;
        decision.delay = kLongRetryPause;
        decision.trace = (one ? QStringLiteral("Retrying Engine 1 RetryCount = %1")
                              : QStringLiteral("Retrying Engine 2 RetryCount = %1"))
                             .arg(ownCount);
        return decision;
    }
    if (otherCount == 0 || otherCount >= 10) {
        decision.step = Step::FinishJob;
        decision.trace =
            (one ? QStringLiteral("Engine 1 (Retry count exceeded) Calling cleanup Section RetryCount = %1")
                 : QStringLiteral("Engine 2 (Retry count exceeded) Calling cleanup Section RetryCount = %1"))
                .arg(ownCount);
        return decision;
    }
    decision.step = Step::Retry;
    decision.delay = kShortRetryPause;
    decision.trace = (one ? QStringLiteral("Retrying Engine 1 retyTime = 10 RetryCount = %1")
                          : QStringLiteral("Retrying Engine 2 retyTime = 10 RetryCount = %1"))
                         .arg(ownCount);
    return decision;
}

bool LegacyEngineSchedule::eitherCountAtLeast10(qint64 countEngine1, qint64 countEngine2)
{
    return countEngine1 > 9 || countEngine2 >= 10;
}

bool LegacyEngineSchedule::eitherCountAbove10(qint64 countEngine1, qint64 countEngine2)
{
    return countEngine1 > 10 || countEngine2 >= 11;
}

std::optional<int> LegacyEngineSchedule::nextBatch(Batches &b, const QString &stem, bool small)
{
    int &onTheFly = small ? b.onTheFlySmall : b.onTheFly;
    const int number = ++onTheFly;
    if (small && !b.smallPhaseStarted)
        return std::nullopt;
    if (!QFileInfo::exists(LegacyBatchLists::listPath(stem, number)))
        return std::nullopt;
    // Past what was written of both kinds: not taken.
    if (b.onTheFly >= b.fileCount && b.onTheFlySmall >= b.fileCountSmall)
        return std::nullopt;
    return number;
}

bool LegacyEngineSchedule::nextBatchMissing(const Batches &b)
{
    const bool normal = b.onTheFly + 1 >= b.fileCount && b.fileCount != 0;
    const bool small = b.onTheFlySmall + 1 >= b.fileCountSmall && b.fileCountSmall != 0;
    return normal || small;
}
