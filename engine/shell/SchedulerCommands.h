#pragma once

#include "engine/scheduler/SchedulerOperations.h"
#include "engine/shell/LegacyCancelCommand.h"

#include <atomic>

class ZazivurAvevezController;

// The engine controller's answers to what the scheduler side and the engine application's
// commands ask: the switch from a local to an online backup, the cancel-backup command (over the
// running driver job) and the show-progress command.
class SchedulerCommands : public SchedulerOperations {
public:
    explicit SchedulerCommands(ZazivurAvevezController &controller);

    void stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile) override;
    void cancelBackupProcess(const QVariant &sender) override;
    void showProgress(const QVariant &sender) override;

    LegacyCancelCommand &cancelCommand() { return mCancel; }
    bool isProgressActivated() const { return mProgressActivated; }

private:
    ZazivurAvevezController &mController;
    LegacyCancelCommand mCancel;
    std::atomic<bool> mProgressActivated{false};
};

// Sets the controller's `scheduler` handler unless one is set already.
void installSchedulerCommands(ZazivurAvevezController &controller);
