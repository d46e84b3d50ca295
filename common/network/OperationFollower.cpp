#include "common/network/OperationFollower.h"

#include <QUuid>

QString OperationFollower::startRequest()
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mRequests.insert(token);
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
    std::optional<Run> &run = mRuns[slotOf(frame)];
    const QString token = frame.value(QStringLiteral("requestId")).toString();
    if (!token.isEmpty() && mRequests.remove(token))
        run = Run{id, true};

    Verdict verdict;
    if (run && run->id == id) {
        verdict = run->own ? Verdict::Own : Verdict::Followed;
    } else if (mFollowRequests.remove(id)) {
        run = Run{id, false};
        verdict = Verdict::Followed;
    } else if (run || mPassedOver.contains(id)) {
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
