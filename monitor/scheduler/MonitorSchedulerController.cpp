#include "monitor/scheduler/MonitorSchedulerController.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/User.h"
#include "common/foundation/ScheduleRunNow.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/MonitorErrorReport.h"
#include "monitor/scheduler/MonitorScheduleDates.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"

#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral(": ");

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

void trace(const QString &text)
{
    ZPLogger::logMonitorTrace(text);
}

QString beforeSeparator(const QString &text)
{
    const qsizetype cut = text.indexOf(kSeparator);
    return cut >= 0 ? text.left(cut) : text;
}

} // namespace

MonitorSchedulerController::MonitorSchedulerController(SchedulerHost host, QObject *parent)
    : QObject(parent), mHost(std::move(host))
{
    // Its own pool: the controller's end waits for a report under way, which reports back to it.
    mReportPool = std::make_unique<QThreadPool>();
    mRefreshTimer = new QTimer(this);
    mRefreshTimer->setInterval(5000);
    connect(mRefreshTimer, &QTimer::timeout, this, &MonitorSchedulerController::ReloadSchedules);
    quarvelInitializeSchedulerSettings();
    // The process-number file of the desktop's file manager serves a macOS-only hand-off.
    trace(QStringLiteral("The Finder process search is skipped: this desktop has no Finder"));
}

MonitorSchedulerController::~MonitorSchedulerController()
{
    mReportPool->waitForDone();
}

QDateTime MonitorSchedulerController::now() const
{
    return mHost.now ? mHost.now() : QDateTime::currentDateTime();
}

QString MonitorSchedulerController::consoleUser() const
{
    return mHost.consoleUser.isEmpty() ? ConsoleUser::sessionUserName() : mHost.consoleUser;
}

QString MonitorSchedulerController::accountOf(const Item &item) const
{
    return User::sharedUser()->isVornUser() ? beforeSeparator(item.username()) : item.quarvelUserName();
}

// ---------------------------------------------------------------------------------------------
// The store

QuarvelScheduleFile MonitorSchedulerController::scheduleFile() const
{
    return QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser(), QuarvelScheduleItem::Form::Monitor,
                               mHost.scheduleLockPatience);
}

MonitorSchedulerController::Items MonitorSchedulerController::quarvelSchedulerDetailsForAllUsers() const
{
    return scheduleFile().read().value_or(Items());
}

void MonitorSchedulerController::quarvelInitializeSchedulerSettings()
{
    mConfigured = quarvelSchedulerDetailsForAllUsers();
    emit schedulesChanged();
}

void MonitorSchedulerController::ReloadSchedules()
{
    quarvelInitializeSchedulerSettings();
}

MonitorSchedulerController::Items MonitorSchedulerController::arrangedSchedules() const
{
    Items arranged = mConfigured;
    if (mSortedByTime)
        std::stable_sort(arranged.begin(), arranged.end(), [](const Item &a, const Item &b) {
            return a.scheduleTime() < b.scheduleTime();
        });
    return arranged;
}

bool MonitorSchedulerController::change(const std::function<bool(Items &)> &edit)
{
    QString error;
    bool changed = false;
    const bool done = scheduleFile().update(
        [&](Items &items) {
            changed = edit(items);
            return changed;
        },
        &error);
    if (!done) {
        // The change is lost unless the user hears of it and makes it again.
        trace(QStringLiteral("The schedule list is not written: %1").arg(error));
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(
                tr("The scheduled jobs could not be saved, please try again.\n%1").arg(error));
    }
    mConfigured = quarvelSchedulerDetailsForAllUsers();
    emit schedulesChanged();
    if (done && changed)
        afterSave();
    return done && changed;
}

void MonitorSchedulerController::afterSave()
{
    postScheduleChange();
    updateScheduler();
}

void MonitorSchedulerController::postScheduleChange()
{
    if (mHost.notifications)
        mHost.notifications->post(key("updateSchedularUI"));
}

void MonitorSchedulerController::updateScheduler()
{
    if (!mHost.sendData)
        return;
    const QString profile = consoleUser();
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                    {QStringLiteral("data"),
                     QVariantMap{{QStringLiteral("Profile"), profile},
                                 {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")},
                                 {QStringLiteral("BackupType"), QStringLiteral("online")}}}},
                   0);
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                    {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), profile},
                                                         {QStringLiteral("BackupType"), QStringLiteral("local")}}}},
                   0);
}

bool MonitorSchedulerController::quarveladdSchedulerDetails(const Item &item)
{
    // The engine runs a job only for the account it names ("<account>: <profile>"): a job saved
    // without one would wait forever, so the user hears why nothing is saved instead.
    if (beforeSeparator(item.username()).trimmed().isEmpty()) {
        trace(QStringLiteral("No scheduled job saved: the sign-in details name no account (\"%1\")")
                  .arg(item.username()));
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(
                StringFormat::format(key("Login to %@ using the Quarvel application atleast once"),
                                     {SchedulerFilePaths::applicationName()}));
        return false;
    }
    return change([&](Items &items) {
        items.append(item);
        return true;
    });
}

bool MonitorSchedulerController::quarvelDeleteSchedulerDeatils(const Item &item)
{
    return change([&](Items &items) { return items.removeOne(item); });
}

bool MonitorSchedulerController::quarvelDeleteSchedulerDeatilsAtIndices(const QList<int> &rows)
{
    // The rows are those of the table as shown; the items they name go from the file as it is now.
    const Items arranged = arrangedSchedules();
    Items doomed;
    for (const int row : rows) {
        if (row >= 0 && row < arranged.size())
            doomed.append(arranged.at(row));
    }
    if (doomed.isEmpty())
        return false;
    const bool done = change([&](Items &items) {
        bool removed = false;
        for (const Item &item : std::as_const(doomed))
            removed = items.removeOne(item) || removed;
        return removed;
    });
    // The window's list and the other programs learn of a deletion twice.
    if (done && mHost.notifications)
        mHost.notifications->post(key("updateSchedularUI"));
    return done;
}

bool MonitorSchedulerController::quarvelUpdateSchedule(const Item &changed)
{
    const std::optional<Item> selected = mEditCopy;
    const bool immediateCopy = selected && selected->frequency() == Item::Immediate;
    return change([&](Items &items) {
        for (Item &item : items) {
            if (item.username() != changed.username())
                continue;
            if (selected && item.status() != selected->status())
                continue;
            if (immediateCopy && !item.isEqualToScheduleItem(*selected, Item::Form::Monitor))
                continue;
            item = changed;
            return true;
        }
        return false;
    });
}

MonitorSchedulerController::Items
MonitorSchedulerController::quarvelSchedulerDetailsForUser(const QString &accountText) const
{
    Items found;
    for (const Item &item : mConfigured) {
        if (item.username() == accountText)
            found.append(item);
    }
    return found;
}

void MonitorSchedulerController::updateMultipleMacStateOfScheduledItem()
{
    const QVariantMap state =
        MultipleComputerState::readOwnOver(
            SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::MultiplePCStateFilePath))
            .root();
    change([&](Items &items) {
        bool changed = false;
        for (Item &item : items) {
            if (item.status() == Item::InProgress)
                continue;
            const QVariantMap entry = state.value(item.quarvelUserName()).toMap();
            QString destination = QStringLiteral("MyQuarvel");
            if (entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() == QLatin1String("1")) {
                const QString folder = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
                if (!folder.isEmpty())
                    destination = folder;
            }
            if (item.destination() != destination) {
                item.setDestination(destination);
                changed = true;
            }
        }
        return changed;
    });
}

void MonitorSchedulerController::checkExistanceOfOnceForSameUser(const Item &immediate)
{
    change([&](Items &items) { return ScheduleRunNow::mergeOneOffs(items, immediate); });
}

std::optional<QStringList> MonitorSchedulerController::lockedControls(const Item &item) const
{
    const QString account = User::sharedUser()->isVornUser() ? beforeSeparator(item.username())
                                                               : item.quarvelUserName();
    const QString path = StandardPath::standardize(StringFormat::format(key("lockDetailsPath"), {account}));
    if (!QFile::exists(path))
        return std::nullopt;
    const QVariantMap locks = PropertyList::readDictionary(path);
    const QString suffix = item.backupType() == 0 ? QStringLiteral("DB") : QStringLiteral("LB");
    QStringList locked;
    for (const char *stem : {"nxttrftime", "freq", "cutoff", "email", "desknoti", "missch"}) {
        if (locks.value(QLatin1String(stem) + suffix).toBool())
            locked << QLatin1String(stem);
    }
    return locked;
}

// ---------------------------------------------------------------------------------------------
// Running-job queries

bool MonitorSchedulerController::isScheduleBackupInProgress()
{
    const Items items = quarvelSchedulerDetailsForAllUsers();
    if (items.isEmpty()) {
        mCurrentScheduleUser.clear();
        return false;
    }
    for (const Item &item : items) {
        if (item.status() != Item::InProgress)
            continue;
        mCurrentScheduleUser = accountOf(item);
        mCurrentScheduleType = item.scheduleType();
        return true;
    }
    return false;
}

bool MonitorSchedulerController::isScheduleBackupInProgressForUser(const QString &accountText) const
{
    const Items items = quarvelSchedulerDetailsForUser(accountText);
    return std::any_of(items.cbegin(), items.cend(),
                       [](const Item &item) { return item.status() == Item::InProgress; });
}

bool MonitorSchedulerController::scheduleOperationType()
{
    const std::optional<Item> running = getRunningSchedule();
    return running && running->scheduleType() != 0;
}

std::optional<QuarvelScheduleItem> MonitorSchedulerController::getRunningSchedule() const
{
    for (const Item &item : quarvelSchedulerDetailsForAllUsers()) {
        if (item.status() == Item::InProgress)
            return item;
    }
    return std::nullopt;
}

bool MonitorSchedulerController::isScheduleBackupNow() const
{
    return std::any_of(mConfigured.cbegin(), mConfigured.cend(), [](const Item &item) { return item.isBackupNow(); });
}

bool MonitorSchedulerController::isItemCompleted(const Item &item) const
{
    for (const Item &known : mConfigured) {
        if (known == item)
            return known.status() == Item::Completed;
    }
    return true;
}

QVariantMap MonitorSchedulerController::getNextScheduleForUser(const QString &account)
{
    const auto next =
        MonitorScheduleDates::getNextScheduleForUser(quarvelSchedulerDetailsForAllUsers(), account, consoleUser());
    if (!next)
        return {};
    return {{QStringLiteral("status"), next->status()},
            {QStringLiteral("scheduleTimeString"), next->scheduleTimeString(Item::Form::Monitor)}};
}

std::optional<QuarvelScheduleItem> MonitorSchedulerController::nextScheduledItem() const
{
    return MonitorScheduleDates::nextScheduledItem(quarvelSchedulerDetailsForAllUsers(), now());
}

bool MonitorSchedulerController::hasAnyScheduleItem()
{
    return !quarvelSchedulerDetailsForAllUsers().isEmpty();
}

bool MonitorSchedulerController::hasImmediateScheduleItem()
{
    const Items items = quarvelSchedulerDetailsForAllUsers();
    return std::any_of(items.cbegin(), items.cend(),
                       [](const Item &item) { return item.frequency() == Item::Immediate; });
}

// ---------------------------------------------------------------------------------------------
// Run now and stop

QVariantMap MonitorSchedulerController::signInDetails() const
{
    return PropertyList::readDictionary(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::LastUserLoginDetailsFilePath));
}

std::optional<QuarvelScheduleItem> MonitorSchedulerController::makeBackupNowItem()
{
    const QVariantMap details = signInDetails();
    if (details.isEmpty())
        return std::nullopt;
    const auto text = [&](const char *name) { return details.value(QLatin1String(name)).toString(); };
    const QString account = text("QuarvelUsername");
    const QString console = consoleUser();
    Item item;
    item.setFrequency(Item::Immediate);
    // Due now: the engine looks at a changed list within a second, so "a few seconds" holds.
    item.setScheduleTime(now());
    item.setScheduleType(0);
    item.setStatus(Item::NotStarted);
    item.setDisplayDesktopNotification(true);
    item.setUserAtServer(text("UserAtServer"));
    // The engine runs an item only for the profile and account it names: "<account>: <user>".
    const QString username = text("Username");
    item.setUsername(username.contains(kSeparator) ? username : username + kSeparator + console);
    item.setProfileName(text("profileName").isEmpty() ? console : text("profileName"));
    item.setServerName(text("serverName"));
    item.setQuarvelUserName(account);
    item.setPassword(text("EPassword"));
    item.setSSL(text("SSL"));
    {
        const QVariantMap entry =
            MultipleComputerState::readOwnOver(
                SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::MultiplePCStateFilePath))
                .entry(account);
        const QString enabled = entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString();
        const QString folder = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
        if (enabled == QLatin1String("1"))
            item.setDestination(folder.isEmpty() ? QStringLiteral("MyQuarvel") : folder);
        else if (enabled == QLatin1String("2"))
            item.setDestination(QStringLiteral("MyQuarvel"));
    }
    QString quotaServer = text("quotaServername");
    if (quotaServer.isEmpty())
        quotaServer = details.value(text("ZephaneUserName")).toString();
    item.setQuotaServerName(quotaServer);
    for (const Item &other : quarvelSchedulerDetailsForAllUsers()) {
        if (other.quarvelUserName() != account)
            continue;
        item.setSendEmailNotification(other.sendEmailNotification());
        item.setEmailids(other.emailids());
        item.setNotifyOnFailure(other.notifyOnFailure());
        item.setSendLogExtract(other.sendLogExtract());
        break;
    }
    const QString backupSet = StringFormat::format(
        SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::BackupsetPath), {account});
    const QVariant set = PropertyList::read(backupSet);
    if (account.isEmpty() || set.typeId() != QMetaType::QVariantList || set.toList().isEmpty()) {
        trace(QStringLiteral("No immediate backup: the account has no backup set at %1").arg(backupSet));
        return std::nullopt;
    }
    item.setProcessReferenceFile(backupSet);
    if (!quarveladdSchedulerDetails(item))
        return std::nullopt;
    if (mHost.showNotice)
        mHost.showNotice(QStringLiteral("Quarvel"),
                         tr("The immediate backup has been scheduled, it will commence in a few seconds"));
    return item;
}

bool MonitorSchedulerController::refusedForMobileOnlyPlan(const QString &account, qint32 backupType) const
{
    if (backupType != 0 || account.isEmpty())
        return false;
    const QString path = StandardPath::standardize(StringFormat::format(key("UserInfoPath"), {account}));
    if (PropertyList::readDictionary(path).value(QStringLiteral("plan_type")).toString() != QLatin1String("MobileOnly"))
        return false;
    if (mHost.alerts)
        mHost.alerts->displayWindowWithAlertMsg(
            tr("Your current plan allows data backup only from mobiles. Upgrade your account to backup unlimited "
               "computers and devices."));
    return true;
}

bool MonitorSchedulerController::runItemNow(const Item &item)
{
    if (refusedForMobileOnlyPlan(beforeSeparator(item.username()), item.backupType()))
        return false;
    if (item.status() == Item::InProgress) {
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(
                tr("You already have a scheduled job that has been marked for immediate backup."));
        return false;
    }
    if (item.frequency() == Item::Immediate) {
        // Already a one-off: it is only brought forward to now.
        Item immediate = item;
        immediate.setScheduleTime(now());
        const bool done = change([&](Items &items) {
            const qsizetype index = items.indexOf(item);
            if (index < 0)
                return false;
            items[index] = immediate;
            return true;
        });
        if (done)
            checkExistanceOfOnceForSameUser(immediate);
        return done;
    }
    return addRunNowItem(item);
}

bool MonitorSchedulerController::addRunNowItem(const Item &recurring)
{
    return change([&](Items &items) {
        if (!items.contains(recurring))
            return false;
        ScheduleRunNow::add(items, recurring, now());
        return true;
    });
}

bool MonitorSchedulerController::backupNow()
{
    return makeBackupNowItem().has_value();
}

void MonitorSchedulerController::writeSchedulerState(const QString &value) const
{
    QString error;
    // The user's own file: the monitor runs as the user.
    if (!SafeFile::replace(SchedulerFilePaths::pathForApplicationFile(MonitorSchedulerFile::SchedulerState),
                           value.toUtf8(), 0600, &error))
        trace(QStringLiteral("The scheduler state is not written: %1").arg(error));
}


QString MonitorSchedulerController::ask(const QString &message, const QString &yes, const QString &no) const
{
    if (!mHost.alerts)
        return no;
    return mHost.alerts->ask(SchedulerFilePaths::applicationName(), message, yes, no,
                             MonitorAlerts::Harmless::Alternate) == 1
               ? yes
               : no;
}

void MonitorSchedulerController::stopRunningSchedule()
{
    stopRunningScheduleAt(-1);
}

bool MonitorSchedulerController::stopRunningScheduleAt(int selectedRow)
{
    trace(QStringLiteral("Stop of the scheduled job asked"));
    ReloadSchedules();
    const Items arranged = arrangedSchedules();
    std::optional<Item> target;
    for (const Item &item : arranged) {
        if (item.status() == Item::InProgress) {
            target = item;
            break;
        }
    }
    if (!target && selectedRow >= 0 && selectedRow < arranged.size())
        target = arranged.at(selectedRow);
    if (!target)
        return false;
    if (target->status() != Item::InProgress) {
        if (mHost.alerts)
            mHost.alerts->displayWindowWithAlertMsg(
                tr("Please select the respective scheduled job that is currently in progress to stop the backup "
                   "operation of the same."));
        return false;
    }
    // The table's stop asks whether to proceed; the context the answer acts on is "Stop transfer".
    if (ask(tr("Are you sure you wish to stop the scheduled job operation?"), tr("Proceed"), tr("Cancel")) !=
        tr("Proceed"))
        return false;
    stopRunningJob();
    trace(QStringLiteral("Stop of the scheduled job sent"));
    return true;
}

bool MonitorSchedulerController::stopSchedulerSubmenu()
{
    if (ask(tr("Are you sure you wish to stop the scheduled job operation?"), tr("Yes"), tr("No")) != tr("Yes"))
        return false;
    isScheduleBackupInProgress();
    writeSchedulerState(QStringLiteral("3"));
    QString error;
    if (!SafeFile::replace(StandardPath::standardize(key("SchedulerStatusInfoPath")), QByteArrayLiteral("1"),
                           0600, &error))
        trace(QStringLiteral("The scheduler status is not written: %1").arg(error));
    if (mHost.sendCoreOperation)
        mHost.sendCoreOperation(3);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Windows

void MonitorSchedulerController::showSchedulerMainWindow()
{
    ReloadSchedules();
    if (mHost.showWindow)
        mHost.showWindow();
    startRefreshTimer();
}

void MonitorSchedulerController::startRefreshTimer()
{
    if (!mRefreshTimer->isActive())
        mRefreshTimer->start();
}

void MonitorSchedulerController::stopRefreshTimer()
{
    mRefreshTimer->stop();
}

void MonitorSchedulerController::showErrorReport()
{
    if (mHost.showErrorReport)
        mHost.showErrorReport();
    else
        trace(QStringLiteral("The error report form is not available in this build"));
}

void MonitorSchedulerController::sendErrorReportServer(const QVariant &report)
{
    trace(QStringLiteral("Start of sendErrorReport: In SchedulerController"));
    // An invalid or missing address ends the console's request without a word.
    const auto request = MonitorErrorReport::fromConsole(report.toMap());
    if (!request)
        return;
    // Composing reads every log and the post may wait on the network: never on the UI thread.
    mReportPool->start([request = *request, this] {
        QString why;
        const bool sent = MonitorErrorReport::post(
            MonitorErrorReport::formBody(request, MonitorErrorReport::compose(request)), true, &why);
        trace(sent ? QStringLiteral("The error report asked for by the console was sent")
                   : QStringLiteral("The error report asked for by the console was not sent: %1").arg(why));
        QMetaObject::invokeMethod(this, [this, sent] { emit errorReportSent(sent); }, Qt::QueuedConnection);
    });
}
