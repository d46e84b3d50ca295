#include "monitor/scheduler/ScheduleEditSheet.h"

#include "common/account/MultipleComputerState.h"
#include "common/foundation/ScheduleNextRun.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "monitor/scheduler/MonitorScheduleDates.h"
#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"
#include "common/utility/ZPUtilityBase.h"
#include "monitor/views/DayControl.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using Item = QuarvelScheduleItem;

namespace {

// Whether row 0 was last switched to all seven days; one for the whole process.
bool sDailyRowToggle = false;

const QString kDaily = QStringLiteral("Daily Schedule");
const QString kWeekDays = QStringLiteral("Week-Day(s)");

} // namespace

ScheduleEditSheet::ScheduleEditSheet(MonitorSchedulerController *controller, QWidget *parent)
    : QDialog(parent), mController(controller)
{
    setObjectName(QStringLiteral("schedulerEditWindow"));
    // Titled as the scheduler window it belongs to, never by the program's file name.
    setWindowTitle(SchedulerFilePaths::applicationName());
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    const QStringList titles{tr("Daily Schedule"), tr("Hourly Schedule"), tr("Immediate"), tr("Monthly Schedule")};
    for (int r = 0; r < titles.size(); ++r) {
        auto *button = new QRadioButton(titles.at(r), this);
        button->setAutoExclusive(false);
        button->setObjectName(QStringLiteral("timeSettingsRow%1").arg(r));
        connect(button, &QRadioButton::clicked, this, [this, r] { updateScheduleTimeSettings(r); });
        layout->addWidget(button);
        mRows << button;
    }
    mDayControl = new DayControl(this);
    connect(mDayControl, &DayControl::stateDidChange, this, &ScheduleEditSheet::stateDidChange);
    layout->addWidget(mDayControl);
    auto *form = new QFormLayout;
    mDayPopup = new QComboBox(this);
    mDayPopup->setObjectName(QStringLiteral("dayPopupButton"));
    for (int day = 1; day <= 31; ++day)
        mDayPopup->addItem(QString::number(day), day);
    form->addRow(tr("Day of the month:"), mDayPopup);
    mTime = new QDateTimeEdit(this);
    mTime->setObjectName(QStringLiteral("scheduleTimeField"));
    mTime->setDisplayFormat(ZPUtilityWindows::shownTimeFormat());
    form->addRow(tr("Start time:"), mTime);
    mCutOff = new QCheckBox(tr("Cut-off time"), this);
    mCutOffTime = new QDateTimeEdit(this);
    mCutOffTime->setDisplayFormat(ZPUtilityWindows::shownTimeFormat());
    form->addRow(mCutOff, mCutOffTime);
    // The user's click takes effect at once; filling the sheet does not.
    connect(mCutOff, &QCheckBox::clicked, this, [this] { enableCuttoffTime(); });
    layout->addLayout(form);
    mEmail = new QCheckBox(tr("Send e-mail report"), this);
    mEmailField = new QLineEdit(this);
    mSendLogExtract = new QCheckBox(tr("Attach log extract"), this);
    mNotifyOnFailure = new QCheckBox(tr("Notify on failure"), this);
    mNotifyAlways = new QCheckBox(tr("Notify always"), this);
    mDesktop = new QCheckBox(tr("Show desktop notification"), this);
    mStartMissed = new QCheckBox(tr("Start missed scheduled backup"), this);
    for (QWidget *w : std::initializer_list<QWidget *>{mEmail, mEmailField, mSendLogExtract, mNotifyOnFailure,
                                                         mNotifyAlways, mDesktop, mStartMissed})
        layout->addWidget(w);
    connect(mEmail, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox *box : {mSendLogExtract, mNotifyOnFailure, mNotifyAlways})
            box->setEnabled(on);
    });
    // The two notify boxes exclude each other.
    connect(mNotifyAlways, &QCheckBox::clicked, this, [this] { mNotifyOnFailure->setChecked(false); });
    connect(mNotifyOnFailure, &QCheckBox::clicked, this, [this] { mNotifyAlways->setChecked(false); });
    connect(mDayPopup, &QComboBox::activated, this, [this] {
        const QDate date = mTime->date();
        const int day = std::min(mDayPopup->currentData().toInt(), date.daysInMonth());
        mItem.setScheduleTime(
            ScheduleNextRun::localTimeOn(QDate(date.year(), date.month(), day), mTime->time()));
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &ScheduleEditSheet::updateSchedulerEditWindow);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScheduleEditSheet::cancelSchedulerEditWindow);
    layout->addWidget(buttons);
}

QString ScheduleEditSheet::rowZeroTitle() const
{
    return mRows.at(DailyRow)->property("title").toString();
}

void ScheduleEditSheet::setRowZeroTitle(const QString &title)
{
    mRows.at(DailyRow)->setProperty("title", title);
    mRows.at(DailyRow)->setText(tr(title.toUtf8().constData()));
}

int ScheduleEditSheet::chosenRow() const
{
    for (int r = 0; r < mRows.size(); ++r) {
        if (mRows.at(r)->isChecked())
            return r;
    }
    return -1;
}

void ScheduleEditSheet::setRowsExcept(int keep)
{
    for (int r = 0; r < mRows.size(); ++r) {
        if (r != keep)
            mRows.at(r)->setChecked(false);
    }
}

void ScheduleEditSheet::enableOptionControls(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{mDesktop, mEmailField, mCutOff, mEmail})
        w->setEnabled(enabled);
    for (QCheckBox *box : {mSendLogExtract, mNotifyOnFailure, mNotifyAlways})
        box->setEnabled(enabled && mEmail->isChecked());
    mCutOffTime->setEnabled(enabled && mCutOff->isChecked());
}

void ScheduleEditSheet::setScheduledJobFields(const Item &item, bool editOnce)
{
    mItem = item;
    mOriginal = item;
    mShouldEditOnceJob = editOnce;
    mIsEditingSchedule = true;
    mController->setScheduleItemOfSelectedIndex(item);
    setRowsExcept(-1);
    mDayControl->setDayState(1);
    mDayPopup->setEnabled(false);
    mTime->setEnabled(true);
    mTime->setDateTime(item.scheduleTime());
    const QDateTime now = mController->now();
    switch (item.frequency()) {
    case Item::Daily:
        mRows.at(DailyRow)->setChecked(true);
        setRowZeroTitle(kDaily);
        mDayControl->setDayState(0);
        break;
    case Item::SelectedDays: {
        mRows.at(DailyRow)->setChecked(true);
        setRowZeroTitle(kWeekDays);
        if (mItem.selectedDaysForSchedule().isEmpty())
            mItem.setSelectedDaysForSchedule({1, 2, 3, 4, 5});
        mDayControl->setSelectedDays(mItem.selectedDaysForSchedule());
        break;
    }
    case Item::Weekdays:
        mRows.at(DailyRow)->setChecked(true);
        setRowZeroTitle(kWeekDays);
        if (mItem.selectedDaysForSchedule().isEmpty())
            mItem.setSelectedDaysForSchedule({MonitorScheduleDates::weekdayOf(item.scheduleTime())});
        mDayControl->setSelectedDays(mItem.selectedDaysForSchedule());
        break;
    case Item::Hourly:
        mRows.at(HourlyRow)->setChecked(true);
        break;
    case Item::Immediate:
        mRows.at(ImmediateRow)->setChecked(true);
        mTime->setEnabled(false);
        break;
    case Item::Monthly:
        mRows.at(MonthlyRow)->setChecked(true);
        mDayPopup->setEnabled(true);
        mDayPopup->setCurrentIndex(item.scheduleTime().date().day() - 1);
        break;
    default:
        break;
    }
    if (rowZeroTitle().isEmpty())
        setRowZeroTitle(kDaily);
    mSelectedDaysForSchedule = mItem.selectedDaysForSchedule();
    if (!mRows.at(MonthlyRow)->isChecked())
        mDayPopup->setCurrentIndex(now.toLocalTime().date().day() - 1);
    mEmail->setChecked(item.sendEmailNotification());
    mEmailField->setText(item.emailids());
    mSendLogExtract->setChecked(item.sendLogExtract());
    mNotifyOnFailure->setChecked(item.notifyOnFailure());
    mNotifyAlways->setChecked(!item.notifyOnFailure());
    // The cut-off as the engine will apply it: the job kind's keys of the account's cut-off file.
    const auto cutOff = ScheduleNotificationSettings::readCutOff(mController->accountOf(item), &item, now);
    mCutOff->setChecked(cutOff && cutOff->enabled);
    mCutOffTime->setDateTime(cutOff && cutOff->enabled ? cutOff->time
                                                       : MonitorScheduleDates::getDefault5AMDateValue(now));
    // The two boxes are the job's own flags, as the panel beside the list shows them: the
    // preference file's process-wide copies say what the last save of any job chose.
    mDesktop->setChecked(item.displayDesktopNotification());
    mStartMissed->setChecked(item.shouldStartMissedScheduleBackup());
    enableOptionControls(chosenRow() >= 0);
}

void ScheduleEditSheet::updateScheduleTimeSettings(int r)
{
    const QDateTime now = mController->now();
    if (r == DailyRow) {
        const bool on = mRows.at(DailyRow)->isChecked();
        if (rowZeroTitle() == kWeekDays) {
            setRowZeroTitle(kDaily);
            sDailyRowToggle = on;
            mDayControl->setDayState(on ? 0 : 1);
        } else {
            sDailyRowToggle = !sDailyRowToggle && on;
            mDayControl->setDayState(sDailyRowToggle ? 0 : 1);
            mItem.setScheduleTime(now);
            mItem.setFrequency(Item::Daily);
        }
    } else {
        mRows.at(r)->setChecked(true);
        mDayControl->setDayState(1);
        sDailyRowToggle = false;
        if (r == HourlyRow) {
            mItem.setScheduleTime(now);
            mItem.setFrequency(Item::Hourly);
        } else if (r == ImmediateRow) {
            mItem.setScheduleTime(now);
            mItem.setFrequency(Item::Immediate);
            mTime->setEnabled(false);
        } else {
            mItem.setFrequency(Item::Monthly);
        }
    }
    setRowsExcept(r);
    mItem.setScheduleTimeSettings(r);
    const bool chosen = chosenRow() >= 0;
    mTime->setEnabled(chosen && chosenRow() != ImmediateRow);
    enableOptionControls(chosen);
    mDayPopup->setEnabled(chosenRow() == MonthlyRow);
}

void ScheduleEditSheet::stateDidChange()
{
    mDayPopup->setEnabled(false);
    setRowsExcept(DailyRow);
    const QList<int> days = mDayControl->selectedDays();
    if (days.size() == 7) {
        mRows.at(DailyRow)->setChecked(true);
        setRowZeroTitle(kDaily);
        sDailyRowToggle = true;
    } else if (!days.isEmpty()) {
        mRows.at(DailyRow)->setChecked(true);
        setRowZeroTitle(kWeekDays);
        mSelectedDaysForSchedule = QList<qint32>(days.cbegin(), days.cend());
    } else {
        mRows.at(DailyRow)->setChecked(false);
        setRowZeroTitle(kDaily);
        sDailyRowToggle = false;
    }
    const bool chosen = chosenRow() >= 0;
    mTime->setEnabled(chosen);
    enableOptionControls(chosen);
}

QDateTime ScheduleEditSheet::monthlyStart(int day, const QTime &time, const QDateTime &now)
{
    const QDate base = now.addSecs(45).toLocalTime().date();
    const auto on = [&](const QDate &month) {
        return ScheduleNextRun::localTimeOn(
            QDate(month.year(), month.month(), std::clamp(day, 1, month.daysInMonth())), time);
    };
    const QDateTime start = on(base);
    return start < now ? on(QDate(base.year(), base.month(), 1).addMonths(1)) : start;
}

bool ScheduleEditSheet::updateSchedulerEditWindow()
{
    const QDateTime now = mController->now();
    const QVariantMap details = mController->signInDetails();
    const int r = chosenRow();
    if (r < 0) {
        // No kind left: the job goes, unless it runs.
        for (const Item &item : mController->quarvelSchedulerDetailsForAllUsers()) {
            if (item.frequencyString(Item::Form::Monitor) != mOriginal.frequencyString(Item::Form::Monitor) ||
                item.username() != mOriginal.username())
                continue;
            if (item.status() != Item::InProgress)
                mController->quarvelDeleteSchedulerDeatils(mOriginal);
            break;
        }
        mIsEditingSchedule = false;
        accept();
        return true;
    }
    mController->ReloadSchedules();
    Item item = mItem;
    if (mShouldEditOnceJob && r != ImmediateRow)
        mController->deleteExistingJobOnEditingOnce(item.quarvelUserName());
    mShouldEditOnceJob = false;
    {
        const QVariantMap entry =
            MultipleComputerState::readOwnOver(
                SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::MultiplePCStateFilePath))
                .entry(item.quarvelUserName());
        if (entry.contains(QStringLiteral("EnableMultipleMacBackupKey"))) {
            const QString folder = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
            const bool own = entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() == QLatin1String("1");
            item.setDestination(own && !folder.isEmpty() ? folder : QStringLiteral("MyQuarvel"));
        }
    }
    if (item.quotaServername().isEmpty()) {
        QString quota = details.value(QStringLiteral("quotaServerName")).toString();
        if (quota.isEmpty())
            quota = details.value(details.value(QStringLiteral("ZephaneUserName")).toString()).toString();
        item.setQuotaServerName(quota);
    }
    const QDateTime picker = mTime->dateTime();
    if (r == DailyRow && rowZeroTitle() == kDaily) {
        item.setSelectedDaysForSchedule({});
        item.setFrequency(Item::Daily);
        item.setScheduleTime(MonitorScheduleDates::nextscheduleDateForDailySchedule(picker, now));
    } else if (r == DailyRow) {
        item.setFrequency(Item::SelectedDays);
        if (!mSelectedDaysForSchedule.isEmpty()) {
            const QList<int> days = mDayControl->selectedDays();
            item.setSelectedDaysForSchedule(QList<qint32>(days.cbegin(), days.cend()));
        }
        item.setScheduleTime(MonitorScheduleDates::nextScheduleTransferDate(item, picker, now));
    } else if (r == HourlyRow) {
        item.setFrequency(Item::Hourly);
        item.setSelectedDaysForSchedule({MonitorScheduleDates::weekdayOf(now.addSecs(45))});
        item.setScheduleTime(picker);
        if (MonitorScheduleDates::oneMinuteGapWithTheCurrentTime(picker, now))
            mScheduleHourlyBackup = true;
    } else if (r == ImmediateRow) {
        item.setFrequency(Item::Immediate);
        item.setScheduleTime(now.addSecs(30));
        item.setSelectedDaysForSchedule({MonitorScheduleDates::weekdayOf(item.scheduleTime())});
    } else {
        item.setFrequency(Item::Monthly);
        item.setSelectedDaysForSchedule({MonitorScheduleDates::weekdayOf(now.addSecs(45))});
        item.setScheduleTime(monthlyStart(mDayPopup->currentData().toInt(), picker.time(), now));
    }
    item.setSendLogExtract(mSendLogExtract->isChecked());
    item.setNotifyOnFailure(mNotifyOnFailure->isChecked());
    item.setShouldStartMissedScheduleBackup(mStartMissed->isChecked());
    item.setDisplayDesktopNotification(mDesktop->isChecked());
    item.setSendEmailNotification(mEmail->isChecked());
    item.setEmailids(mEmailField->text());
    if (item.sendEmailNotification()) {
        MonitorAlerts *alerts = mController->alerts();
        // The sheet stays open for the address; the account's immediate jobs are still merged.
        const auto refuse = [&](const QString &message) {
            if (alerts)
                alerts->displayWindowWithAlertMsg(message);
            if (item.frequency() == Item::Immediate)
                mController->checkExistanceOfOnceForSameUser(item);
            return false;
        };
        if (item.emailids().trimmed().isEmpty())
            return refuse(tr("Enter an email address to receive the email notification"));
        for (const QString &address : item.emailids().split(QLatin1Char(','))) {
            if (!ZPUtilityBase::isEmailID(address.trimmed()))
                return refuse(tr("Provide a valid email address"));
        }
    }
    ZPLogger::logMonitorTrace(QStringLiteral("Updating Existing Schedule"));
    mController->quarvelUpdateSchedule(item);
    // The cut-off and the two process-wide choices live in the application's preference file.
    const QString preferencesPath =
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ApplicationPreferenceFile);
    QVariantMap preferences = PropertyList::readDictionary(preferencesPath);
    QVariantMap own = preferences.value(item.quarvelUserName()).toMap();
    own.insert(QStringLiteral("EnableCutoffTimeKey"), mCutOff->isChecked());
    own.insert(QStringLiteral("CutoffTimeKey"), mCutOffTime->dateTime());
    preferences.insert(item.quarvelUserName(), own);
    preferences.insert(QStringLiteral("DesktopNotificationKey "), mDesktop->isChecked());
    preferences.insert(QStringLiteral("StartMissedScheduleBackupKey"), mStartMissed->isChecked());
    QString error;
    if (!PropertyList::write(preferencesPath, preferences, PropertyList::Format::Xml, &error))
        ZPLogger::logMonitorTrace(QStringLiteral("The scheduler preferences are not written: %1").arg(error));
    // And where the sheet reads it again and the engine stops the job by it.
    ScheduleNotificationSettings::writeCutOff(mController->accountOf(item), &item,
                                              {mCutOff->isChecked(), mCutOffTime->dateTime()});
    if (item.frequency() == Item::Immediate) {
        QFile state(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::SchedulerState));
        if (state.open(QIODevice::ReadOnly) && state.readAll().trimmed() == "0")
            mController->writeSchedulerState(QStringLiteral("2"));
        mController->checkExistanceOfOnceForSameUser(item);
    }
    mIsEditingSchedule = false;
    mItem = item;
    accept();
    return true;
}

void ScheduleEditSheet::enableCuttoffTime()
{
    if (mCutOff->isChecked()) {
        mCutOffTime->setEnabled(true);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QString shown = ZPUtilityBase::is24HourTimeFormatEnabled()
                                  ? english.toString(mCutOffTime->dateTime(), QStringLiteral("MM/dd/yyyy HH:mm"))
                                  : english.toString(mCutOffTime->time(), QStringLiteral("hh:mm:ss AP"));
        const QString message = tr("You have set '%1' as the cut-off time for the scheduled backup operation. This "
                                   "may terminate the scheduled job before it completes.\n\n")
                                    .arg(shown);
        MonitorAlerts *alerts = mController->alerts();
        if (!alerts || alerts->ask(SchedulerFilePaths::applicationName(), message, tr("OK"), tr("Cancel"),
                                   MonitorAlerts::Harmless::Alternate) != 1) {
            mCutOff->setChecked(false);
            mCutOffTime->setDateTime(MonitorScheduleDates::getDefault5AMDateValue(mController->now()));
        }
    }
    QString account = mItem.username().section(QStringLiteral(": "), 0, 0);
    if (account.isEmpty())
        account = mController->signInDetails().value(QStringLiteral("Username")).toString();
    if (account.isEmpty())
        return;
    const bool online = mItem.backupType() == 0;
    const QString path = SchedulerFilePaths::immediateCutOffPath();
    QVariantMap preferences = PropertyList::readDictionary(path);
    QVariantMap own = preferences.value(account).toMap();
    own.insert(online ? QStringLiteral("EnableCutoffTimeKey") : QStringLiteral("LocalEnableCutoffTimeKey"),
               mCutOff->isChecked());
    own.insert(online ? QStringLiteral("CutoffTimeKey") : QStringLiteral("LocalCutoffTimeKey"),
               mCutOffTime->dateTime());
    preferences.insert(account, own);
    QString error;
    if (!PropertyList::write(path, preferences, PropertyList::Format::Xml, &error))
        ZPLogger::logMonitorTrace(QStringLiteral("The cut-off time is not written: %1").arg(error));
    mController->postScheduleChange();
}

void ScheduleEditSheet::cancelSchedulerEditWindow()
{
    reject();
}

void ScheduleEditSheet::reject()
{
    mController->ReloadSchedules();
    mIsEditingSchedule = false;
    QDialog::reject();
}
