#pragma once

#include "common/foundation/QuarvelScheduleFile.h"
#include "monitor/shell/MonitorSchedulerWindow.h"

#include <QUrl>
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
    // Starts a program detached; empty: QProcess.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    // Brings up the error-report form; empty: traced only.
    std::function<void()> showErrorReport;
    // Opens a web page in the desktop's browser; empty: nothing opens.
    std::function<void(const QUrl &page)> openUrl;
    // How long a change of the schedule list waits for the other programs that write it.
    std::chrono::milliseconds scheduleLockPatience = FileSideLock::kPatience;
};

// What the detail panel holds for the job it edits.
struct SchedulePanelValues {
    QDateTime time;
    bool daily = false;
    bool immediate = false;
    QList<qint32> days;
    bool email = false;
    QString addresses;
    qint64 notifyMe = 0;
    bool desktopNotification = true;
    bool startMissed = false;
};

// The monitor's scheduler controller: the list of the user's scheduled jobs read from and written
// to the shared schedule file, the running-job queries of the main controller, run-now and stop.
// Every change is made on the file's current content under its lock, so a status the engine wrote
// in the meantime is never lost to the window's older copy.
class MonitorSchedulerController : public QObject, public MonitorSchedulerWindow {
    Q_OBJECT

public:
    using Item = QuarvelScheduleItem;
    using Items = QList<QuarvelScheduleItem>;

    explicit MonitorSchedulerController(SchedulerHost host, QObject *parent = nullptr);
    ~MonitorSchedulerController() override;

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
    // Posts "updateSchedularUI" for the other programs.
    void postScheduleChange();
    MonitorAlerts *alerts() const { return mHost.alerts; }
    void setScheduleItemOfSelectedIndex(const Item &item) { mEditCopy = item; }
    // The administrator locks of an item: the lock keys ("nxttrftime", "freq", ...) that are set;
    // nothing when there is no lock file.
    std::optional<QStringList> lockedControls(const Item &item) const;

    // ---- the editors (MonitorSchedulerControllerEditors.cpp)
    // The account whose settings files a job uses; no job: the signed-in one.
    QString accountOf(const Item &item) const;
    QString signedInAccount() const;
    QString consoleUser() const;
    QDateTime now() const;
    QVariantMap signInDetails() const;
    // 0 for an immediate job, else 2 for seven days and 5 for fewer.
    static qint32 panelFrequency(const SchedulePanelValues &values);
    // A new job for the signed-in account from the panel; nothing when the account has jobs.
    bool createNewScheduleFromUI(const SchedulePanelValues &values);
    Item createNewScheduleFromUIBeforeDeleteWithSelectedSchdule(const Item &item) const;
    // Applies the panel to `selected` (none: the signed-in account's job of this profile).
    bool updateSchedulerDetails(const std::optional<Item> &selected, const SchedulePanelValues &values);
    // Removes the account text's first job of that type (and, for backups, that kind).
    bool removeSchduleJobsForUser(const QString &accountText, qint32 type, qint32 backupType);
    // A running job's place is taken by `replacement`; the engine is told to stop the running one.
    // Runs a job now: a one-off item of the same job beside it, the recurring item unchanged.
    bool addRunNowItem(const Item &recurring);
    bool replaceRunningJob(const Item &running, const Item &replacement);
    // The account's jobs of the running one's type and kind go; the engine is told to stop it.
    bool deleteRunningJob(const Item &running);
    void stopRunningJob();
    // The Edit command: the sheet opens for an idle job; answers whether it may.
    bool mayEdit(const Item &item) const;
    // Every job of the account but its immediate ones.
    void deleteExistingJobOnEditingOnce(const QString &account);
    // Launches the windowed application (the backup-set and sign-in messages send the user there).
    void launchApplication() const;
    // The start-immediately choice for a job (`on`: run it now; off: no longer), or, without a
    // job, a backup now. A running job is replaced or deleted only after the user agrees.
    bool immidiatelyRunSchedule(const std::optional<Item> &selected, bool on);
    // The window menu's stop of the selected job: asked first, refused for a job that does not run.
    bool stopScheduleFromMenu(const std::optional<Item> &selected);
    // Whether a window menu item is offered: nothing without a selection; the stop item only for a
    // running job; the others while the panel's days may be edited.
    static bool validateMenuItem(bool isStopItem, const std::optional<Item> &selected, bool dayRowEnabled);
    // The older run-now: the same immediate item without destination, quota and e-mail details.
    bool scheduleImmeadiateBackup();

    // ---- running-job queries
    bool isScheduleBackupInProgress() override;
    QString currentscheduleuser() override { return mCurrentScheduleUser; }
    void setCurrentScheduleUser(const QString &user) override { mCurrentScheduleUser = user; }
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
    // The web site's help page on error reports (the thin client's own); empty without an https site.
    static QUrl errorReportHelpPage(bool thinClient);
    // The error report's help.
    void onlineHelp();
    // The scheduled jobs' help page, the one the application's scheduler opens; the list window's Help.
    static QUrl schedulerHelpPage();
    void schedulerHelp();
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
    bool change(const std::function<bool(Items &)> &edit);
    void afterSave();
    // The title of the clicked button; `no` is the harmless answer, given by Escape and closing too.
    QString ask(const QString &message, const QString &yes, const QString &no) const;
    void openHelpPage(const QUrl &page) const;

    SchedulerHost mHost;
    Items mConfigured;
    std::optional<Item> mEditCopy;
    QString mCurrentScheduleUser;
    int mCurrentScheduleType = 0;
    bool mSortedByTime = false;
    QTimer *mRefreshTimer = nullptr;
    std::unique_ptr<QThreadPool> mReportPool;
};
