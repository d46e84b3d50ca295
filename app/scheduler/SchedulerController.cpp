#include "app/scheduler/SchedulerController.h"

#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/FileModes.h"

#include "app/scheduler/SchedulerGuide.h"
#include "app/views/QVTabViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/foundation/ScheduleNextRun.h"
#include "common/foundation/ScheduleNotificationFiles.h"
#include "common/foundation/ScheduleRunNow.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/StandardPath.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/scheduler/ScheduleRunQueries.h"
#include "app/scheduler/SchedulerNextEvent.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/QVTabViewController.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

namespace Files = ScheduleNotificationFiles;

const QString kSeparator = QStringLiteral(": ");

} // namespace

SchedulerController::SchedulerController(OnlineBackupHost &host, Options options, QWidget *parent)
    : QWidget(parent), mHost(host), mOptions(std::move(options))
{
    setObjectName(QStringLiteral("SchedulerController"));
    mGuide = new SchedulerGuide(this);
    if (!mOptions.schedulePath)
        mOptions.schedulePath = [] { return QuarvelScheduleFile::pathForCurrentUser(); };
    if (!mOptions.account)
        mOptions.account = [this] {
            User *user = User::sharedUser();
            ScheduleJobEditor::Account account;
            account.accountName = mHost.accountName();
            account.accountPart = mHost.accountName();
            account.console = ConsoleUser::sessionUserName();
            account.scrambledPassword = user->EncodedPwd();
            account.serverAddress = user->serverIP();
            account.webServerAddress = user->WebServerAddress();
            account.vornUser = mHost.isVornUser();
            return account;
        };

    if (!mOptions.clock)
        mOptions.clock = [] { return QDateTime::currentDateTime(); };
    if (!mOptions.notificationPath)
        mOptions.notificationPath = [this] { return Files::notificationDetailsPath(mOptions.account().accountName); };
    if (!mOptions.cutOffPath)
        mOptions.cutOffPath = [this] { return Files::cutOffPath(mOptions.account().accountName); };

    auto *layout = new QVBoxLayout(this);
    // The back button and the title share a row: hiding the button moves the title to its place.
    auto *titleRow = new QHBoxLayout;
    mBack = new QPushButton(localized("Back"), this);
    mBack->setObjectName(QStringLiteral("mBackToLocalBackupButton"));
    mBack->hide();
    connect(mBack, &QPushButton::clicked, this, [this] { backToLocalBackupTab(); });
    titleRow->addWidget(mBack);
    mTitle = new QLabel(localized("Schedule backup"), this);
    mTitle->setObjectName(QStringLiteral("mScheduleTypeTextField"));
    titleRow->addWidget(mTitle);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    mMainBox = new QFrame(this);
    mMainBox->setObjectName(QStringLiteral("schedulerMainBox"));
    // The bundle's lock image, drawn as its glyph; each icon stands beside the controls it locks.
    const auto lockIcon = [this](const char *stem, const char *name) {
        auto *icon = new QLabel(QStringLiteral("\U0001F512"), mMainBox);
        icon->setObjectName(QString::fromLatin1(name));
        icon->setProperty("imageName", QStringLiteral("lock_new"));
        icon->setToolTip(localized("This option has been locked by Administrator. Contact your Administrator to unlock it."));
        icon->hide();
        mLockIcons.insert(QString::fromLatin1(stem), icon);
        return icon;
    };
    auto *form = new QFormLayout(mMainBox);
    mJob = new QComboBox(this);
    mJob->addItem(localized("Online Backup"), int(ScheduleJobEditor::Job::Online));
    mJob->addItem(localized("Local Backup"), int(ScheduleJobEditor::Job::Local));
    mJob->addItem(localized("NetworkAndExternal Drive Backup"), int(ScheduleJobEditor::Job::NetworkDrive));
    // The network-drive entry is hidden through the pop-up's list: made with the box, not at the
    // first time the entry's place is decided.
    mJob->view();
    mSecondJob = new QComboBox(this);
    mSecondJob->setObjectName(QStringLiteral("secondJobPopup"));
    mSecondJob->addItem(localized("Online Backup"), int(ScheduleJobEditor::Job::Online));
    mSecondJob->hide();
    auto *jobs = new QHBoxLayout;
    jobs->addWidget(mJob);
    jobs->addWidget(mSecondJob);
    mJobLabel = new QLabel(localized("Job:"), this);
    mJobLabel->setObjectName(QStringLiteral("mBackupTypeLabel"));
    form->addRow(mJobLabel, jobs);
    mTime = new QTimeEdit(this);
    mTime->setDisplayFormat(ZPUtilityWindows::shownTimeFormat());
    mTimeLabel = new QLabel(localized("Backup Start Time"), this);
    mTimeLabel->setObjectName(QStringLiteral("startTimeLabel"));
    auto *time = new QHBoxLayout;
    time->addWidget(mTime);
    time->addWidget(lockIcon("nxttrftime", "timeLock"));
    time->addStretch(1);
    form->addRow(mTimeLabel, time);
    auto *days = new QHBoxLayout;
    mDaily = new QCheckBox(localized("Daily schedule"), this);
    mDaily->setObjectName(QStringLiteral("dailyScheduleJobButton"));
    days->addWidget(mDaily);
    for (int day = 0; day < 7; ++day) {
        auto *box = new QCheckBox(localized(kDayNames[day]), this);
        mDays << box;
        days->addWidget(box);
    }
    days->addWidget(lockIcon("freq", "frequencyLock"));
    form->addRow(localized("Days:"), days);
    mImmediate = new QCheckBox(localized("Start immediately"), this);
    form->addRow(QString(), mImmediate);
    mEmail = new QCheckBox(localized("Send e-mail notification to"), this);
    mEmails = new QLineEdit(this);
    auto *email = new QHBoxLayout;
    email->addWidget(mEmail);
    email->addWidget(mEmails, 1);
    email->addWidget(lockIcon("email", "emailLock"));
    form->addRow(QString(), email);
    mNotifyMe = new QButtonGroup(this);
    auto *notify = new QHBoxLayout;
    auto *every = new QRadioButton(localized("Every backup"), this);
    auto *failures = new QRadioButton(localized("Failed backups only"), this);
    every->setChecked(true);
    mNotifyMe->addButton(every, 0);
    mNotifyMe->addButton(failures, 1);
    mNotifyHelp = new QToolButton(this);
    mNotifyHelp->setText(QStringLiteral("?"));
    notify->addWidget(every);
    notify->addWidget(failures);
    notify->addWidget(mNotifyHelp);
    notify->addStretch(1);
    form->addRow(localized("Notify me:"), notify);
    mCutOff = new QCheckBox(localized("Stop the scheduled backup at"), this);
    mCutOffTime = new QTimeEdit(this);
    mCutOffTime->setDisplayFormat(ZPUtilityWindows::shownTimeFormat());
    mCutOffTime->setTime(QTime(5, 0));
    mCutOffTime->setEnabled(false);
    auto *cutOff = new QHBoxLayout;
    cutOff->addWidget(mCutOff);
    cutOff->addWidget(mCutOffTime);
    cutOff->addWidget(lockIcon("cutoff", "cutoffLock"));
    cutOff->addStretch(1);
    form->addRow(QString(), cutOff);
    mDesktop = new QCheckBox(localized("Show desktop notifications"), this);
    mDesktop->setChecked(true);
    auto *desktop = new QHBoxLayout;
    desktop->addWidget(mDesktop);
    desktop->addWidget(lockIcon("desknoti", "notifyLock"));
    desktop->addStretch(1);
    form->addRow(QString(), desktop);
    mMissed = new QCheckBox(localized("Start the missed scheduled backup when computer is turned on"), this);
    mMissed->setChecked(true);
    auto *missed = new QHBoxLayout;
    missed->addWidget(mMissed);
    missed->addWidget(lockIcon("misssch", "missSchLock"));
    missed->addStretch(1);
    form->addRow(QString(), missed);
    layout->addWidget(mMainBox);
    layout->addStretch(1);
    auto *bottom = new QHBoxLayout;
    mManage = new QLabel(this);
    mManage->setObjectName(QStringLiteral("manageScheduledJobs"));
    connect(mManage, &QLabel::linkActivated, this, [this] { viewManageScheduleJobs(); });
    bottom->addWidget(mManage);
    bottom->addStretch(1);
    mSave = new QPushButton(localized("Save Changes"), this);
    mSave->setObjectName(QStringLiteral("saveSchedule"));
    bottom->addWidget(mSave);
    layout->addLayout(bottom);

    connect(mJob, &QComboBox::activated, this, [this] { backupSetSelection(); });
    connect(mSave, &QPushButton::clicked, this, [this] { saveSchedule(); });
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::clicked, this, [this] { mIsDirtyWindow = true; });
    connect(mTime, &QTimeEdit::userTimeChanged, this, [this] { mIsDirtyWindow = true; });
    // A new start time for the running daily or weekday job restarts it only at that time.
    connect(mTime, &QTimeEdit::editingFinished, this, [this] {
        if (mTime->time() != mShownTime)
            confirmRunningJobChange({QuarvelScheduleItem::Daily, QuarvelScheduleItem::SelectedDays});
        mShownTime = mTime->time();
    });
    connect(mDesktop, &QCheckBox::clicked, this, [this] { mNotifyMeChanged = true; });
    connect(mMissed, &QCheckBox::clicked, this, [this] { mStartMissedJobChanged = true; });
    connect(mNotifyMe, &QButtonGroup::idClicked, this, [this] { mIsDirtyWindow = true; });
    connect(mImmediate, &QCheckBox::clicked, this, [this](bool on) { immediatelyRunSchedule(on); });
    connect(mCutOff, &QCheckBox::clicked, this, [this](bool on) { enableCutoffTime(on); });
    connect(mCutOffTime, &QTimeEdit::userTimeChanged, this, [this] {
        if (mCutOff->isChecked())
            mIsDirtyWindow = true;
    });
    connect(mEmail, &QCheckBox::clicked, this, [this](bool on) {
        mEmails->setEnabled(on);
        for (QAbstractButton *button : mNotifyMe->buttons())
            button->setEnabled(on);
        mNotifyHelp->setEnabled(on);
        if (on)
            mEmails->setFocus();
        setNotifyMeToolTip();
    });
    // The days are the job's recurring schedule; a run now waits beside it, so a day leaves the
    // start-immediately box alone and gives the job a time of its own again.
    for (QCheckBox *day : std::as_const(mDays))
        connect(day, &QCheckBox::clicked, this, [this](bool) {
            if (!confirmRunningJobChange({QuarvelScheduleItem::Daily, QuarvelScheduleItem::SelectedDays}))
                return;
            setDailyJobTitle(checkedDays());
            enableTime(!timeIsTheRunNow());
        });
    connect(mDaily, &QCheckBox::clicked, this, [this](bool on) { setDailyJob(on); });
    // Typing an address is a change once it differs from the text the editing began with; the
    // next-event lines start their 5 s again meanwhile.
    mEmails->installEventFilter(this);
    connect(mEmails, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (mDisplayTimer.isActive())
            mDisplayTimer.start();
        if (text != mUserEmailStr)
            mIsDirtyWindow = true;
    });
    mDisplayTimer.setInterval(5000);
    connect(&mDisplayTimer, &QTimer::timeout, this, [this] { displayNextSchedule(); });
    setNotifyMeTitleToolTip();
    copyPreferencesForMonitor();
    changeFontColor();
    setupButtons();
}

void SchedulerController::setNotifyMeTitleToolTip()
{
    QAbstractButton *failures = mNotifyMe->button(1);
    if (failures->text() == QStringLiteral("Benachrichtigung bei Feh..."))
        failures->setToolTip(QStringLiteral("Benachrichtigung bei Fehlschlagen"));
}

void SchedulerController::copyPreferencesForMonitor()
{
    const QString source = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationPreferenceFile")));
    const QString target = StandardPath::standardize(ZPLocalizedString(QStringLiteral("MonitorPreferenceFile")));
    // A link in place of either file is left alone: the copy is of the user's own file only.
    if (source.isEmpty() || target.isEmpty() || SafeFile::isSymbolicLink(source) || QFileInfo::exists(target) ||
        SafeFile::isSymbolicLink(target))
        return;
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    QFile in;
    if (in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        SafeFile::create(target, in.readAll());
    else
        ::close(fd);
}

void SchedulerController::resetUI()
{
    QList<QWidget *> controls{mTime, mImmediate, mDaily, mCutOff, mCutOffTime, mEmail, mNotifyHelp, mDesktop, mMissed};
    for (QCheckBox *day : std::as_const(mDays))
        controls << day;
    for (QAbstractButton *button : mNotifyMe->buttons())
        controls << button;
    for (QWidget *control : std::as_const(controls)) {
        control->setEnabled(true);
        control->setToolTip(QString());
    }
    mTimeLabel->setStyleSheet(QString());
    for (QLabel *icon : std::as_const(mLockIcons))
        icon->hide();
    setNotifyMeTitleToolTip();
}

void SchedulerController::onLoginSuccessForUser(const QString &)
{
    loadJob();
    startSchduleJobDisplayTimer();
    const QString changed = ZPLocalizedString(QStringLiteral("updateSchedularUI"));
    if (mOptions.notifications && !mOptions.notifications->isObserving(changed))
        mOptions.notifications->addObserver(changed, [this](const QString &, const QVariantMap &) { loadJob(); });
}

void SchedulerController::startSchduleJobDisplayTimer()
{
    if (!mDisplayTimer.isActive())
        mDisplayTimer.start();
}

void SchedulerController::stopSchduleJobDisplayTimer()
{
    mDisplayTimer.stop();
}

QDateTime SchedulerController::now() const
{
    return mOptions.clock();
}

ScheduleJobEditor::Job SchedulerController::job() const
{
    return mIsRestoreTab ? ScheduleJobEditor::Job::Restore
                         : static_cast<ScheduleJobEditor::Job>(mJob->currentData().toInt());
}

QList<QuarvelScheduleItem> SchedulerController::allSchedules() const
{
    return QuarvelScheduleFile(mOptions.schedulePath()).read().value_or(QuarvelScheduleFile::Items());
}

void SchedulerController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    viewWillAppear();
    if (!mIsDirtyWindow)
        loadJob();
    mGuide->displaySchedulerGuide(true, mIsRestoreTab);
}

ScheduleJobEditor SchedulerController::editor() const
{
    return ScheduleJobEditor(QuarvelScheduleFile(mOptions.schedulePath()), mOptions.account());
}

void SchedulerController::backToLocalBackupTab()
{
    hideBackButton();
    if (QVTabViewController *tabs = mHost.tabView())
        tabs->displayBackupView();
}

void SchedulerController::selectJob(ScheduleJobEditor::Job job)
{
    mIsRestoreTab = false;
    mJob->setCurrentIndex(mJob->findData(int(job)));
    loadJob();
}

bool SchedulerController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mEmails && event->type() == QEvent::FocusIn)
        mUserEmailStr = mEmails->text();
    return QWidget::eventFilter(watched, event);
}

void SchedulerController::uncheckDays()
{
    for (QCheckBox *box : std::as_const(mDays))
        box->setChecked(false);
    setDailyJobTitle(0);
}

int SchedulerController::checkedDays() const
{
    return int(std::count_if(mDays.cbegin(), mDays.cend(), [](const QCheckBox *day) { return day->isChecked(); }));
}

void SchedulerController::setDailyJobTitle(int checked)
{
    if (checked < 0 || checked > 7)
        return;
    mDaily->setChecked(checked > 0);
    mDaily->setText(checked > 0 && checked < 7 ? localized("Week-Day(s)") : localized("Daily schedule"));
}

void SchedulerController::setDailyJob(bool on)
{
    // Every day on, or every day off (the save then deletes a job without a run now); a running
    // job of this kind is stopped only on the user's word.
    const bool agreed =
        on ? confirmRunningJobChange({QuarvelScheduleItem::Daily, QuarvelScheduleItem::SelectedDays})
           : confirmRunningJobChange({QuarvelScheduleItem::Daily, QuarvelScheduleItem::SelectedDays},
                                     localized("Scheduled job is in progress. Would you like to stop it and delete the job?"));
    if (!agreed)
        return;
    for (QCheckBox *day : std::as_const(mDays))
        day->setChecked(on);
    setDailyJobTitle(on ? 7 : 0);
    enableTime(!timeIsTheRunNow());
    mIsDirtyWindow = true;
}

std::optional<QVariantMap> SchedulerController::olderRsyncPreferences(const ScheduleJobEditor::Account &account) const
{
    if (account.vornUser || job() == ScheduleJobEditor::Job::Restore)
        return std::nullopt;
    return ZPUtility::GetUserDefaultsForRsyncUser(account.accountName);
}

void SchedulerController::writeNotificationDetails()
{
    if (mNotificationsShownFor.isEmpty() || mNotificationsShownFor != mOptions.account().accountName)
        return;
    // Nobody is there to be told of a bad address while the window closes: it is not written.
    QString addresses = mEmails->text();
    if (mEmail->isChecked() && Files::firstInvalidAddress(addresses))
        return;
    writeNotificationFile();
}

void SchedulerController::loadNotificationSettings(const ScheduleJobEditor::Account &account)
{
    mNotificationsShownFor = account.accountName;
    const bool older = olderRsyncPreferences(account).has_value();
    const std::optional<Files::Notification> shown =
        older ? std::nullopt : Files::read(mOptions.notificationPath(), int(job()));
    std::optional<QuarvelScheduleItem> olderItem;
    if (older) {
        // Only this user's items count: another user's job of the account has settings of its own.
        for (const QuarvelScheduleItem &item :
             ScheduleJobEditor::itemsOfUser(allSchedules(), account.accountPart, account.console))
            if (item.quarvelUserName() == account.accountName) {
                olderItem = item;
                break;
            }
    }
    if (shown) {
        mEmail->setChecked(shown->email);
        mEmails->setText(shown->addresses);
        mNotifyMe->button(shown->notifyMe == 1 ? 1 : 0)->setChecked(true);
        mDesktop->setChecked(shown->desktop);
        mMissed->setChecked(shown->startMissed);
        if (job() == ScheduleJobEditor::Job::Online && mEmails->text().isEmpty() &&
            ZPUtilityBase::isEmailID(account.accountName))
            mEmails->setText(account.accountName);
    } else if (olderItem) {
        // The older account's job carried its own notification settings: they become the online
        // job's at once.
        Files::Notification taken;
        taken.email = olderItem->sendEmailNotification();
        taken.addresses = olderItem->emailids();
        taken.notifyMe = olderItem->notifyOnFailure() ? 1 : 0;
        taken.desktop = olderItem->displayDesktopNotification();
        taken.startMissed = olderItem->shouldStartMissedScheduleBackup();
        mEmail->setChecked(taken.email);
        mEmails->setText(taken.addresses);
        mNotifyMe->button(int(taken.notifyMe))->setChecked(true);
        mDesktop->setChecked(taken.desktop);
        mMissed->setChecked(taken.startMissed);
        Files::writeOnline(mOptions.notificationPath(), taken);
    } else {
        mEmail->setChecked(false);
        mEmails->clear();
        mNotifyMe->button(0)->setChecked(true);
        // The monitor shows the job's notices unless they were saved off: so does the box.
        mDesktop->setChecked(Files::desktopNoticeWanted(PropertyList::readDictionary(mOptions.notificationPath()),
                                                        job() == ScheduleJobEditor::Job::Restore));
        mMissed->setChecked(false);
    }
}

void SchedulerController::loadCutOff()
{
    const ScheduleJobEditor::Account account = mOptions.account();
    std::optional<Files::CutOff> cutOff;
    if (const std::optional<QVariantMap> older = olderRsyncPreferences(account)) {
        // The older preferences are read, never changed: the shown pair is saved into the
        // account's own cut-off file.
        QVariantMap entry = older->value(account.accountName).toMap();
        cutOff = Files::cutOffIn(entry, int(job()), now());
        if (cutOff)
            Files::writeCutOff(mOptions.cutOffPath(), int(job()), *cutOff);
    } else {
        cutOff = Files::readCutOff(mOptions.cutOffPath(), int(job()), now());
    }
    if (!cutOff)
        return;
    mCutOff->setChecked(cutOff->enabled);
    mCutOffTime->setTime(cutOff->time.time());
    mCutOffTime->setEnabled(cutOff->enabled && mCutOff->isEnabled());
}

void SchedulerController::setNotifyMeToolTip()
{
    const QVariantMap entry =
        PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                         ApplicationFile::AppDefaultSettings))
            .value(mOptions.account().accountName)
            .toMap();
    const QVariant failure = entry.value(QStringLiteral("NotifyFaiulreValue"));
    if (!failure.isValid() || !mEmail->isChecked()) {
        mNotifyHelp->setToolTip(QString());
        return;
    }
    mNotifyHelp->setToolTip(
        localized("On selecting this option, %1 will notify your backup as ‘Failure’ if the "
                  "number of files failed for backup is more than  %2% of the total files "
                  "backed up.")
            .arg(ZPUtilityBase::applicationName())
            .arg(failure.toLongLong()));
}

void SchedulerController::enableTime(bool enabled)
{
    if (!enabled) {
        mTime->setEnabled(false);
        return;
    }
    // The administrator's lock on the start time still holds.
    lockSchedulerDetails();
}

ScheduleJobEditor::Form SchedulerController::form() const
{
    ScheduleJobEditor::Form form;
    form.job = job();
    form.startTime = mTime->time();
    for (int day = 0; day < 7; ++day)
        if (mDays.at(day)->isChecked())
            form.days << day;
    form.daily = !form.days.isEmpty();
    form.startImmediately = mImmediate->isChecked();
    form.sendEmail = mEmail->isChecked();
    form.emails = mEmails->text();
    form.notifyMe = mNotifyMe->checkedId() == 1 ? 1 : 0;
    form.desktopNotification = mDesktop->isChecked();
    form.startMissed = mMissed->isChecked();
    return form;
}

void SchedulerController::createDefaultSchedule()
{
    if (!editor().createDefaultSchedule(now())) {
        loadJob();
        return;
    }
    mEmail->setChecked(false);
    mDesktop->setChecked(true);
    mMissed->setChecked(true);
    mCutOff->setChecked(false);
    mCutOffTime->setTime(QTime(5, 0));
    saveNotificationSettings();
    mHost.updateDetailsServer(QStringLiteral("Scheduler"));
    loadJob();
}

bool SchedulerController::saveSchedule()
{
    mSave->setEnabled(false);
    if (!shouldValidEmail()) {
        mSave->setEnabled(true);
        return false;
    }
    saveNotificationSettings();
    if (!editor().updateSchedulerDetails(form(), now())) {
        mSave->setEnabled(true);
        return false;
    }
    mIsDirtyWindow = false;
    mStartImmediateJobButtonChanged = false;
    // The saved-changes box of the tab stands for a second; the button waits with it.
    if (QVTabViewController *tabs = mHost.tabView())
        tabs->setSaveChangesBoxHidden(false);
    QTimer::singleShot(1000, this, [this] { dismissSaveChanges(); });
    mHost.updateDetailsServer(QStringLiteral("Scheduler"));
    const bool registers = mOptions.registersAlerts ? mOptions.registersAlerts() : User::sharedUser()->mIsSubAccount();
    if (registers) {
        const ScheduleJobEditor::Account account = mOptions.account();
        const QList<QuarvelScheduleItem> all =
            QuarvelScheduleFile(mOptions.schedulePath()).read().value_or(QuarvelScheduleFile::Items());
        const QVariantList alerts =
            alertsToRegister(!ScheduleJobEditor::itemsOfUser(all, account.accountPart, account.console).isEmpty());
        if (!alerts.isEmpty())
            UnsentRequestAlert::send(UnsentRequestAlert::savedChange([this, &account, &alerts] {
                                         return mHost.sendData(
                                             {{QStringLiteral("type"), QStringLiteral("RegisterAlerts")},
                                              {QStringLiteral("data"),
                                               QVariantMap{{QStringLiteral("ProfileName"), account.console},
                                                           {QStringLiteral("UserName"), account.accountName},
                                                           {QStringLiteral("Data"), alerts}}}},
                                             0);
                                     }),
                                     mHost.alertPresenter());
    }
    mNotifyMeChanged = mStartMissedJobChanged = false;
    return true;
}

void SchedulerController::viewManageScheduleJobs()
{
    if (mOptions.monitorRunning && mOptions.monitorRunning()) {
        mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("ManageScheduledJobsNotification")), {});
        return;
    }
    // This user's own folder, where the user's monitor takes the request.
    const QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::ApplicationUserFolderPath);
    FileModes::makeFolder(folder, 0700);
    SafeFile::replace(folder + QStringLiteral("/viewManageScheduleJobs"), QByteArrayLiteral("viewManageScheduleJobs"));
    if (mOptions.launchMonitor)
        mOptions.launchMonitor();
}

QVariantList SchedulerController::alertsToRegister(bool hasItems) const
{
    QVariantList alerts;
    const auto add = [&](const char *text, bool raise) {
        alerts << QVariantMap{{QStringLiteral("AlertString"), QString::fromLatin1(text)},
                              {QStringLiteral("AlertOperation"), raise}};
    };
    const bool onlineJob = job() == ScheduleJobEditor::Job::Online;
    if (mNotifyMeChanged && onlineJob)
        add("Show desktop notification option is not selected", !mDesktop->isChecked());
    if (mStartMissedJobChanged && onlineJob)
        add("Start the missed backup when computer is turned on option is not selected", !mMissed->isChecked());
    const QString statusPath = mOptions.lastOperationStatusPath
                                   ? mOptions.lastOperationStatusPath()
                                   : QVAccountFiles::setting(QStringLiteral("lastOperationStatus"));
    if (!QFileInfo::exists(statusPath)) {
        if (!hasItems)
            add("There are no scheduled jobs", true);
        return alerts;
    }
    const QVariant codes = PropertyList::readDictionary(statusPath).value(QStringLiteral("AlertsArray"));
    if (codes.typeId() != QMetaType::QVariantList)
        return alerts;
    bool has203 = false;
    for (const QVariant &code : codes.toList())
        has203 = has203 || code.toInt() == 203;
    if (has203 && hasItems)
        add("There are no scheduled jobs", false);
    else if (!has203 && !hasItems)
        add("There are no scheduled jobs", true);
    return alerts;
}

bool SchedulerController::ask(const QString &question)
{
    return AlertPaneWindowController(mHost.alertPresenter(), localized("Yes"), localized("No"))
               .harmless(QVAlertButton::Alternate)
               .displayMessage(question, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1;
}

bool SchedulerController::shouldValidEmail()
{
    QString field = mEmails->text();
    const std::optional<int> invalid = Files::firstInvalidAddress(field);
    mEmails->setText(field);
    if (!mEmail->isChecked() || !invalid)
        return true;
    AlertPaneWindowController(mHost.alertPresenter(), localized("OK"))
        .displayMessage(localized("Please enter valid email address"), ZPUtilityBase::applicationName(),
                        true);
    return false;
}

void SchedulerController::saveNotificationSettings()
{
    writeNotificationFile();
    Files::writeCutOff(mOptions.cutOffPath(), int(job()),
                       {mCutOff->isChecked(), ScheduleNextRun::dayShowingTimeOfDay(now().toLocalTime().date(),
                                                                                   mCutOffTime->time())});
}

void SchedulerController::writeNotificationFile()
{
    Files::Notification values;
    values.email = mEmail->isChecked();
    values.addresses = mEmails->text();
    values.notifyMe = mNotifyMe->checkedId() == 1 ? 1 : 0;
    values.desktop = mDesktop->isChecked();
    values.startMissed = mMissed->isChecked();
    // A new file starts from the creation values alone; the user's choices shown on screen are
    // written over them at once rather than at the next save.
    const bool created = !QFileInfo::exists(mOptions.notificationPath());
    Files::write(mOptions.notificationPath(), int(job()), values);
    if (created)
        Files::write(mOptions.notificationPath(), int(job()), values);
}

void SchedulerController::enableCutoffTime(bool on)
{
    mIsDirtyWindow = true;
    mCutOffTime->setEnabled(on);
    if (!on)
        return;
    const QTime time = mCutOffTime->time();
    const QString shown = ZPUtilityBase::is24HourTimeFormatEnabled()
                              ? QLocale(QStringLiteral("en_US")).toString(time, QStringLiteral("HH:mm:ss"))
                              : QLocale(QStringLiteral("en_US")).toString(time, QStringLiteral("hh:mm:ss AP"));
    const int answer =
        AlertPaneWindowController(mHost.alertPresenter(), localized("OK"), localized("Cancel"))
            .harmless(QVAlertButton::Alternate)
            .displayMessage(localized("You have set '%1' as the cut-off time for the scheduled backup operation. This "
                                      "may terminate the scheduled job before it completes.\n\n")
                                .arg(shown),
                            ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    if (answer != 1) {
        mCutOff->setChecked(false);
        mCutOffTime->setEnabled(false);
    }
}

void SchedulerController::writeSchedulerState(const QByteArray &value) const
{
    const QString path =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::SchedulerState);
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    SafeFile::replace(path, value);
}

void SchedulerController::immediatelyRunSchedule(bool on)
{
    mIsDirtyWindow = true;
    mStartImmediateJobButtonChanged = true;
    const ScheduleJobEditor::Account account = mOptions.account();
    const QList<QuarvelScheduleItem> all = allSchedules();
    const std::optional<QuarvelScheduleItem> running =
        ScheduleRunQueries::getRunningScheduleOfUser(all, account.accountPart, account.console);
    const bool matches = running && isOfShownJob(*running) && running->modified() == 0;
    // Both questions end with the run stopped at once ("3" in the state file for the engine) and
    // the file changed at once (a clean tab would never save it): the job's recurring item stays
    // as it is; a new run now waits beside it, or the stopped one-off leaves the file.
    const auto interrupt = [&](bool runNow) {
        QuarvelScheduleFile(mOptions.schedulePath()).update([&](QuarvelScheduleFile::Items &items) {
            items.removeIf([&](const QuarvelScheduleItem &item) {
                return item.frequency() == QuarvelScheduleItem::Immediate && item == *running;
            });
            if (runNow)
                ScheduleRunNow::add(items, *running, now());
            return true;
        });
        writeSchedulerState(QByteArrayLiteral("3"));
        stopScheduleOperation(*running);
        loadJob();
        displayNextSchedule();
    };
    if (matches && on) {
        if (!ask(localized("Scheduled job is in progress. Would you like to stop it and start an immediate backup?")))
            return loadJob();
        return interrupt(true);
    }
    if (matches && !on && running->frequency() == QuarvelScheduleItem::Immediate) {
        if (!ask(localized("Scheduled job is in progress. Would you like to stop it and delete the job?")))
            return loadJob();
        return interrupt(false);
    }
    if (const std::optional<QuarvelScheduleItem> first = ScheduleRunQueries::getRunningSchedule(all)) {
        if (on && first->username() == account.accountName + kSeparator + account.console &&
            first->backupType() == int(job())) {
            AlertPaneWindowController(mHost.alertPresenter(), ZPLocalizedString(QStringLiteral("OK")))
                .displayMessage(
                    localized("A scheduled job is already in progress, hence the immediate backup can not be processed."),
                    ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
            return loadJob();
        }
    }
    // The days stay the job's: the save adds the run now beside them. A job with no day is only
    // its run now, due at once; off, with no day either, the save deletes the job.
    if (on && !anyDayChecked())
        mTime->setTime(now().toLocalTime().time());
    enableTime(!timeIsTheRunNow());
}

void SchedulerController::stopScheduleOperation(const QuarvelScheduleItem &item)
{
    if (mOptions.stopScheduledJob)
        UnsentRequestAlert::send({localized("The scheduled job could not be stopped"),
                                  localized("Press Stop on its progress to try again once it runs."),
                                  [this, &item] { return mOptions.stopScheduledJob(item); },
                                  {}},
                                 mHost.alertPresenter());
    if (mOptions.launchMonitor && !(mOptions.monitorRunning && mOptions.monitorRunning()))
        mOptions.launchMonitor();
    mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("ScheduleProgress")),
                            {{QStringLiteral("State"), QStringLiteral("stop")}});
}

void SchedulerController::displayNextSchedule()
{
    const ScheduleJobEditor::Account account = mOptions.account();
    if (account.accountName.isEmpty())
        return;
    SchedulerNextEvent::Input in;
    in.items = allSchedules();
    in.accountPart = account.accountPart;
    in.accountName = account.accountName;
    in.console = account.console;
    QFile status(StandardPath::standardize(ZPLocalizedString(QStringLiteral("SchedulerStatusFilePath"))));
    if (status.open(QIODevice::ReadOnly))
        in.statusFile = QString::fromUtf8(status.read(16)).trimmed();
    in.selectedKind = int(job());
    in.userTouchedImmediate = mStartImmediateJobButtonChanged;
    if (mOptions.viewRuns) {
        const Options::ViewRuns runs = mOptions.viewRuns();
        in.onlineRunning = runs.onlineRunning;
        in.onlineUnattended = runs.onlineUnattended;
        in.localRunning = runs.localRunning;
        in.localUnattended = runs.localUnattended;
        in.restoreUnattended = runs.restoreUnattended;
    }
    in.unlimitedPlan = mHost.planType() == QLatin1String("Unlimited");
    in.vornUser = account.vornUser;
    const SchedulerNextEvent::Outcome out = SchedulerNextEvent::compute(in);

    if (QVTabViewController *tab = mHost.tabView()) {
        if (out.heading)
            tab->setSchedulerMiniHeadingString(*out.heading, out.headingUser);
        if (out.nextScheduleText)
            tab->setNextScheduleString(*out.nextScheduleText);
        if (out.headerButtons)
            tab->displayTabHeaderButtons(*out.headerButtons);
    }
    if (out.startImmediately) {
        mImmediate->setChecked(*out.startImmediately);
        if (timeIsTheRunNow())
            mTime->setEnabled(false);
    }
    if (out.enableTime && !timeIsTheRunNow())
        enableTime(true);
    // A redraw reads the file again; edits the user has not saved are left alone.
    if (out.redraw && !mIsDirtyWindow)
        loadJob();
    if ((out.destinationButtonEnabled || out.volumesPopUpEnabled) && mOptions.destinationControls)
        mOptions.destinationControls(out.destinationButtonEnabled, out.volumesPopUpEnabled);
}

void SchedulerController::setNetworkDriveScheduleDuringOverInstallation()
{
    if (mOptions.account().accountName.isEmpty())
        return;
    const ScheduleJobEditor::Account account = mOptions.account();
    for (const QuarvelScheduleItem &item : ScheduleJobEditor::itemsOfUser(allSchedules(), account.accountPart, account.console))
        if (item.scheduleType() == 0 && item.backupType() == int(ScheduleJobEditor::Job::NetworkDrive))
            return;
    ScheduleNotificationFiles::copyOnlineToNetworkDrive(mOptions.notificationPath(), mOptions.cutOffPath());
    editor().addNetworkDriveSchedules();
    if (job() == ScheduleJobEditor::Job::NetworkDrive && !mIsDirtyWindow)
        loadJob();
}

bool SchedulerController::confirmRunningJobChange(const QList<qint32> &frequencies, const QString &question)
{
    const ScheduleJobEditor::Account account = mOptions.account();
    const std::optional<QuarvelScheduleItem> running =
        ScheduleRunQueries::getRunningScheduleOfUser(allSchedules(), account.accountPart, account.console);
    const bool ofThisJob = running && isOfShownJob(*running) && running->modified() == 0 &&
                           frequencies.contains(running->frequency());
    if (!ofThisJob)
        return true;
    if (!ask(!question.isEmpty()
                 ? question
                 : localized("Scheduled job is in progress. Modifying the Scheduler parameters will interrupt the job "
                             "and it will restart only at the modified time.\n\nWould you like to proceed?"))) {
        loadJob();
        return false;
    }
    // The job stops now; its new days or time reach the schedule file with the save.
    writeSchedulerState(QByteArrayLiteral("3"));
    stopScheduleOperation(*running);
    return true;
}

void SchedulerController::dismissSaveChanges()
{
    mSave->setEnabled(true);
    if (QVTabViewController *tabs = mHost.tabView())
        tabs->setSaveChangesBoxHidden(true);
}

void SchedulerController::loadBackupType()
{
    const bool ownPopup = mOptions.account().vornUser && !ZPUtility::isPrivateCloud();
    mJob->setVisible(ownPopup);
    mSecondJob->setVisible(!ownPopup);
    mJobLabel->show();
    setNotifyMeToolTip();
}

void SchedulerController::hideBackupTypePopUp()
{
    mJob->hide();
    mSecondJob->hide();
    mJobLabel->hide();
}

void SchedulerController::backupSetSelection()
{
    const int chosen = mJob->currentIndex();
    if (mIsDirtyWindow) {
        // The question is about the job shown before the choice: it is saved as it stands.
        if (ask(localized("Do you want to save the changes?"))) {
            const QSignalBlocker quiet(mJob);
            mJob->setCurrentIndex(mJob->findData(int(mShownJob)));
            saveSchedule();
            mJob->setCurrentIndex(chosen);
        } else {
            mStartImmediateJobButtonChanged = false;
        }
        mIsDirtyWindow = false;
    }
    mIsRestoreTab = false;
    if (mHost.planType() == QLatin1String("MobileOnly") && job() == ScheduleJobEditor::Job::Online) {
        if (AlertPaneWindowController(mHost.alertPresenter(), localized("Upgrade"), localized("Close"))
                .harmless(QVAlertButton::Alternate)
                .displayMessage(localized("Your current plan allows data backup only from mobiles. Upgrade your "
                                          "account to backup unlimited computers and devices."),
                                ZPLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1)
            mHost.upgrade();
        selectJob(ScheduleJobEditor::Job::Local);
        return;
    }
    loadJob();
    if (QVTabViewController *tabs = mHost.tabView())
        tabs->mSearchField->setPlaceholderText(localized("Search your account"));
}
