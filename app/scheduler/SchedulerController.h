#pragma once

#include "app/scheduler/ScheduleJobEditor.h"
#include "app/views/PreferencePaneInterfaces.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class DistributedNotificationCenter;
class OnlineBackupHost;
class SchedulerGuide;

// The scheduler tab: one job at a time (online, local, network drive), its time, its days, start
// immediately, the e-mail notice and the cut-off time. Saving writes the job's notification and
// cut-off settings, changes its item of the schedule file through `ScheduleJobEditor` and tells
// the engine ("RemoteManage" "Scheduler"). A 5-second timer keeps the sidebar's next-event lines
// current; a running scheduled job can be stopped from the start-immediately box.
class SchedulerController : public QWidget, public SchedulerControllerInterface {
    Q_OBJECT

public:
    struct Options {
        // The schedule file and the account's identity; the signed-in user's by default.
        std::function<QString()> schedulePath;
        std::function<ScheduleJobEditor::Account()> account;
        // Sub-accounts and parent accounts tell the web console about their schedule alerts
        // ("RegisterAlerts"); others send nothing. Default: a sub-account.
        std::function<bool()> registersAlerts;
        // The console user's last-operation-status file; the setting "lastOperationStatus" by default.
        std::function<QString()> lastOperationStatusPath;
        // The monitor runs for the console user; starts it (the manage-jobs link).
        std::function<bool()> monitorRunning;
        std::function<void()> launchMonitor;
        // The runs of the online, local and restore views (unattended: started by a schedule).
        struct ViewRuns {
            bool onlineRunning = false, onlineUnattended = false;
            bool localRunning = false, localUnattended = false;
            bool restoreUnattended = false;
        };
        std::function<ViewRuns()> viewRuns;
        // Stops the view running the item's job and asks the engine to stop the account's
        // scheduled job (by the item's backup type: online and network drive, local, restore).
        // False when the engine did not receive the stop.
        std::function<bool(const QuarvelScheduleItem &)> stopScheduledJob;
        // The online view's destination button and the local view's destination pop-up.
        std::function<void(std::optional<bool> destinationButton, std::optional<bool> volumesPopUp)>
            destinationControls;
        std::function<QDateTime()> clock;
        // The account's notification details and cut-off files; the configuration table's by default.
        std::function<QString()> notificationPath;
        std::function<QString()> cutOffPath;
        // The session's notifications: from the first sign-in on, the monitor's "updateSchedularUI"
        // (it changed the schedule file) redraws the shown job. None: nothing is observed.
        DistributedNotificationCenter *notifications = nullptr;
    };

    SchedulerController(OnlineBackupHost &host, Options options, QWidget *parent = nullptr);

    // SchedulerControllerInterface
    void setSchedulerUIOnSelectionChange() override { loadJob(); }
    // After each sign-in: the controls from the files, the next-event timer running and the
    // monitor's schedule changes observed.
    void onLoginSuccessForUser(const QString &accountName) override;
    // Only controls that were filled from the account's files are written back.
    void writeNotificationDetails() override;
    // Removes every lock effect: the controls enabled, the start-time label in the standard
    // colour, the six lock icons hidden. The next lock pass applies the file again.
    void resetUI() override;
    void stopSchduleTimer() override { stopSchduleJobDisplayTimer(); }
    // The user without items gets the online job every day at the recommended time, with desktop
    // notices and missed runs on, no e-mail and no cut-off; a user with items only sees them.
    void createDefaultSchedule() override;
    // An older installation's network-drive paths left the online set: the network-drive job
    // takes the online job's schedule, e-mail and cut-off settings.
    void setNetworkDriveScheduleDuringOverInstallation() override;
    void setIsDirtyWindow(bool dirty) override { mIsDirtyWindow = dirty; }
    // The administrator's locks of the shown job: keys ending in "DB" for online schedules, "LB"
    // for local ones, none for network drives.
    void lockSchedulerDetails() override;

    // The sidebar's scheduler lines and the controls that follow a running scheduled job.
    void displayNextSchedule();
    void startSchduleJobDisplayTimer();
    void stopSchduleJobDisplayTimer();
    bool isDisplayTimerRunning() const { return mDisplayTimer.isActive(); }

    // The start-immediately box's action with its new state.
    void immediatelyRunSchedule(bool on);
    // Stops a running scheduled job: its view, the engine, and a notice for the monitor.
    void stopScheduleOperation(const QuarvelScheduleItem &item);
    // The cut-off box's action: turning it on asks for confirmation.
    void enableCutoffTime(bool on);
    // The e-mail field's check before a save: ";" becomes ","; false (with an alert) when reports
    // are on and an address is not valid.
    bool shouldValidEmail();

    // The schedule list as it stands in the file.
    QList<QuarvelScheduleItem> allSchedules() const;

    // Selects the job shown (0 online, 1 local, 2 network drive) and fills the controls from its item.
    // A choice of the job pop-up leaves the restore job.
    void selectJob(ScheduleJobEditor::Job job);
    // Redraws the shown job from the files: the restore job or the pop-up's backup job.
    void loadJob();
    // The restore job: its own titles, no cut-off, the restore notification keys and the user's
    // restore items (the last one wins); its locks are the online job's ("DB").
    void setRestoreTab(bool restore) override;
    bool isRestoreTab() const { return mIsRestoreTab; }
    void setRestoreScheduleerUI();
    // The backup job's redraw: the user's items of the pop-up's kind (every item of an rsync
    // account), the last one wins.
    void setSchedulerUI(const QList<QuarvelScheduleItem> &items);
    // Saves the shown job; false when the file could not be changed or the e-mail is refused.
    bool saveSchedule();
    ScheduleJobEditor::Form form() const;
    // The alerts a save raises (true) or clears (false), by their texts, for the web console.
    QVariantList alertsToRegister(bool hasItems) const;
    // The manage-jobs link: a running monitor is asked to show its job list; otherwise a request
    // file waits for it in the application folder and the monitor is started.
    void viewManageScheduleJobs();
    bool isDirtyWindow() const override { return mIsDirtyWindow; }
    void saveChanges() override { saveSchedule(); }

    QComboBox *jobPopup() const { return mJob; }
    QTimeEdit *timePicker() const { return mTime; }
    QCheckBox *dayBox(int day) const { return mDays.value(day); }
    // "Daily schedule" (every day or none) or "Week-Day(s)" (some days); a click sets every day.
    QCheckBox *dailyBox() const { return mDaily; }
    void setDailyJob(bool on);
    // The daily box's title and state for this many checked days.
    void setDailyJobTitle(int checked);
    QCheckBox *startImmediately() const { return mImmediate; }
    QCheckBox *sendEmail() const { return mEmail; }
    QLineEdit *emails() const { return mEmails; }
    QPushButton *saveButton() const { return mSave; }
    QCheckBox *desktopNotification() const { return mDesktop; }
    QCheckBox *startMissed() const { return mMissed; }
    QCheckBox *cutOff() const { return mCutOff; }
    QTimeEdit *cutOffTime() const { return mCutOffTime; }
    QRadioButton *notifyMe(int tag) const { return qobject_cast<QRadioButton *>(mNotifyMe->button(tag)); }
    QToolButton *notifyHelp() const { return mNotifyHelp; }
    // The back button to the local backup tab: shown by the local tab's schedule buttons (the job
    // stays); hidden again it selects the online job. Its click goes back to the backup view.
    void showBackupButton() override;
    void hideBackButton() override;
    void setNetworkDriveJobHidden(bool hidden) override;
    void backToLocalBackupTab();
    void setLocalTag() override { selectJob(ScheduleJobEditor::Job::Local); }
    void setNetworkDriveTag() override { selectJob(ScheduleJobEditor::Job::NetworkDrive); }
    void SelectOnlineMenuItem() override { selectJob(ScheduleJobEditor::Job::Online); }
    // Unsaved changes stay as they are; otherwise the restore job and the back button go, the job
    // pop-up comes back and the job of the user's backup item that runs next shows.
    void selectNextScheduledJob() override;
    // A storage-service account off a private cloud gets the job pop-up; any other account the
    // second pop-up, which names the one job the tab edits: an rsync account's items are all
    // online backups, a private cloud's account edits the job another view opened.
    void loadBackupType() override;
    QComboBox *secondJobPopup() const { return mSecondJob; }
    QLabel *jobLabel() const { return mJobLabel; }
    void hideBackupTypePopUp() override;
    // The job pop-up's action: unsaved changes are saved or dropped on the user's word; a
    // "MobileOnly" plan offers the upgrade for the online job and shows the local job instead.
    void backupSetSelection();
    // Ends the saved-changes moment: the save button usable again, the tab view's box hidden.
    void dismissSaveChanges();
    void removeAllScheduleJobsOfUser(const QString &accountName) override;
    void removeAllSchJobFromAllProfileForAUserFromPlist(const QString &accountName) override;
    QPushButton *backButton() const { return mBack; }
    // "Schedule backup" or "Schedule restore", and the start-time label.
    QLabel *titleLabel() const { return mTitle; }
    QLabel *startTimeLabel() const { return mTimeLabel; }
    // The lock icon of a lock key's stem ("nxttrftime", "freq", "cutoff", "email", "desknoti",
    // "misssch"): shown exactly while its key locks the shown job.
    QLabel *lockIcon(const QString &stem) const { return mLockIcons.value(stem); }
    // The light appearance: white background, the primary save button "Save Changes", the blue
    // manage-jobs link and the light lock image; run when the tab shows and on a theme change.
    void viewWillAppear();
    void setupButtons();
    void changeFontColor();
    // The visual guide, shown once per load of the tab (the tab view asks when the tab is selected).
    SchedulerGuide *guide() const { return mGuide; }

protected:
    void showEvent(QShowEvent *event) override;
    // The address field's text when its editing began.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScheduleJobEditor editor() const;
    ScheduleJobEditor::Job job() const;
    QDateTime now() const;
    void loadNotificationSettings(const ScheduleJobEditor::Account &account);
    void loadCutOff();
    // An rsync-type account's older preferences (all users), while its backup job has not taken
    // them over; they stand for the notification and cut-off files until then.
    std::optional<QVariantMap> olderRsyncPreferences(const ScheduleJobEditor::Account &account) const;
    void saveNotificationSettings();
    void writeNotificationFile();
    QString mNotificationsShownFor;
    void writeSchedulerState(const QByteArray &value) const;
    // Off for a lock on the start time; the time picker otherwise as asked.
    void enableTime(bool enabled);
    // E-mail box off, address empty and off, notify-me off, the three boxes and the days off.
    void resetSchedulerUI();
    // The item's time, frequency and days on the controls; a one-off only ticks the start-immediately box.
    void setDaysUI(const QuarvelScheduleItem &item);
    // The running item belongs to the shown job: a restore on the restore job, else a backup of
    // the pop-up's kind.
    bool isOfShownJob(const QuarvelScheduleItem &item) const;
    // The second pop-up's one entry: the title of the job a save writes.
    void nameJobInSecondPopup();
    void setNotifyMeToolTip();
    // The German title of the failures-only choice is cut short: the tooltip gives it whole.
    void setNotifyMeTitleToolTip();
    // The monitor reads its own copy of the application's preferences; a first load gives it one.
    static void copyPreferencesForMonitor();
    void uncheckDays();
    int checkedDays() const;
    bool anyDayChecked() const;
    // The box is on for a job without days: the job is only its run now, whose time is now.
    bool timeIsTheRunNow() const;
    // A day or the start time changed while the user's job of this kind runs with one of
    // `frequencies`: asks, and on yes stops the run ("3" in the state file). False when the user
    // kept the running job (the controls are shown from the file again).
    // `question` replaces the usual one about the interrupted job.
    bool confirmRunningJobChange(const QList<qint32> &frequencies, const QString &question = QString());
    // A yes/no question in the application's alert panel; true for yes. "No", the harmless answer, is
    // also what Escape and closing the question give.
    bool ask(const QString &question);

    OnlineBackupHost &mHost;
    Options mOptions;
    QComboBox *mJob;
    QComboBox *mSecondJob = nullptr;
    QLabel *mJobLabel = nullptr;
    QTimeEdit *mTime;
    QList<QCheckBox *> mDays;
    QCheckBox *mDaily = nullptr;
    QCheckBox *mImmediate, *mEmail, *mDesktop, *mMissed, *mCutOff;
    QTimeEdit *mCutOffTime;
    QButtonGroup *mNotifyMe;
    QToolButton *mNotifyHelp;
    QLineEdit *mEmails;
    QPushButton *mSave;
    QTimer mDisplayTimer;
    QTime mShownTime;
    QString mUserEmailStr;
    bool mIsDirtyWindow = false;
    bool mStartImmediateJobButtonChanged = false;
    bool mNotifyMeChanged = false;
    bool mStartMissedJobChanged = false;
    bool mIsRestoreTab = false;
    // The backup job last drawn: the pop-up already shows the next choice when it reports it.
    ScheduleJobEditor::Job mShownJob = ScheduleJobEditor::Job::Online;
    SchedulerGuide *mGuide = nullptr;
    QPushButton *mBack = nullptr;
    QLabel *mTitle = nullptr;
    QLabel *mTimeLabel = nullptr;
    QLabel *mManage = nullptr;
    QWidget *mMainBox = nullptr;
    QMap<QString, QLabel *> mLockIcons;
};
