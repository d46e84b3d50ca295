#include "common/network/OperationFollower.h"

#include <QUuid>

#include <utility>

QString OperationFollower::startRequest(int operationType)
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mRequests.insert(token);
    mLastStart[slotOf({{QStringLiteral("operationType"), operationType}})] = token;
    return token;
}

void OperationFollower::follow(const QString &operationId)
{
    if (operationId.isEmpty())
        return;
    mPassedOver.remove(operationId);
    mFollowRequests.insert(operationId);
}

std::optional<QString> OperationFollower::runNamedByRefusal(const QVariantMap &refusalData)
{
    const QString id = refusalData.value(QStringLiteral("operationId")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void OperationFollower::queued(const QVariantMap &queuedData)
{
    const QString token = queuedData.value(QStringLiteral("requestId")).toString();
    if (!token.isEmpty())
        mRequests.insert(token);
    const int slot = slotOf(queuedData);
    mQueued[slot] = true;
    if (!mLastStart[slot].isEmpty())
        mKept[slot] =
            Kept{mLastStart[slot], token, queuedData.value(QStringLiteral("operationId")).toString()};
}

std::optional<QString> OperationFollower::keptStart(int operationType) const
{
    const std::optional<Kept> &kept = mKept[slotOf({{QStringLiteral("operationType"), operationType}})];
    if (!kept)
        return std::nullopt;
    return kept->own;
}

void OperationFollower::withdrawn(const QVariantMap &withdrawnData)
{
    const int slot = slotOf(withdrawnData);
    std::optional<Kept> &kept = mKept[slot];
    if (!kept || withdrawnData.value(QStringLiteral("requestId")).toString() != kept->own)
        return;
    mRequests.remove(kept->own);
    mRequests.remove(kept->run);
    // That run was another's when this application asked: it is still not followed.
    if (!kept->behind.isEmpty())
        mPassedOver.insert(kept->behind);
    kept.reset();
    mQueued[slot] = false;
}

int OperationFollower::slotOf(const QVariantMap &frame)
{
    const int type = frame.value(QStringLiteral("operationType")).toInt();
    return type == 2 || type == 3 ? 1 : 0;
}

OperationFollower::Verdict OperationFollower::take(const QVariantMap &frame)
{
    const QString id = frame.value(QStringLiteral("operationId")).toString();
    // An engine that names no run: every frame is the account's, as it always was.
    if (id.isEmpty())
        return Verdict::Followed;
    const bool ends = frame.value(QStringLiteral("progressType")).toInt() == 6;
    const int slot = slotOf(frame);
    std::optional<Run> &run = mRuns[slot];
    const QString token = frame.value(QStringLiteral("requestId")).toString();
    if (!token.isEmpty() && mRequests.remove(token)) {
        run = Run{id, true};
        mQueued[slot] = false;
        mKept[slot].reset();
    }
    // The run a kept start waited behind ends: the kept one runs next.
    const bool queued = std::exchange(mQueued[slot], mQueued[slot] && !ends);

    Verdict verdict;
    if (run && run->id == id) {
        verdict = run->own ? Verdict::Own : Verdict::Followed;
    } else if (mFollowRequests.remove(id)) {
        run = Run{id, false};
        verdict = Verdict::Followed;
    } else if (run || mPassedOver.contains(id) || queued) {
        if (ends)
            mPassedOver.remove(id);
        else
            mPassedOver.insert(id);
        return Verdict::NotOurs;
    } else {
        run = Run{id, false};
        verdict = Verdict::Joined;
    }
    if (ends)
        run.reset();
    return verdict;
}
