#pragma once

#include <QString>
#include <QVariantMap>

// What the monitor's main controller asks of its scheduler window controller. Until that window
// exists, NoSchedulerWindow answers: it knows of no running job and refuses to make one, with a
// trace, so no request pretends to have done the work.
class MonitorSchedulerWindow {
public:
    virtual ~MonitorSchedulerWindow() = default;
    // A scheduled job runs; remembers its account and kind.
    virtual bool isScheduleBackupInProgress() = 0;
    virtual QString currentscheduleuser() = 0;
    // Forgets the running job's account once its progress has ended.
    virtual void setCurrentScheduleUser(const QString &) {}
    // The running job is not a backup.
    virtual bool scheduleOperationType() = 0;
    // Creates the immediate backup job; false when the account has no backup set or sign-in.
    virtual bool backupNow() = 0;
    virtual void stopRunningSchedule() = 0;
    // Asks the user first; true when the stop was confirmed and asked of the engine.
    virtual bool stopSchedulerSubmenu() = 0;
    virtual void showSchedulerMainWindow() = 0;
    virtual void showErrorReport() = 0;
    virtual void sendErrorReportServer(const QVariant &report) = 0;
    // The account's next job: "status" (int) and "scheduleTimeString"; empty when none.
    virtual QVariantMap getNextScheduleForUser(const QString &account) = 0;
    virtual bool hasAnyScheduleItem() = 0;
    // An immediate job is still in the list: the engine drops it once it has run, so a run-now
    // mark left in the scheduler state file without one is stale.
    virtual bool hasImmediateScheduleItem() { return hasAnyScheduleItem(); }
};

class NoSchedulerWindow : public MonitorSchedulerWindow {
public:
    bool isScheduleBackupInProgress() override { return false; }
    QString currentscheduleuser() override { return {}; }
    bool scheduleOperationType() override { return false; }
    bool backupNow() override;
    void stopRunningSchedule() override;
    bool stopSchedulerSubmenu() override;
    void showSchedulerMainWindow() override;
    void showErrorReport() override;
    void sendErrorReportServer(const QVariant &report) override;
    QVariantMap getNextScheduleForUser(const QString &) override { return {}; }
    bool hasAnyScheduleItem() override { return false; }
};
