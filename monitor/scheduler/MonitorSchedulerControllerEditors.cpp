// The scheduler controller's side of the detail panel and the edit sheet: jobs made from the
// panel, applied to a job, replaced while running, and the older run-now.
#include "monitor/scheduler/MonitorSchedulerController.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/MonitorScheduleDates.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"

#include <QFile>
#include <QProcess>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral(": ");

QString beforeSeparator(const QString &text)
{
    const qsizetype cut = text.indexOf(kSeparator);
    return cut >= 0 ? text.left(cut) : text;
}

void trace(const QString &text)
{
    ZPLogger::logMonitorTrace(text);
}

} // namespace

QString MonitorSchedulerController::signedInAccount() const
{
    const QVariantMap details = signInDetails();
    return details
        .value(User::sharedUser()->isVornUser() ? QStringLiteral("Username") : QStringLiteral("QuarvelUsername"))
        .toString();
}

qint32 MonitorSchedulerController::panelFrequency(const SchedulePanelValues &values)
{
    if (values.immediate)
        return Item::Immediate;
    return values.days.size() == 7 ? Item::Daily : Item::SelectedDays;
}

bool MonitorSchedulerController::createNewScheduleFromUI(const SchedulePanelValues &values)
{
    const QVariantMap details = signInDetails();
    const auto text = [&](const char *name) { return details.value(QLatin1String(name)).toString(); };
    const QString console = consoleUser();
    const QString own = text("Username") + kSeparator + console;
    for (const Item &item : quarvelSchedulerDetailsForAllUsers()) {
        if (item.username() == own) {
            trace(QStringLiteral("No new job: the account already has one on this profile"));
            return false;
        }
    }
    Item item;
    item.setScheduleType(0);
    item.setBackupType(0);
    item.setDisplayDesktopNotification(values.desktopNotification);
    item.setQuarvelUserName(text("QuarvelUsername"));
    const QString vornDetails =
        StandardPath::standardize(StringFormat::format(ZPLocalizedString(QStringLiteral("VornUserDetails")),
                                                       {text("Username")}));
    const QString accountText = QFile::exists(vornDetails) ? text("QuarvelUsername") : text("ZephaneUserName");
    item.setUsername(accountText + kSeparator + console);
    item.setProfileName(console);
    item.setPassword(text("EPassword"));
    item.setUserAtServer(text("UserAtServer"));
    item.setServerName(text("serverName"));
    item.setNotifyMe(values.notifyMe);
    item.setProcessReferenceFile(
        StringFormat::format(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath),
                             {beforeSeparator(item.username())}));
    item.setSSL(QStringLiteral("YES"));
    item.setScheduleTime(values.time);
    item.setSendEmailNotification(values.email);
    item.setEmailids(values.addresses);
    item.setShouldStartMissedScheduleBackup(values.startMissed);
    item.setSelectedDaysForSchedule(values.days);
    if (values.daily)
        item.setFrequency(values.days.size() == 7 ? Item::Daily : Item::SelectedDays);
    else if (values.immediate)
        item.setFrequency(Item::Immediate);
    else
        item.setFrequency(Item::Daily);
    item.setQuotaServerName(text("quotaServername"));
    item.setScheduleTime(MonitorScheduleDates::nextTransferDate(item, now()));
    return quarveladdSchedulerDetails(item);
}

QuarvelScheduleItem
MonitorSchedulerController::createNewScheduleFromUIBeforeDeleteWithSelectedSchdule(const Item &from) const
{
    Item item;
    item.setScheduleType(from.scheduleType());
    item.setQuarvelUserName(from.quarvelUserName());
    item.setUsername(from.username());
    item.setProfileName(from.profileName());
    item.setPassword(from.password());
    item.setUserAtServer(from.userAtServer());
    item.setServerName(from.serverName());
    item.setNotifyMe(from.notifyMe());
    item.setBackupType(from.backupType());
    item.setSendEmailNotification(from.sendEmailNotification());
    item.setEmailids(from.emailids());
    item.setNotifyOnFailure(from.notifyOnFailure());
    item.setShouldStartMissedScheduleBackup(from.shouldStartMissedScheduleBackup());
    item.setSelectedDaysForSchedule(from.selectedDaysForSchedule());
    item.setFrequency(from.frequency());
    item.setQuotaServerName(from.quotaServername());
    // The desktop-notification box of the panel is this flag, both ways.
    item.setDisplayDesktopNotification(from.displayDesktopNotification());
    item.setProcessReferenceFile(
        StringFormat::format(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath),
                             {beforeSeparator(from.username())}));
    item.setSSL(QStringLiteral("YES"));
    item.setScheduleTime(from.scheduleTime());
    item.setScheduleTime(MonitorScheduleDates::nextTransferDate(item, now()));
    return item;
}

bool MonitorSchedulerController::updateSchedulerDetails(const std::optional<Item> &selected,
                                                        const SchedulePanelValues &values)
{
    Item target;
    if (selected) {
        target = *selected;
    } else {
        target.setUsername(signInDetails().value(QStringLiteral("Username")).toString() + kSeparator + consoleUser());
        target.setProfileName(consoleUser());
    }
    bool createInstead = false;
    const QDateTime clock = now();
    change([&](Items &items) {
        const qsizetype before = items.size();
        Items own;
        for (qsizetype i = 0; i < items.size();) {
            if (items.at(i).username() == target.username())
                own.append(items.takeAt(i));
            else
                ++i;
        }
        if (own.isEmpty() && (values.daily || values.immediate)) {
            createInstead = true; // nothing is written

            return false;
        }
        qsizetype candidate = -1;
        if (selected) {
            for (qsizetype i = 0; i < own.size() && candidate < 0; ++i) {
                const Item &item = own.at(i);
                if (item.scheduleType() != target.scheduleType())
                    continue;
                if (target.scheduleType() == 0 && item.backupType() != target.backupType())
                    continue;
                candidate = i;
            }
        }
        if (candidate >= 0) {
            Item item = own.takeAt(candidate);
            item.setScheduleType(target.scheduleType());
            if (target.scheduleType() == 0)
                item.setBackupType(target.backupType());
            item.setScheduleTime(values.time);
            item.setSendEmailNotification(values.email);
            item.setEmailids(values.addresses);
            item.setNotifyMe(values.notifyMe);
            item.setDisplayDesktopNotification(values.desktopNotification);
            item.setShouldStartMissedScheduleBackup(values.startMissed);
            item.setSelectedDaysForSchedule(values.days);
            item.setFrequency(panelFrequency(values));
            item.setScheduleTime(MonitorScheduleDates::nextTransferDate(item, clock));
            own.prepend(item);
        }
        if (before <= 1) {
            items.append(own);
        } else {
            for (qsizetype i = 0; i < own.size(); ++i)
                items.insert(i, own.at(i));
        }
        return true;
    });
    if (createInstead)
        return createNewScheduleFromUI(values);
    return true;
}

bool MonitorSchedulerController::removeSchduleJobsForUser(const QString &accountText, qint32 type,
                                                          qint32 backupType)
{
    bool removed = false;
    change([&](Items &items) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item &item = items.at(i);
            if (item.username() != accountText || item.scheduleType() != type)
                continue;
            if (type == 0 && item.backupType() != backupType)
                continue;
            if (type != 0 && type != 1)
                continue;
            items.removeAt(i);
            removed = true;
            break;
        }
        // Saved also when nothing went: the other programs hear of the change either way.
        return true;
    });
    return removed;
}

bool MonitorSchedulerController::replaceRunningJob(const Item &running, const Item &replacement)
{
    const bool done = change([&](Items &items) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item &item = items.at(i);
            if (item.username() != running.username() || item.scheduleType() != running.scheduleType())
                continue;
            if (running.scheduleType() == 0 && item.backupType() != running.backupType())
                continue;
            items.removeAt(i);
            break;
        }
        items.append(replacement);
        return true;
    });
    stopRunningJob();
    return done;
}

bool MonitorSchedulerController::deleteRunningJob(const Item &running)
{
    const bool removed = removeSchduleJobsForUser(running.username(), running.scheduleType(), running.backupType());
    stopRunningJob();
    return removed;
}

void MonitorSchedulerController::stopRunningJob()
{
    // The stop request names the running job's account and type.
    isScheduleBackupInProgress();
    writeSchedulerState(QStringLiteral("3"));
    if (mHost.sendCoreOperation)
        mHost.sendCoreOperation(3);
}

bool MonitorSchedulerController::mayEdit(const Item &item) const
{
    if (item.status() != Item::InProgress)
        return true;
    if (mHost.alerts)
        mHost.alerts->displayWindowWithAlertMsg(tr("You cannot edit a scheduled job which is currently in progress."));
    return false;
}

void MonitorSchedulerController::deleteExistingJobOnEditingOnce(const QString &account)
{
    change([&](Items &items) {
        const qsizetype before = items.size();
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const Item &item) {
                                       return item.quarvelUserName() == account &&
                                              item.frequency() != Item::Immediate;
                                   }),
                    items.end());
        return items.size() != before;
    });
}

void MonitorSchedulerController::launchApplication() const
{
    const auto start = [this](const QString &program) {
        if (program.isEmpty())
            return false;
        return mHost.startDetached ? mHost.startDetached(program, {}) : QProcess::startDetached(program, {});
    };
    if (!start(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ApplicationExecPath)))
        start(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::ApplicationExecName));
}

bool MonitorSchedulerController::scheduleImmeadiateBackup()
{
    if (mHost.showWindow)
        mHost.showWindow();
    const QVariantMap details = signInDetails();
    const QString application = SchedulerFilePaths::applicationName();
    const auto refuse = [&](const char *message) {
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(
                StringFormat::format(ZPLocalizedString(QLatin1String(message)), {application}));
        launchApplication();
        return false;
    };
    if (details.isEmpty())
        return refuse("Login to %@ using the Quarvel application atleast once");
    const auto text = [&](const char *name) { return details.value(QLatin1String(name)).toString(); };
    const QString account = text("QuarvelUsername");
    const QString backupSet = StringFormat::format(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath), {account});
    trace(QStringLiteral("BSP:%1").arg(backupSet));
    if (account.isEmpty() || !QFile::exists(backupSet))
        return refuse("Login to %@ for Mac to configure a backup set");
    const QString console = consoleUser();
    Item item;
    item.setFrequency(Item::Immediate);
    // Due now: the engine looks at a changed list within a second, so "a few seconds" holds.
    item.setScheduleTime(now());
    item.setScheduleType(0);
    item.setStatus(Item::NotStarted);
    item.setDisplayDesktopNotification(true);
    item.setUserAtServer(text("UserAtServer"));
    const QString username = text("Username");
    item.setUsername(username.contains(kSeparator) ? username : username + kSeparator + console);
    item.setProfileName(text("profileName").isEmpty() ? console : text("profileName"));
    item.setServerName(text("serverName"));
    item.setQuarvelUserName(account);
    item.setPassword(text("EPassword"));
    item.setSSL(text("SSL"));
    item.setProcessReferenceFile(backupSet);
    if (!quarveladdSchedulerDetails(item))
        return false;
    if (mHost.showNotice)
        mHost.showNotice(QStringLiteral("Quarvel"),
                         tr("The immediate backup has been scheduled, it will commence in a few seconds"));
    return true;
}

bool MonitorSchedulerController::immidiatelyRunSchedule(const std::optional<Item> &selected, bool on)
{
    if (!selected) {
        if (refusedForMobileOnlyPlan(signInDetails().value(QStringLiteral("Username")).toString(), 0))
            return false;
        return backupNow();
    }
    const Item &item = *selected;
    if (refusedForMobileOnlyPlan(beforeSeparator(item.username()), item.backupType()))
        return false;
    const bool running = item.status() == Item::InProgress;
    const bool untouched = item.modified() == 0;
    // These questions default to "No", which Escape and closing also give: a running job is never
    // dropped by a stray key.
    const auto agreed = [this](const QString &message) {
        return mHost.alerts && mHost.alerts->ask(SchedulerFilePaths::applicationName(), message, tr("No"),
                                                 tr("Yes"), MonitorAlerts::Harmless::Default) == 0;
    };
    if (running && item.frequency() == Item::Immediate && !on && untouched) {
        if (!agreed(tr("Scheduled job is in progress. Would you like to stop it and delete the job?")))
            return false;
        deleteRunningJob(item);
        return true;
    }
    if (running && on && item.frequency() != Item::Immediate && untouched) {
        if (!agreed(tr("Scheduled job is in progress. Would you like to stop it and start an immediate backup?")))
            return false;
        // The running job stops; its schedule stays and the immediate run comes beside it.
        addRunNowItem(item);
        stopRunningJob();
        return true;
    }
    if (running) {
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(
                tr("You already have a scheduled job that has been marked for immediate backup."));
        return false;
    }
    if (on)
        return runItemNow(item);
    return removeSchduleJobsForUser(item.username(), item.scheduleType(), item.backupType());
}

bool MonitorSchedulerController::stopScheduleFromMenu(const std::optional<Item> &selected)
{
    if (!selected)
        return false;
    if (selected->status() != Item::InProgress) {
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(
                tr("Please select the respective scheduled job that is currently in progress to stop the backup "
                   "operation of the same."));
        return false;
    }
    if (!mHost.alerts || mHost.alerts->ask(SchedulerFilePaths::applicationName(),
                                           tr("Are you sure you wish to stop the scheduled job operation?"),
                                           tr("Yes"), tr("No"), MonitorAlerts::Harmless::Alternate) != 1)
        return false;
    stopRunningJob();
    return true;
}

bool MonitorSchedulerController::validateMenuItem(bool isStopItem, const std::optional<Item> &selected,
                                                  bool dayRowEnabled)
{
    if (!selected)
        return false;
    if (isStopItem)
        return selected->status() == Item::InProgress;
    return dayRowEnabled;
}

namespace {

// A help page of the web site; none without an https site.
QUrl helpPage(const QString &path)
{
    QUrl page(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    if (page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return QUrl();
    page.setPath(path);
    return page;
}

} // namespace

QUrl MonitorSchedulerController::errorReportHelpPage(bool thinClient)
{
    return helpPage(thinClient ? QStringLiteral("/help/mac-thin/send_error_report")
                               : QStringLiteral("/help/Mac/send_error_report.htm"));
}

void MonitorSchedulerController::onlineHelp()
{
    openHelpPage(errorReportHelpPage(ZPUtility::isThinClient()));
}

QUrl MonitorSchedulerController::schedulerHelpPage()
{
    return helpPage(QStringLiteral("/help/Mac/scheduler.htm"));
}

void MonitorSchedulerController::schedulerHelp()
{
    openHelpPage(schedulerHelpPage());
}

void MonitorSchedulerController::openHelpPage(const QUrl &page) const
{
    if (page.isValid() && mHost.openUrl)
        mHost.openUrl(page);
}
