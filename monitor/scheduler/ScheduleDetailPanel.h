#pragma once

#include "common/foundation/QuarvelScheduleItem.h"
#include "monitor/scheduler/MonitorSchedulerController.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The detail panel beside the job list: start now or at a time, daily or on chosen weekdays, the
// e-mail report, desktop notification, missed-job start and cut-off of the job shown. Edits are
// collected until saved; leaving the job or the window with schedule edits pending asks first.
class ScheduleDetailPanel : public QWidget {
    Q_OBJECT

public:
    explicit ScheduleDetailPanel(MonitorSchedulerController *controller, QWidget *parent = nullptr);

    // Shows `item` (none: the signed-in account's defaults). Pending edits are offered for saving
    // first; answers false when the panel keeps the job it shows.
    void showItem(const std::optional<QuarvelScheduleItem> &item);
    std::optional<QuarvelScheduleItem> shownItem() const { return mItem; }
    // The window is closing: offers to save pending schedule edits.
    void windowWillClose();
    void saveChanges();

    bool isScheduleChanged() const { return mIsScheduleChanged; }
    bool isEmailChanged() const { return mIsEmailChanged; }
    SchedulePanelValues values() const;
    QList<qint32> getDaysFromUI() const;

    // The controls, for the window's layout and for tests.
    QCheckBox *startImmediateJobButton() const { return mStartImmediate; }
    QCheckBox *dailyScheduleJobButton() const { return mDaily; }
    QCheckBox *dayCell(int day) const { return mDays.value(day); }
    QDateTimeEdit *scheduleTimeField() const { return mTime; }
    QCheckBox *emailButton() const { return mEmail; }
    QLineEdit *mUserEmailField() const { return mEmailField; }
    QComboBox *notifyMe() const { return mNotifyMe; }
    QCheckBox *desktopNotificationButton() const { return mDesktop; }
    QCheckBox *shouldStartMissedScheduleBackupButton() const { return mStartMissed; }
    QCheckBox *cutOffButton() const { return mCutOff; }
    QDateTimeEdit *cutoffTime() const { return mCutOffTime; }
    QPushButton *saveButton() const { return mSave; }

private:
    void resetSchedulerUI();
    void setUIForSelectedItem(const QuarvelScheduleItem &item);
    void setDaysUI(const QuarvelScheduleItem &item);
    void setDailyJobTitle(int ticked);
    void resetAllDays(bool state);
    void disableEmailSectionForOtherUsers();
    void enableAllItems(bool enabled);
    bool isLocked() const;
    bool shouldValidEmail();
    void writeNotificationDetails();
    // Asks about the cut-off time when it was just turned on; answers false when turned off again.
    void saveCutOffDetails();
    QString account() const;
    void scheduleSettingsChanged(const QString &identifier);
    void clearEdits();
    void refill();
    void setNotifyMeToolTip();
    // The title of the clicked button; `no` is the harmless answer, given by Escape and closing too.
    QString ask(const QString &message, const QString &yes, const QString &no) const;
    QDateTime fiveAm() const;

    MonitorSchedulerController *mController;
    std::optional<QuarvelScheduleItem> mItem;
    bool mIsScheduleChanged = false;
    bool mIsEmailChanged = false;
    bool mIsCutoffChanged = false;
    bool mFilling = false;
    // A save writes the list, whose refresh reselects a row: the panel shows it once saved.
    bool mSaving = false;
    std::optional<std::optional<QuarvelScheduleItem>> mShowAfterSave;
    void saveShownJob();

    QCheckBox *mStartImmediate = nullptr;
    QCheckBox *mDaily = nullptr;
    QList<QCheckBox *> mDays;
    QDateTimeEdit *mTime = nullptr;
    QLabel *mTimeLabel = nullptr;
    QCheckBox *mEmail = nullptr;
    QLineEdit *mEmailField = nullptr;
    QComboBox *mNotifyMe = nullptr;
    QCheckBox *mDesktop = nullptr;
    QCheckBox *mStartMissed = nullptr;
    QCheckBox *mCutOff = nullptr;
    QDateTimeEdit *mCutOffTime = nullptr;
    QPushButton *mSave = nullptr;
};
