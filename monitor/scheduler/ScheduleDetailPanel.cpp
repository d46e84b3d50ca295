#include "monitor/scheduler/ScheduleDetailPanel.h"

#include "common/utility/ZPUtilityBase.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/MonitorScheduleDates.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace Settings = ScheduleNotificationSettings;
using Item = QuarvelScheduleItem;

ScheduleDetailPanel::ScheduleDetailPanel(MonitorSchedulerController *controller, QWidget *parent)
    : QWidget(parent), mController(controller)
{
    setObjectName(QStringLiteral("schedulerDetailPanel"));
    auto *layout = new QVBoxLayout(this);
    mStartImmediate = new QCheckBox(tr("Start the Backup immediately"), this);
    mStartImmediate->setObjectName(QStringLiteral("startImmediate"));
    layout->addWidget(mStartImmediate);
    mDaily = new QCheckBox(tr("Daily schedule"), this);
    mDaily->setObjectName(QStringLiteral("DailySchedule"));
    layout->addWidget(mDaily);
    auto *days = new QHBoxLayout;
    static const char *const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int day = 0; day < 7; ++day) {
        auto *cell = new QCheckBox(tr(names[day]), this);
        cell->setObjectName(QStringLiteral("day"));
        cell->setProperty("tag", day);
        days->addWidget(cell);
        mDays << cell;
        connect(cell, &QCheckBox::clicked, this, [this] { scheduleSettingsChanged(QStringLiteral("day")); });
    }
    layout->addLayout(days);
    auto *form = new QFormLayout;
    mTime = new QDateTimeEdit(this);
    mTime->setObjectName(QStringLiteral("scheduleTime"));
    mTime->setDisplayFormat(ZPUtilityWindows::shownTimeFormat());
    mTimeLabel = new QLabel(tr("Backup start time:"), this);
    form->addRow(mTimeLabel, mTime);
    mCutOff = new QCheckBox(tr("Cut-off time"), this);
    mCutOff->setObjectName(QStringLiteral("enableCuttoff"));
    mCutOffTime = new QDateTimeEdit(this);
    mCutOffTime->setObjectName(QStringLiteral("cutoffTime"));
    mCutOffTime->setDisplayFormat(ZPUtilityWindows::shownTimeFormat());
    form->addRow(mCutOff, mCutOffTime);
    layout->addLayout(form);
    mEmail = new QCheckBox(tr("Send e-mail report"), this);
    mEmail->setObjectName(QStringLiteral("enableEmailIDNotificationForScheduleJobPreferenceButton"));
    layout->addWidget(mEmail);
    mEmailField = new QLineEdit(this);
    mEmailField->setObjectName(QStringLiteral("mUserEmailField"));
    layout->addWidget(mEmailField);
    mNotifyMe = new QComboBox(this);
    mNotifyMe->setObjectName(QStringLiteral("notifyMe"));
    mNotifyMe->addItem(tr("Always"), 0);
    mNotifyMe->addItem(tr("On failure"), 1);
    layout->addWidget(mNotifyMe);
    mDesktop = new QCheckBox(tr("Show desktop notification"), this);
    mDesktop->setObjectName(QStringLiteral("desktopNotificationButton"));
    layout->addWidget(mDesktop);
    mStartMissed = new QCheckBox(tr("Start missed scheduled backup"), this);
    mStartMissed->setObjectName(QStringLiteral("shouldStartMissedScheduleBackupButton"));
    layout->addWidget(mStartMissed);
    mSave = new QPushButton(tr("Save"), this);
    mSave->setObjectName(QStringLiteral("saveChanges"));
    layout->addWidget(mSave);
    layout->addStretch();

    for (QCheckBox *box : {mStartImmediate, mDaily, mCutOff})
        connect(box, &QCheckBox::clicked, this, [this, box] { scheduleSettingsChanged(box->objectName()); });
    connect(mTime, &QDateTimeEdit::dateTimeChanged, this,
            [this] { scheduleSettingsChanged(QStringLiteral("scheduleTime")); });
    connect(mCutOffTime, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!mFilling)
            mIsScheduleChanged = true;
    });
    connect(mEmail, &QCheckBox::clicked, this, [this](bool on) {
        mIsEmailChanged = true;
        mNotifyMe->setEnabled(on);
        mEmailField->setEnabled(on);
        setNotifyMeToolTip();
    });
    const auto emailEdited = [this] {
        if (!mFilling)
            mIsEmailChanged = true;
    };
    connect(mEmailField, &QLineEdit::textEdited, this, emailEdited);
    connect(mNotifyMe, &QComboBox::activated, this, emailEdited);
    // The two boxes are part of the job: a change is a schedule edit.
    for (QCheckBox *box : {mDesktop, mStartMissed})
        connect(box, &QCheckBox::clicked, this, [this] { mIsScheduleChanged = true; });
    connect(mSave, &QPushButton::clicked, this, &ScheduleDetailPanel::saveChanges);
    showItem(std::nullopt);
}

QDateTime ScheduleDetailPanel::fiveAm() const
{
    return MonitorScheduleDates::getDefault5AMDateValue(mController->now());
}

QString ScheduleDetailPanel::ask(const QString &message, const QString &yes, const QString &no) const
{
    MonitorAlerts *alerts = mController->alerts();
    if (!alerts)
        return no;
    return alerts->ask(SchedulerFilePaths::applicationName(), message, yes, no, MonitorAlerts::Harmless::Alternate) == 1
               ? yes
               : no;
}

QString ScheduleDetailPanel::account() const
{
    return mItem ? mController->accountOf(*mItem) : mController->signedInAccount();
}

bool ScheduleDetailPanel::isLocked() const
{
    if (!mItem)
        return false;
    const std::optional<QStringList> locks = mController->lockedControls(*mItem);
    return locks && !locks->isEmpty();
}

QList<qint32> ScheduleDetailPanel::getDaysFromUI() const
{
    QList<qint32> days;
    for (const QCheckBox *cell : mDays) {
        if (cell->isChecked())
            days << cell->property("tag").toInt();
    }
    return days;
}

SchedulePanelValues ScheduleDetailPanel::values() const
{
    SchedulePanelValues values;
    values.time = mTime->dateTime();
    values.daily = mDaily->isChecked();
    values.immediate = mStartImmediate->isChecked();
    values.days = getDaysFromUI();
    values.email = mEmail->isChecked();
    values.addresses = mEmailField->text();
    values.notifyMe = mNotifyMe->currentData().toLongLong();
    values.desktopNotification = mDesktop->isChecked();
    values.startMissed = mStartMissed->isChecked();
    return values;
}

void ScheduleDetailPanel::resetAllDays(bool state)
{
    for (QCheckBox *cell : std::as_const(mDays))
        cell->setChecked(state);
}

void ScheduleDetailPanel::setDailyJobTitle(int ticked)
{
    if (ticked == 0) {
        mDaily->setText(tr("Daily schedule"));
        mDaily->setChecked(false);
        if (!isLocked())
            mTime->setEnabled(false);
    } else if (ticked >= 1 && ticked <= 6) {
        mDaily->setChecked(true);
        mDaily->setText(tr("Week-Day(s)"));
    } else if (ticked == 7) {
        mDaily->setChecked(true);
        mDaily->setText(tr("Daily schedule"));
    }
}

void ScheduleDetailPanel::setDaysUI(const Item &item)
{
    if (item.frequency() == Item::Daily || item.frequency() == Item::Hourly) {
        resetAllDays(true);
        mDaily->setChecked(true);
        mDaily->setText(tr("Daily schedule"));
        return;
    }
    setDailyJobTitle(int(item.selectedDaysForSchedule().size()));
    resetAllDays(false);
    for (const qint32 day : item.selectedDaysForSchedule()) {
        if (day >= 0 && day < mDays.size())
            mDays.at(day)->setChecked(true);
    }
}

void ScheduleDetailPanel::resetSchedulerUI()
{
    mTime->setDateTime(mController->now());
    mCutOffTime->setDateTime(fiveAm());
    for (QCheckBox *box : {mEmail, mCutOff, mStartImmediate, mDesktop, mStartMissed, mDaily})
        box->setChecked(false);
    resetAllDays(false);
    mEmailField->clear();
    mEmailField->setEnabled(false);
    mNotifyMe->setEnabled(false);
    for (QWidget *control : std::initializer_list<QWidget *>{mDaily, mTime, mEmail})
        control->setEnabled(true);
    for (QCheckBox *cell : std::as_const(mDays))
        cell->setEnabled(true);
}

void ScheduleDetailPanel::enableAllItems(bool enabled)
{
    if (isLocked())
        return;
    for (QWidget *control : std::initializer_list<QWidget *>{mDaily, mTime, mEmail, mCutOffTime, mCutOff, mDesktop,
                                                               mStartMissed, mStartImmediate})
        control->setEnabled(enabled);
    for (QCheckBox *cell : std::as_const(mDays))
        cell->setEnabled(enabled);
}

void ScheduleDetailPanel::disableEmailSectionForOtherUsers()
{
    mEmail->setChecked(false);
    mEmail->setEnabled(false);
    mNotifyMe->setEnabled(false);
    mEmailField->clear();
    mEmailField->setEnabled(false);
}

void ScheduleDetailPanel::setUIForSelectedItem(const Item &item)
{
    setDaysUI(item);
    mTime->setDateTime(item.scheduleTime());
    const bool restore = item.scheduleType() == 1;
    mCutOff->setVisible(!restore);
    mCutOffTime->setVisible(!restore);
    mStartImmediate->setText(restore ? tr("Start the restore immediately") : tr("Start the backup immediately"));
    mTimeLabel->setText(restore ? tr("Restore start time:") : tr("Backup start time:"));
    mTime->setToolTip(restore ? tr("Set the time at which your scheduled restore should start.")
                              : tr("Set the time at which your scheduled backup should start."));
    mDaily->setToolTip(restore ? tr("To run your restore jobs daily, select this option.")
                               : tr("To run your backup jobs daily, select this option."));
    const QString daysTip = restore ? tr("Select the days of the week on which you wish to run your restore jobs.")
                                    : tr("Select the days of the week on which you wish to run your backup jobs.");
    for (QCheckBox *day : std::as_const(mDays))
        day->setToolTip(daysTip);
    const QString account = mController->accountOf(item);
    if (!restore) {
        if (const auto cutOff = Settings::readCutOff(account, &item, mController->now())) {
            mCutOff->setChecked(cutOff->enabled);
            mCutOffTime->setDateTime(cutOff->enabled ? cutOff->time : fiveAm());
        }
    }
    const bool ownJob = item.username().contains(mController->consoleUser());
    if (ownJob) {
        if (const auto email = Settings::readEmail(account, &item)) {
            mEmail->setChecked(email->enabled);
            mEmailField->setText(email->addresses);
            mNotifyMe->setCurrentIndex(std::max(0, mNotifyMe->findData(email->notifyMe)));
            mEmailField->setEnabled(email->enabled);
            mNotifyMe->setEnabled(email->enabled);
        }
    }
    mDesktop->setChecked(item.displayDesktopNotification());
    mStartMissed->setChecked(item.shouldStartMissedScheduleBackup());
    mStartImmediate->setChecked(item.frequency() == Item::Immediate);
    enableAllItems(item.status() != Item::InProgress);
    if (!ownJob)
        disableEmailSectionForOtherUsers();
    if (item.frequency() != Item::Immediate && !isLocked() && item.status() != Item::InProgress)
        mTime->setEnabled(true);
}

void ScheduleDetailPanel::refill()
{
    mFilling = true;
    resetSchedulerUI();
    if (mItem) {
        setUIForSelectedItem(*mItem);
    } else {
        const QString account = mController->signedInAccount();
        if (const auto email = Settings::readEmail(account, nullptr)) {
            mEmail->setChecked(email->enabled);
            mEmailField->setText(email->addresses);
            mNotifyMe->setCurrentIndex(std::max(0, mNotifyMe->findData(email->notifyMe)));
            mEmailField->setEnabled(email->enabled);
            mNotifyMe->setEnabled(email->enabled);
        }
        if (const auto cutOff = Settings::readCutOff(account, nullptr, mController->now())) {
            mCutOff->setChecked(cutOff->enabled);
            mCutOffTime->setDateTime(cutOff->enabled ? cutOff->time : fiveAm());
        }
        mCutOff->setVisible(true);
        mCutOffTime->setVisible(true);
        mStartImmediate->setText(tr("Start the Backup immediately"));
        mTimeLabel->setText(tr("Backup start time:"));
        mDesktop->setChecked(true);
    }
    setNotifyMeToolTip();
    mFilling = false;
}

void ScheduleDetailPanel::setNotifyMeToolTip()
{
    // The failure share the account's reports count from, while e-mail reports are on.
    const QVariant value =
        PropertyList::readDictionary(StandardPath::standardize(ZPLocalizedString(QStringLiteral("AppDefaultSettings"))))
            .value(mController->signedInAccount())
            .toMap()
            .value(QStringLiteral("NotifyFaiulreValue"));
    mNotifyMe->setToolTip(
        value.isValid() && mEmail->isChecked()
            ? tr("On selecting this option, Quarvel will notify your backup as 'Failure' if the number of files "
                 "failed for backup is more than  %1% of the total files backed up.")
                  .arg(value.toLongLong())
            : QString());
}

void ScheduleDetailPanel::clearEdits()
{
    mIsScheduleChanged = false;
    mIsEmailChanged = false;
    mIsCutoffChanged = false;
}

void ScheduleDetailPanel::showItem(const std::optional<Item> &item)
{
    if (mSaving) {
        mShowAfterSave = item;
        return;
    }
    const bool edits = mIsScheduleChanged || mIsEmailChanged || mIsCutoffChanged;
    const auto sameJob = [](const std::optional<Item> &a, const std::optional<Item> &b) {
        if (!a || !b)
            return !a && !b;
        return a->username() == b->username() && a->scheduleType() == b->scheduleType() &&
               a->backupType() == b->backupType();
    };
    if (edits && sameJob(mItem, item)) {
        // The list was refreshed under the edits: the job keeps them, with its fresh status.
        mItem = item;
        return;
    }
    if (mIsScheduleChanged) {
        // Leaving a job with schedule edits: they are saved or dropped, never carried over.
        if (ask(tr("Do you want to save the changes?"), tr("Yes"), tr("No")) == tr("Yes"))
            saveChanges();
    }
    clearEdits();
    mItem = item;
    refill();
}

void ScheduleDetailPanel::windowWillClose()
{
    if (mIsScheduleChanged && ask(tr("Do you want to save the changes?"), tr("Yes"), tr("No")) == tr("Yes"))
        saveChanges();
    clearEdits();
}

void ScheduleDetailPanel::scheduleSettingsChanged(const QString &identifier)
{
    if (mFilling)
        return;
    const bool locked = isLocked();
    if (identifier == QLatin1String("DailySchedule")) {
        mIsScheduleChanged = true;
        if (mDaily->isChecked()) {
            mStartImmediate->setChecked(false);
            setDailyJobTitle(7);
            resetAllDays(true);
        } else {
            resetAllDays(false);
            setDailyJobTitle(0);
        }
        if (!locked)
            mTime->setEnabled(true);
    } else if (identifier == QLatin1String("day")) {
        mIsScheduleChanged = true;
        const int ticked = int(getDaysFromUI().size());
        setDailyJobTitle(ticked);
        if (!locked)
            mTime->setEnabled(true);
        mStartImmediate->setChecked(false);
    } else if (identifier == QLatin1String("startImmediate")) {
        mIsScheduleChanged = true;
        mDaily->setChecked(false);
        resetAllDays(false);
        if (!locked) {
            mTime->setEnabled(false);
            mCutOffTime->setEnabled(true);
        }
        if (mStartImmediate->isChecked()) {
            mFilling = true;
            mTime->setDateTime(mController->now());
            mFilling = false;
        }
    } else if (identifier == QLatin1String("scheduleTime")) {
        mIsScheduleChanged = true;
    } else if (identifier == QLatin1String("enableCuttoff")) {
        mIsScheduleChanged = true;
        mIsCutoffChanged = true;
        if (!locked) {
            if (mCutOff->isChecked())
                mCutOffTime->setEnabled(true);
            else
                mCutOffTime->setDateTime(mController->now());
        }
    }
}

bool ScheduleDetailPanel::shouldValidEmail()
{
    QString field = mEmailField->text();
    const std::optional<int> failed = Settings::firstInvalidAddress(field);
    mEmailField->setText(field);
    if (!mEmail->isChecked() || !failed)
        return true;
    if (MonitorAlerts *alerts = mController->alerts())
        alerts->displayWindowWithAlertMsg(tr("Please enter valid email address"));
    return false;
}

void ScheduleDetailPanel::writeNotificationDetails()
{
    Settings::Email email;
    email.enabled = mEmail->isChecked();
    email.addresses = mEmailField->text();
    email.notifyMe = mNotifyMe->currentData().toLongLong();
    Settings::writeEmail(account(), mItem ? &*mItem : nullptr, email);
}

void ScheduleDetailPanel::saveCutOffDetails()
{
    if (mCutOff->isChecked() && !isLocked() && mIsCutoffChanged) {
        mCutOffTime->setEnabled(true);
        const QTime time = mCutOffTime->time();
        const QString shown = ZPUtilityBase::is24HourTimeFormatEnabled()
                                  ? QLocale(QLocale::English, QLocale::UnitedStates).toString(time, QStringLiteral("HH:mm:ss"))
                                  : QLocale(QLocale::English, QLocale::UnitedStates).toString(time, QStringLiteral("hh:mm:ss AP"));
        const QString message = tr("You have set '%1' as the cut-off time for the scheduled backup operation. This "
                                   "may terminate the scheduled job before it completes.\n\n")
                                    .arg(shown);
        if (ask(message, tr("OK"), tr("Cancel")) != tr("OK")) {
            mCutOff->setChecked(false);
            mCutOffTime->setDateTime(fiveAm());
        }
    }
    Settings::CutOff cutOff;
    cutOff.enabled = mCutOff->isChecked();
    cutOff.time = mCutOffTime->dateTime();
    Settings::writeCutOff(account(), mItem ? &*mItem : nullptr, cutOff);
}

void ScheduleDetailPanel::saveChanges()
{
    if (mSaving)
        return;
    mSaving = true;
    mShowAfterSave.reset();
    saveShownJob();
    mSaving = false;
    if (mShowAfterSave) {
        const std::optional<Item> next = *mShowAfterSave;
        mShowAfterSave.reset();
        if (!mIsScheduleChanged && !mIsEmailChanged && !mIsCutoffChanged) {
            mItem = next;
            refill();
        }
    }
}

void ScheduleDetailPanel::saveShownJob()
{
    const std::optional<Item> item = mItem;
    // What the panel held when the save began; the refresh of the list must not change it.
    const SchedulePanelValues held = values();
    if (mIsScheduleChanged) {
        mIsScheduleChanged = false;
        if (!shouldValidEmail())
            return;
        writeNotificationDetails();
        saveCutOffDetails();
        mIsCutoffChanged = false;
        const bool keepsJob = held.daily || held.immediate;
        if (item && item->status() == Item::InProgress) {
            if (!keepsJob) {
                if (ask(tr("Scheduled job is in progress. Would you like to stop it and delete the job?"), tr("Yes"),
                        tr("No")) != tr("Yes")) {
                    refill();
                    return;
                }
                if (!isLocked())
                    mTime->setEnabled(false);
                mController->deleteRunningJob(*item);
                mItem.reset();
            } else {
                if (ask(tr("Scheduled job is in progress. Modifying the Scheduler parameters will interrupt the job "
                           "and it will restart only at the modified time.\n\nWould you like to proceed?"),
                        tr("Yes"), tr("No")) != tr("Yes")) {
                    refill();
                    return;
                }
                Item changed = *item;
                changed.setSelectedDaysForSchedule(held.days);
                const qsizetype ticked = held.days.size();
                changed.setFrequency(ticked == 7 ? Item::Daily : ticked == 0 ? Item::Immediate : Item::SelectedDays);
                changed.setScheduleTime(held.time);
                const Item replacement = mController->createNewScheduleFromUIBeforeDeleteWithSelectedSchdule(changed);
                mController->replaceRunningJob(*item, replacement);
                mItem = replacement;
            }
        } else if (item && !keepsJob) {
            if (!isLocked())
                mTime->setEnabled(false);
            mController->removeSchduleJobsForUser(item->username(), item->scheduleType(), item->backupType());
            mItem.reset();
        }
        if (keepsJob)
            mController->updateSchedulerDetails(mItem, held);
        mController->ReloadSchedules();
    } else if (mIsEmailChanged || mIsCutoffChanged) {
        if (mIsCutoffChanged) {
            saveCutOffDetails();
            mIsCutoffChanged = false;
        }
        if (!mIsEmailChanged) {
            mController->updateScheduler();
            return;
        }
        mIsEmailChanged = false;
        if (!shouldValidEmail())
            return;
        writeNotificationDetails();
        if (mItem)
            mController->updateSchedulerDetails(mItem, held);
    } else {
        mController->ReloadSchedules();
    }
    mController->postScheduleChange();
}
