#include "scheduler/SchedulerViewController.h"

#include "scheduler/SchedulerGuide.h"
#include "views/QVTabViewController.h"

#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "onlinebackup/OnlineBackupHost.h"
#include "platform/ZPLocalizedString.h"
#include "signin/QVAccountFiles.h"
#include "utility/ZPUtilityBase.h"
#include "views/AlertPaneWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool validEmails(const QString &text)
{
    static const QRegularExpression address(QStringLiteral("^[^@\\s,;]+@[^@\\s,;]+\\.[^@\\s,;]+$"));
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString &part : parts)
        if (!address.match(part.trimmed()).hasMatch())
            return false;
    return true;
}

} // namespace

SchedulerViewController::SchedulerViewController(OnlineBackupHost &host, Options options, QWidget *parent)
    : QWidget(parent), mHost(host), mOptions(std::move(options))
{
    setObjectName(QStringLiteral("SchedulerViewController"));
    mGuide = new SchedulerGuide(this);
    if (!mOptions.schedulePath)
        mOptions.schedulePath = [] { return QuarvelScheduleFile::pathForCurrentUser(); };
    if (!mOptions.account)
        mOptions.account = [this] {
            User *user = User::sharedUser();
            ScheduleJobEditor::Account account;
            account.accountName = mHost.accountName();
            account.accountPart = mHost.accountName();
            account.console = ZPUtilityBase::currentConsoleUserName();
            account.scrambledPassword = user->EncodedPwd();
            account.serverAddress = user->serverIP();
            account.webServerAddress = user->WebServerAddress();
            account.vornUser = mHost.isVornUser();
            return account;
        };

    auto *layout = new QVBoxLayout(this);
    mBack = new QPushButton(localized("Back"), this);
    mBack->setObjectName(QStringLiteral("mBackToLocalBackupButton"));
    mBack->hide();
    connect(mBack, &QPushButton::clicked, this, [this] { backToLocalBackupTab(); });
    layout->addWidget(mBack, 0, Qt::AlignLeft);
    auto *form = new QFormLayout;
    mJob = new QComboBox(this);
    mJob->addItem(localized("Online Backup"), int(ScheduleJobEditor::Job::Online));
    mJob->addItem(localized("Local Backup"), int(ScheduleJobEditor::Job::Local));
    mJob->addItem(localized("Network Drive Backup"), int(ScheduleJobEditor::Job::NetworkDrive));
    form->addRow(localized("Job:"), mJob);
    mTime = new QTimeEdit(this);
    mTime->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(localized("Start time:"), mTime);
    auto *days = new QHBoxLayout;
    for (int day = 0; day < 7; ++day) {
        auto *box = new QCheckBox(localized(kDayNames[day]), this);
        mDays << box;
        days->addWidget(box);
    }
    form->addRow(localized("Days:"), days);
    mImmediate = new QCheckBox(localized("Start immediately"), this);
    form->addRow(QString(), mImmediate);
    mEmail = new QCheckBox(localized("Send e-mail notification to"), this);
    mEmails = new QLineEdit(this);
    auto *email = new QHBoxLayout;
    email->addWidget(mEmail);
    email->addWidget(mEmails, 1);
    form->addRow(QString(), email);
    mDesktop = new QCheckBox(localized("Show desktop notifications"), this);
    mDesktop->setChecked(true);
    form->addRow(QString(), mDesktop);
    mMissed = new QCheckBox(localized("Start missed scheduled backups"), this);
    mMissed->setChecked(true);
    form->addRow(QString(), mMissed);
    layout->addLayout(form);
    layout->addStretch(1);
    auto *bottom = new QHBoxLayout;
    auto *manage = new QLabel(QStringLiteral("<a href=\"manage\">%1</a>").arg(localized("Manage scheduled jobs")), this);
    manage->setObjectName(QStringLiteral("manageScheduledJobs"));
    connect(manage, &QLabel::linkActivated, this, [this] { viewManageScheduleJobs(); });
    bottom->addWidget(manage);
    bottom->addStretch(1);
    mSave = new QPushButton(localized("Save"), this);
    mSave->setObjectName(QStringLiteral("saveSchedule"));
    bottom->addWidget(mSave);
    layout->addLayout(bottom);

    connect(mJob, &QComboBox::activated, this, [this] { loadJob(); });
    connect(mSave, &QPushButton::clicked, this, [this] { saveSchedule(); });
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::clicked, this, [this] { mIsDirtyWindow = true; });
    connect(mTime, &QTimeEdit::userTimeChanged, this, [this] { mIsDirtyWindow = true; });
    connect(mDesktop, &QCheckBox::clicked, this, [this] { mNotifyMeChanged = true; });
    connect(mMissed, &QCheckBox::clicked, this, [this] { mStartMissedJobChanged = true; });
}

void SchedulerViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!mIsDirtyWindow)
        loadJob();
    mGuide->displaySchedulerGuide(true);
}

ScheduleJobEditor SchedulerViewController::editor() const
{
    return ScheduleJobEditor(QuarvelScheduleFile(mOptions.schedulePath()), mOptions.account());
}

void SchedulerViewController::showBackupButton()
{
    mBack->show();
    loadJob();
}

void SchedulerViewController::hideBackButton()
{
    mBack->hide();
    selectJob(ScheduleJobEditor::Job::Online);
}

void SchedulerViewController::backToLocalBackupTab()
{
    hideBackButton();
    if (QVTabViewController *tabs = mHost.tabView())
        tabs->displayBackupView();
}

void SchedulerViewController::selectJob(ScheduleJobEditor::Job job)
{
    mJob->setCurrentIndex(mJob->findData(int(job)));
    loadJob();
}

void SchedulerViewController::loadJob()
{
    const ScheduleJobEditor::Account account = mOptions.account();
    if (account.accountName.isEmpty())
        return;
    const auto job = static_cast<ScheduleJobEditor::Job>(mJob->currentData().toInt());
    const QList<QuarvelScheduleItem> all =
        QuarvelScheduleFile(mOptions.schedulePath()).read().value_or(QuarvelScheduleFile::Items());
    std::optional<QuarvelScheduleItem> found;
    for (const QuarvelScheduleItem &item : ScheduleJobEditor::itemsOfUser(all, account.accountPart, account.console))
        if (!account.vornUser || item.backupType() == int(job)) {
            found = item;
            break;
        }
    for (QCheckBox *box : std::as_const(mDays))
        box->setChecked(false);
    mImmediate->setChecked(false);
    if (found) {
        mTime->setTime(found->scheduleTime().time());
        for (qint32 day : found->selectedDaysForSchedule())
            if (day >= 0 && day < 7)
                mDays.at(day)->setChecked(true);
        mImmediate->setChecked(found->isBackupNow());
        mEmail->setChecked(found->sendEmailNotification());
        mEmails->setText(found->emailids());
        mDesktop->setChecked(found->displayDesktopNotification());
        mMissed->setChecked(found->shouldStartMissedScheduleBackup());
    } else {
        mTime->setTime(ScheduleJobEditor::recommendedCalendarDateForSchedule(QDateTime::currentDateTime()).time());
        mEmail->setChecked(false);
        mEmails->clear();
    }
    lockSchedulerDetails();
    mIsDirtyWindow = false;
}

void SchedulerViewController::lockSchedulerDetails()
{
    const auto job = static_cast<ScheduleJobEditor::Job>(mJob->currentData().toInt());
    const QString suffix = job == ScheduleJobEditor::Job::Online  ? QStringLiteral("DB")
                           : job == ScheduleJobEditor::Job::Local ? QStringLiteral("LB")
                                                                  : QString();
    const QVariantMap locks = suffix.isEmpty()
                                  ? QVariantMap()
                                  : PropertyList::readDictionary(QVSupportFileManager::idFileManager()->pathForApplicationFile(119));
    const auto apply = [&](const char *key, const QList<QWidget *> &controls) {
        const bool locked = PlistValue::boolValue(locks.value(QLatin1String(key) + suffix));
        for (QWidget *control : controls) {
            control->setEnabled(!locked);
            control->setToolTip(locked ? localized("This option has been locked by Administrator. Contact your "
                                                   "Administrator to unlock it.")
                                       : QString());
        }
    };
    QList<QWidget *> frequency{mImmediate};
    for (QCheckBox *day : std::as_const(mDays))
        frequency << day;
    apply("nxttrftime", {mTime});
    apply("freq", frequency);
    apply("email", {mEmail, mEmails});
    apply("desknoti", {mDesktop});
    apply("misssch", {mMissed});
}

ScheduleJobEditor::Form SchedulerViewController::form() const
{
    ScheduleJobEditor::Form form;
    form.job = static_cast<ScheduleJobEditor::Job>(mJob->currentData().toInt());
    form.startTime = QDateTime(QDate::currentDate(), mTime->time());
    for (int day = 0; day < 7; ++day)
        if (mDays.at(day)->isChecked())
            form.days << day;
    form.daily = !form.days.isEmpty();
    form.startImmediately = mImmediate->isChecked();
    form.sendEmail = mEmail->isChecked();
    form.emails = mEmails->text().trimmed();
    form.desktopNotification = mDesktop->isChecked();
    form.startMissed = mMissed->isChecked();
    return form;
}

bool SchedulerViewController::saveSchedule()
{
    const ScheduleJobEditor::Form f = form();
    if (f.sendEmail && !validEmails(f.emails)) {
        AlertPaneWindowController(mHost.alertPresenter(), localized("OK"))
            .displayMessage(localized("Please enter a valid email address."),
                            ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
        return false;
    }
    if (!editor().updateSchedulerDetails(f))
        return false;
    mIsDirtyWindow = false;
    mHost.updateDetailsServer(QStringLiteral("Scheduler"));
    const bool registers = mOptions.registersAlerts ? mOptions.registersAlerts() : User::sharedUser()->mIsSubAccount();
    if (registers) {
        const ScheduleJobEditor::Account account = mOptions.account();
        const QList<QuarvelScheduleItem> all =
            QuarvelScheduleFile(mOptions.schedulePath()).read().value_or(QuarvelScheduleFile::Items());
        const QVariantList alerts =
            alertsToRegister(!ScheduleJobEditor::itemsOfUser(all, account.accountPart, account.console).isEmpty());
        if (!alerts.isEmpty())
            mHost.sendData({{QStringLiteral("type"), QStringLiteral("RegisterAlerts")},
                            {QStringLiteral("data"), QVariantMap{{QStringLiteral("ProfileName"), account.console},
                                                                 {QStringLiteral("UserName"), account.accountName},
                                                                 {QStringLiteral("Data"), alerts}}}},
                           0);
    }
    mNotifyMeChanged = mStartMissedJobChanged = false;
    return true;
}

void SchedulerViewController::viewManageScheduleJobs()
{
    if (mOptions.monitorRunning && mOptions.monitorRunning()) {
        mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("ManageScheduledJobsNotification")), {});
        return;
    }
    const QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(QVAccountFiles::ApplicationRootFolderPath);
    QDir().mkpath(folder);
    SafeFile::replace(folder + QStringLiteral("/viewManageScheduleJobs"), QByteArrayLiteral("viewManageScheduleJobs"));
    if (mOptions.launchMonitor)
        mOptions.launchMonitor();
}

QVariantList SchedulerViewController::alertsToRegister(bool hasItems) const
{
    QVariantList alerts;
    const auto add = [&](const char *text, bool raise) {
        alerts << QVariantMap{{QStringLiteral("AlertString"), QString::fromLatin1(text)},
                              {QStringLiteral("AlertOperation"), raise}};
    };
    const bool onlineJob = mJob->currentData().toInt() == int(ScheduleJobEditor::Job::Online);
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
