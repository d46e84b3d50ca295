#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class DriverState;

// Engine errors after which no transfer of the account can succeed (cancelled, expired or blocked
// account, password mismatch, unknown or deleted device, wrong key): the user is told, the run
// stops and the driver's run state is reset.
class DriverAccountCancel {
public:
    struct Hooks {
        std::function<void(const QString &line)> trace;
        // The line in the daemon session log, the run's session log and, outside a continuous
        // backup, its summary file.
        std::function<void(const QString &message, bool continuous)> logMessage;
        std::function<void()> closeProgressWindow;
        // To the windowed application of the current operation's profile.
        std::function<void(const QVariantMap &message)> sendToApplication;
        // To the monitor of the schedule's profile (tag 1).
        std::function<void(const QVariantMap &message)> sendToScheduleMonitor;
        // The account's desktop-notification details.
        std::function<QVariantMap()> desktopNotificationDetails;
        std::function<void()> postScheduleSettings;
        std::function<void(const QString &message)> sendNotificationReports;
        // A continuous backup's session log goes into its day log.
        std::function<void()> moveSessionLogToDayLog;
        std::function<void()> killFileManagers;
        std::function<void()> deleteProcessFileList;
        // "0" into the scheduler-state file; the schedule's failure record.
        std::function<void()> writeSchedulerIdle;
        std::function<void()> recordScheduleFailure;
        std::function<void()> continuousLogOff;
    };

    DriverAccountCancel(DriverState &state, Hooks hooks);

    // The message for the text; null when it names no refusal (phrases match with case).
    QString messageFor(const QString &text) const;
    // False, with no effect, when the text names no refusal; true once the run was stopped.
    bool handleCancelAccount(const QString &text);

private:
    DriverState &mState;
    Hooks mHooks;
};
