#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QDialog>

class DayControl;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QRadioButton;
class MonitorSchedulerController;

// The edit sheet of the scheduler window (a window-modal dialog): the kind of schedule (daily or
// weekdays, hourly, immediate, monthly), the weekdays, the day of the month, the start time and
// the notification options of one job.
class ScheduleEditSheet : public QDialog {
    Q_OBJECT

public:
    enum Row { DailyRow = 0, HourlyRow = 1, ImmediateRow = 2, MonthlyRow = 3 };

    explicit ScheduleEditSheet(MonitorSchedulerController *controller, QWidget *parent = nullptr);

    // Opens for an existing job; `editOnce`: an immediate job of an account that has others.
    void setScheduledJobFields(const QuarvelScheduleItem &item, bool editOnce);
    // The save button; false when the sheet stays open (an address is missing or invalid).
    bool updateSchedulerEditWindow();
    void cancelSchedulerEditWindow();
    // Escape and the close box give the edit up as Cancel does.
    void reject() override;
    // The cut-off box was clicked: asks about the time when it is on, then writes the box and the
    // time into the account's entry of the immediate cut-off file at once.
    void enableCuttoffTime();
    // A choice in the kind column.
    void updateScheduleTimeSettings(int row);
    // The weekday control changed.
    void stateDidChange();

    QuarvelScheduleItem editedItem() const { return mItem; }
    bool isEditingSchedule() const { return mIsEditingSchedule; }
    QRadioButton *row(int r) const { return mRows.value(r); }
    DayControl *dayControl() const { return mDayControl; }
    QComboBox *dayPopupButton() const { return mDayPopup; }
    QDateTimeEdit *scheduleTimeField() const { return mTime; }
    QCheckBox *emailButton() const { return mEmail; }
    QLineEdit *emailField() const { return mEmailField; }
    QCheckBox *desktopNotificationButton() const { return mDesktop; }
    QCheckBox *shouldStartMissedScheduleBackupButton() const { return mStartMissed; }
    QCheckBox *cutOffButton() const { return mCutOff; }
    QDateTimeEdit *cutOffTimeField() const { return mCutOffTime; }
    int chosenRow() const;

    // The monthly job's next start: that day of this month at the picker's time, or of the next
    // month once it has passed (the day is kept within the month's length).
    static QDateTime monthlyStart(int day, const QTime &time, const QDateTime &now);

private:
    void setRowsExcept(int keep);
    void enableOptionControls(bool enabled);
    QString rowZeroTitle() const;
    void setRowZeroTitle(const QString &title);

    friend class ScheduleEditSheetTestAccess;

    MonitorSchedulerController *mController;
    QuarvelScheduleItem mItem;
    QuarvelScheduleItem mOriginal;
    bool mIsEditingSchedule = false;
    bool mShouldEditOnceJob = false;
    // An hourly job was saved with a start time not yet a minute past; kept for the sheet's life.
    bool mScheduleHourlyBackup = false;
    QList<qint32> mSelectedDaysForSchedule;
    QList<QRadioButton *> mRows;
    DayControl *mDayControl = nullptr;
    QComboBox *mDayPopup = nullptr;
    QDateTimeEdit *mTime = nullptr;
    QCheckBox *mEmail = nullptr;
    QLineEdit *mEmailField = nullptr;
    QCheckBox *mSendLogExtract = nullptr;
    QCheckBox *mNotifyOnFailure = nullptr;
    QCheckBox *mNotifyAlways = nullptr;
    QCheckBox *mDesktop = nullptr;
    QCheckBox *mStartMissed = nullptr;
    QCheckBox *mCutOff = nullptr;
    QDateTimeEdit *mCutOffTime = nullptr;
};
