#pragma once

#include "foundation/QuarvelScheduleFile.h"
#include "shell/MonitorSchedulerWindow.h"

#include <QDateTime>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class DistributedNotificationCenter;
class MonitorAlerts;
class QThreadPool;
class QTimer;

// What the scheduler window needs of the monitor around it.
struct SchedulerHost {
    // A local message to the engine through the main controller's link.
    std::function<void(const QVariantMap &message, int tag)> sendData;
    // The main controller's "clientCoreOperation" request for the running job (3: stop).
    std::function<void(int action)> sendCoreOperation;
    MonitorAlerts *alerts = nullptr;
    DistributedNotificationCenter *notifications = nullptr;
    QString consoleUser; // empty: the session's
    std::function<QDateTime()> now; // empty: the clock
    // The small "immediate backup" notice (title, text); empty: traced only.
    std::function<void(const QString &title, const QString &text)> showNotice;
    // Brings up the scheduler window; empty: nothing is shown.
    std::function<void()> showWindow;
    // Brings up the error-report form; empty: traced only.
    std::function<void()> showErrorReport;
};

// The monitor's scheduler controller: the list of the user's scheduled jobs read from and written
// to the shared schedule file, the running-job queries of the main controller, run-now and stop.
// Every change is made on the file's current content under its lock, so a status the engine wrote
// in the meantime is never lost to the window's older copy.
class QuarvelSchedulerController : public QObject, public MonitorSchedulerWindow {
    Q_OBJECT

public:
    using Item = QuarvelScheduleItem;
    using Items = QList<QuarvelScheduleItem>;

    explicit QuarvelSchedulerController(SchedulerHost host, QObject *parent = nullptr);
    ~QuarvelSchedulerController() override;

    // ---- the store
    QuarvelScheduleFile scheduleFile() const;
    Items quarvelSchedulerDetailsForAllUsers() const;
    void quarvelInitializeSchedulerSettings();
    void ReloadSchedules();
    Items configuredSchedules() const { return mConfigured; }
    // The list as the table shows it: ordered by start time when the table is sorted.
    Items arrangedSchedules() const;
    void setSortedByTime(bool sorted) { mSortedByTime = sorted; }
    bool quarveladdSchedulerDetails(const Item &item);
    bool quarvelDeleteSchedulerDeatils(const Item &item);
    bool quarvelDeleteSchedulerDeatilsAtIndices(const QList<int> &rows);
    // Replaces the first item of the same account and status as the edit copy (and equal to it for
    // an immediate job) by `changed`.
    bool quarvelUpdateSchedule(const Item &changed);
    Items quarvelSchedulerDetailsForUser(const QString &accountText) const;
    void updateMultipleMacStateOfScheduledItem();
    // Merges the account's immediate jobs into one at the end, with the latest of their times.
    void checkExistanceOfOnceForSameUser(const Item &immediate);
    void updateScheduler();
    void setScheduleItemOfSelectedIndex(const Item &item) { mEditCopy = item; }
    // The administrator locks of an item: the lock keys ("nxttrftime", "freq", ...) that are set;
    // nothing when there is no lock file.
    std::optional<QStringList> lockedControls(const Item &item) const;

    // ---- running-job queries
    bool isScheduleBackupInProgress() override;
    QString currentscheduleuser() override { return mCurrentScheduleUser; }
    int currentScheduleType() const { return mCurrentScheduleType; }
    bool isScheduleBackupInProgressForUser(const QString &accountText) const;
    bool scheduleOperationType() override;
    std::optional<Item> getRunningSchedule() const;
    bool isScheduleBackupNow() const;
    bool isItemCompleted(const Item &item) const;
    QVariantMap getNextScheduleForUser(const QString &account) override;
    std::optional<Item> nextScheduledItem() const;
    bool hasAnyScheduleItem() override;
    bool hasImmediateScheduleItem() override;

    // ---- run now and stop
    bool backupNow() override;
    std::optional<Item> makeBackupNowItem();
    // The start-immediately box turned on for a listed job: it becomes an immediate job due now.
    bool runItemNow(const Item &item);
    // Plans that back up mobiles only refuse a computer's online backup (with the message).
    bool refusedForMobileOnlyPlan(const QString &account, qint32 backupType) const;
    // `rowInTable`: the selected row of the table, -1 for none.
    void stopRunningSchedule() override;
    bool stopRunningScheduleAt(int selectedRow);
    bool stopSchedulerSubmenu() override;
    void writeSchedulerState(const QString &value) const;

    // ---- windows
    void showSchedulerMainWindow() override;
    void showErrorReport() override;
    void sendErrorReportServer(const QVariant &report) override;
    QTimer *refreshTimer() const { return mRefreshTimer; }
    void startRefreshTimer();
    void stopRefreshTimer();

signals:
    void schedulesChanged();
    // A console-requested error report ended (sent or not).
    void errorReportSent(bool sent);

private:
    QDateTime now() const;
    QString consoleUser() const;
    QString accountOf(const Item &item) const;
    bool change(const std::function<bool(Items &)> &edit);
    void afterSave();
    QVariantMap signInDetails() const;
    QString ask(const QString &message, const QString &yes, const QString &no) const;
    void stopRunningJob();

    SchedulerHost mHost;
    Items mConfigured;
    std::optional<Item> mEditCopy;
    QString mCurrentScheduleUser;
    int mCurrentScheduleType = 0;
    bool mSortedByTime = false;
    QTimer *mRefreshTimer = nullptr;
    std::unique_ptr<QThreadPool> mReportPool;
};
