// What the scheduler tab shows: the redraws of a backup job and of the restore job, the
// administrator's locks, the back button and the tab's light appearance.
#include "app/scheduler/SchedulerController.h"

#include "app/scheduler/SchedulerGuide.h"

#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/account/QVSupportFileManager.h"
#include "common/foundation/ScheduleNextRun.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QListView>

#include <algorithm>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const QString kPrimaryButton = QStringLiteral(
    "QPushButton { background: rgb(0, 113, 188); color: white; border-radius: 4px; padding: 4px 12px; }"
    "QPushButton:pressed { background: rgb(0, 90, 150); }"
    "QPushButton:disabled { background: rgb(160, 190, 214); color: white; }");

} // namespace

void SchedulerController::setRestoreTab(bool restore)
{
    mIsRestoreTab = restore;
    loadJob();
}

void SchedulerController::loadJob()
{
    const ScheduleJobEditor::Account account = mOptions.account();
    if (account.accountName.isEmpty())
        return;
    const QList<QuarvelScheduleItem> mine =
        ScheduleJobEditor::itemsOfUser(allSchedules(), account.accountPart, account.console);
    if (mIsRestoreTab) {
        setRestoreScheduleerUI();
    } else {
        mShownJob = job();
        nameJobInSecondPopup();
        setSchedulerUI(mine);
    }
    mShownTime = mTime->time();
    mIsDirtyWindow = false;
    mStartImmediateJobButtonChanged = false;
}

void SchedulerController::nameJobInSecondPopup()
{
    const ScheduleJobEditor::Job named =
        mOptions.account().vornUser ? mShownJob : ScheduleJobEditor::Job::Online;
    const int row = mJob->findData(int(named));
    if (row < 0 || (mSecondJob->count() == 1 && mSecondJob->itemData(0).toInt() == int(named)))
        return;
    mSecondJob->clear();
    mSecondJob->addItem(mJob->itemText(row), int(named));
}

void SchedulerController::selectNextScheduledJob()
{
    if (mIsDirtyWindow)
        return;
    mIsRestoreTab = false;
    mBack->hide();
    const ScheduleJobEditor::Account account = mOptions.account();
    if (!account.accountName.isEmpty())
        loadBackupType();
    QList<QuarvelScheduleItem> backups =
        ScheduleJobEditor::itemsOfUser(allSchedules(), account.accountPart, account.console);
    backups.removeIf([](const QuarvelScheduleItem &item) { return item.scheduleType() != 0; });
    const std::optional<QuarvelScheduleItem> next =
        ScheduleNextRun::getNextScheduleForUser(backups, account.accountPart, account.console);
    const auto kind = next && account.vornUser ? static_cast<ScheduleJobEditor::Job>(next->backupType())
                                               : ScheduleJobEditor::Job::Online;
    selectJob(mJob->findData(int(kind)) >= 0 ? kind : ScheduleJobEditor::Job::Online);
}

void SchedulerController::resetSchedulerUI()
{
    mEmail->setChecked(false);
    mEmails->clear();
    mEmails->setEnabled(false);
    for (QAbstractButton *button : mNotifyMe->buttons())
        button->setEnabled(false);
    mNotifyHelp->setEnabled(false);
    mDesktop->setChecked(false);
    mMissed->setChecked(false);
    uncheckDays();
}

void SchedulerController::setDaysUI(const QuarvelScheduleItem &item)
{
    // A one-off is the job's run now: it ticks the box and leaves the job's days and time alone.
    if (item.frequency() == QuarvelScheduleItem::Immediate) {
        mImmediate->setChecked(true);
        if (!anyDayChecked())
            mTime->setTime(item.scheduleTime().time());
        return;
    }
    mTime->setTime(item.scheduleTime().time());
    uncheckDays();
    for (qint32 day : ScheduleJobEditor::shownDays(item))
        mDays.at(day)->setChecked(true);
    setDailyJobTitle(checkedDays());
}

bool SchedulerController::anyDayChecked() const
{
    return std::any_of(mDays.cbegin(), mDays.cend(), [](const QCheckBox *day) { return day->isChecked(); });
}

bool SchedulerController::timeIsTheRunNow() const
{
    return mImmediate->isChecked() && !anyDayChecked();
}

void SchedulerController::setSchedulerUI(const QList<QuarvelScheduleItem> &items)
{
    mImmediate->setChecked(false);
    mTitle->setText(localized("Schedule backup"));
    mTimeLabel->setText(localized("Backup Start Time"));
    mImmediate->setText(localized("Start immediately"));
    for (QWidget *cutOff : {static_cast<QWidget *>(mCutOff), static_cast<QWidget *>(mCutOffTime)})
        cutOff->setVisible(true);
    const ScheduleJobEditor::Account account = mOptions.account();
    QList<QuarvelScheduleItem> kept;
    // A restore item never draws on a backup job, whatever backup type it carries.
    for (const QuarvelScheduleItem &item : items)
        if (!account.vornUser ||
            (item.scheduleType() == 0 && item.backupType() == int(job()) && item.backupType() != 3))
            kept << item;
    resetSchedulerUI();
    loadNotificationSettings(account);
    // Every kept item draws itself: the last recurring one in the file gives the days and time,
    // a one-off ticks the start-immediately box.
    for (const QuarvelScheduleItem &item : std::as_const(kept))
        if (item.frequency() != QuarvelScheduleItem::Immediate)
            setDaysUI(item);
    for (const QuarvelScheduleItem &item : std::as_const(kept))
        if (item.frequency() == QuarvelScheduleItem::Immediate)
            setDaysUI(item);
    if (kept.isEmpty())
        mTime->setTime(ScheduleNextRun::recommendedCalendarDateForSchedule(now()).time());
    lockSchedulerDetails();
    // A job that is only a run now has no time of the user's to set.
    if (timeIsTheRunNow())
        mTime->setEnabled(false);
    loadCutOff();
    setNotifyMeToolTip();
}

void SchedulerController::setRestoreScheduleerUI()
{
    const ScheduleJobEditor::Account account = mOptions.account();
    resetSchedulerUI();
    mCutOff->setVisible(false);
    mCutOffTime->setVisible(false);
    mLockIcons.value(QStringLiteral("cutoff"))->setVisible(false);
    mTitle->setText(localized("Schedule restore"));
    mTimeLabel->setText(localized("Restore Start Time"));
    mImmediate->setText(localized("Start the Restore immediately"));
    mImmediate->setChecked(false);
    loadNotificationSettings(account);
    bool any = false;
    const QList<QuarvelScheduleItem> mine =
        ScheduleJobEditor::itemsOfUser(allSchedules(), account.accountPart, account.console);
    for (const bool oneOffs : {false, true})
        for (const QuarvelScheduleItem &item : mine)
            if (item.scheduleType() != 0 && (item.frequency() == QuarvelScheduleItem::Immediate) == oneOffs) {
                setDaysUI(item);
                any = true;
            }
    if (!any)
        mTime->setTime(ScheduleNextRun::recommendedCalendarDateForSchedule(now()).time());
    lockSchedulerDetails();
    if (timeIsTheRunNow())
        mTime->setEnabled(false);
    setNotifyMeToolTip();
}

bool SchedulerController::isOfShownJob(const QuarvelScheduleItem &item) const
{
    if (mIsRestoreTab)
        return item.scheduleType() != 0;
    return item.scheduleType() == 0 && item.backupType() == int(job());
}

void SchedulerController::lockSchedulerDetails()
{
    // Restores share the online job's keys; network drives are never locked.
    const ScheduleJobEditor::Job shown = job();
    const QString suffix = shown == ScheduleJobEditor::Job::Local          ? QStringLiteral("LB")
                           : shown == ScheduleJobEditor::Job::NetworkDrive ? QString()
                                                                           : QStringLiteral("DB");
    const QVariantMap locks =
        suffix.isEmpty()
            ? QVariantMap()
            : PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::lockDetailsPath));
    const QString lockedTip =
        localized("This option has been locked by Administrator. Contact your Administrator to unlock it.");
    const auto apply = [&](const char *stem, const QList<QWidget *> &controls) {
        const bool locked = PlistValue::boolValue(locks.value(QLatin1String(stem) + suffix));
        for (QWidget *control : controls) {
            control->setEnabled(!locked);
            control->setToolTip(locked ? lockedTip : QString());
        }
        if (QLabel *icon = mLockIcons.value(QString::fromLatin1(stem)))
            icon->setVisible(locked && (qstrcmp(stem, "cutoff") != 0 || !mIsRestoreTab));
        return locked;
    };
    QList<QWidget *> frequency{mImmediate, mDaily};
    for (QCheckBox *day : std::as_const(mDays))
        frequency << day;
    const bool timeLocked = apply("nxttrftime", {mTime});
    // A locked start time shows its label in the disabled text colour.
    mTimeLabel->setStyleSheet(timeLocked ? QStringLiteral("color: gray;") : QString());
    apply("freq", frequency);
    apply("cutoff", {mCutOff, mCutOffTime});
    QList<QWidget *> email{mEmail, mEmails, mNotifyHelp};
    for (QAbstractButton *button : mNotifyMe->buttons())
        email << button;
    apply("email", email);
    apply("desknoti", {mDesktop});
    // The lock file's writer spells this stem with three "s".
    apply("misssch", {mMissed});
    // The address and the notify-me choice follow the e-mail box; the cut-off time its box.
    if (!mEmail->isChecked())
        for (QWidget *control : email.mid(1))
            control->setEnabled(false);
    if (!mCutOff->isChecked())
        mCutOffTime->setEnabled(false);
    if (timeIsTheRunNow())
        mTime->setEnabled(false);
}

void SchedulerController::showBackupButton()
{
    mBack->show();
    loadJob();
}

void SchedulerController::hideBackButton()
{
    mBack->hide();
    selectJob(ScheduleJobEditor::Job::Online);
}

void SchedulerController::setNetworkDriveJobHidden(bool hidden)
{
    const int row = mJob->findData(int(ScheduleJobEditor::Job::NetworkDrive));
    if (auto *list = qobject_cast<QListView *>(mJob->view()); list && row >= 0)
        list->setRowHidden(row, hidden);
}

void SchedulerController::changeFontColor()
{
    mSave->setStyleSheet(kPrimaryButton);
    mManage->setText(QStringLiteral("<a href=\"manage\" style=\"color: rgb(39, 108, 186);\">%1</a>")
                         .arg(localized("Manage scheduled jobs")));
}

void SchedulerController::setupButtons()
{
    mSave->setText(localized("Save Changes"));
    QFont font = mSave->font();
    font.setPointSize(14);
    mSave->setFont(font);
}

void SchedulerController::viewWillAppear()
{
    mTime->clearFocus();
    setAutoFillBackground(true);
    QPalette light = palette();
    light.setColor(QPalette::Window, Qt::white);
    setPalette(light);
    mMainBox->setStyleSheet(QStringLiteral(
        "QFrame#schedulerMainBox { border: 1px solid rgb(176, 196, 222); border-radius: 4px; }"));
    for (QLabel *icon : std::as_const(mLockIcons))
        icon->setProperty("imageName", QStringLiteral("lock_new"));
    setupButtons();
    changeFontColor();
    setNotifyMeToolTip();
}
