#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class QVAlertPresenter;

// The engine's "operationError" answer to one of this application's operation requests: which
// request it would not take, why, and whether the operation runs at all. The view that sent the
// request shows the reason at once and puts its controls back as they were before the request.
class EngineRefusal {
public:
    // The request's "operationType": 0 online or network-drive backup, 1 local backup, 2 and 3
    // restores; its "actionType": 0 start, 1 pause, 2 resume, 3 stop.
    int operationType = 0;
    int action = 0;
    QString account;
    QString reason;
    // False when the engine answered that no such operation runs (a pause or stop of a run that
    // ended): the view shows the operation ended, with no alert.
    bool operationRuns = true;

    // Nothing for another answer than a refused operation request.
    static std::optional<EngineRefusal> fromMessage(const QString &type, const QVariantMap &data);

    // What did not happen ("The backup could not be stopped") and how to try again ("Press Stop to
    // try again."), by the operation and the action.
    QString failed() const;
    QString retry() const;
    // One alert: what did not happen, the engine's reason, how to try again; traced.
    void show(QVAlertPresenter &alerts) const;
    QString message() const;
};

// What a backup view shows while the engine keeps its start ("operationQueued") until the
// account's running backup ends.
QString queuedBackupText();
