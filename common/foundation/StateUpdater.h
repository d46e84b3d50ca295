#pragma once

#include <QString>

// What an uploader (Backup) tells the object that asked for the upload.
class StateUpdater {
public:
    virtual ~StateUpdater() = default;

    // 1 when the run ended with an empty error log, 0 otherwise.
    virtual void OperationState(int state) = 0;
    // The transfer engine's standard-error text of a failed run. Delegates that do not care keep
    // this default.
    virtual void errorOccuredDuringOperation(const QString &errorText) { (void)errorText; }

protected:
    StateUpdater() = default;
    StateUpdater(const StateUpdater &) = default;
    StateUpdater &operator=(const StateUpdater &) = default;
};
