#pragma once

#include "scheduler/ScheduleJobEditor.h"
#include "views/PreferencePaneInterfaces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QWidget>

#include <functional>

class OnlineBackupHost;
class SchedulerGuide;

// The scheduler tab: one job at a time (online, local, network drive), its time, its days, start
// immediately and the e-mail notice. Saving changes that job's item of the schedule file through
// `ScheduleJobEditor` and tells the engine ("RemoteManage" "Scheduler").
class SchedulerViewController : public QWidget, public SchedulerControllerInterface {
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
    };

    SchedulerViewController(OnlineBackupHost &host, Options options, QWidget *parent = nullptr);

    // SchedulerControllerInterface
    void setSchedulerUIOnSelectionChange() override { loadJob(); }
    void resetUI() override { loadJob(); }
    void setIsDirtyWindow(bool dirty) override { mIsDirtyWindow = dirty; }
    // The administrator's locks of the shown job: keys ending in "DB" for online schedules, "LB"
    // for local ones, none for network drives.
    void lockSchedulerDetails() override;

    // Selects the job shown (0 online, 1 local, 2 network drive) and fills the controls from its item.
    void selectJob(ScheduleJobEditor::Job job);
    void loadJob();
    // Saves the shown job; false when the file could not be changed or the e-mail is refused.
    bool saveSchedule();
    ScheduleJobEditor::Form form() const;
    // The alerts a save raises (true) or clears (false), by their texts, for the web console.
    QVariantList alertsToRegister(bool hasItems) const;
    // The manage-jobs link: a running monitor is asked to show its job list; otherwise a request
    // file waits for it in the application folder and the monitor is started.
    void viewManageScheduleJobs();
    bool isDirtyWindow() const { return mIsDirtyWindow; }

    QComboBox *jobPopup() const { return mJob; }
    QTimeEdit *timePicker() const { return mTime; }
    QCheckBox *dayBox(int day) const { return mDays.value(day); }
    QCheckBox *startImmediately() const { return mImmediate; }
    QCheckBox *sendEmail() const { return mEmail; }
    QLineEdit *emails() const { return mEmails; }
    QPushButton *saveButton() const { return mSave; }
    // The back button to the local backup tab: shown by the local tab's schedule buttons (the job
    // stays); hidden again it selects the online job. Its click goes back to the backup view.
    void showBackupButton() override;
    void hideBackButton();
    void backToLocalBackupTab();
    void setLocalTag() override { selectJob(ScheduleJobEditor::Job::Local); }
    QPushButton *backButton() const { return mBack; }
    // The visual guide, shown once per load of the tab (the tab view asks when the tab is selected).
    SchedulerGuide *guide() const { return mGuide; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    ScheduleJobEditor editor() const;

    OnlineBackupHost &mHost;
    Options mOptions;
    QComboBox *mJob;
    QTimeEdit *mTime;
    QList<QCheckBox *> mDays;
    QCheckBox *mImmediate, *mEmail, *mDesktop, *mMissed;
    QLineEdit *mEmails;
    QPushButton *mSave;
    bool mIsDirtyWindow = false;
    bool mNotifyMeChanged = false;
    bool mStartMissedJobChanged = false;
    SchedulerGuide *mGuide = nullptr;
    QPushButton *mBack = nullptr;
};
