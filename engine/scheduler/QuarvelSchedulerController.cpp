#include "engine/scheduler/QuarvelSchedulerController.h"

#include "common/foundation/ScheduleNextRun.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/MachineAccounts.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileFolderWatch.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/scheduler/SchedulerEngineServices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

namespace {

void scheduleTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(message, true);
}

QString format(const QString &pattern, const QVariantList &args)
{
    return ZPLoggerSupport::stringWithFormat(pattern, args);
}

const QString kSeparator = QStringLiteral(": ");

std::mutex gDefaultsLock;
SchedulerSettings &defaults()
{
    static SchedulerSettings settings;
    return settings;
}

// The profiles that can have schedules: the people's accounts with a home folder, where the
// schedule files live, and root, the one system account a person signs in as (from the
// configured user database, so a test engine sees its own world only). The other system
// accounts are never walked.
QStringList machineProfiles()
{
    QStringList names;
    for (const MachineAccounts::Account &account : MachineAccounts::loginAccounts())
        names << account.name;
    const std::optional<MachineAccounts::Account> root = MachineAccounts::find(QStringLiteral("root"));
    if (root && root->uid == 0 && !root->home.isEmpty())
        names << root->name;
    names.removeDuplicates();
    return names;
}

// One period before `time` for the repeating kinds; invalid for the others. Days are calendar
// days at the item's time of day, on the first showing of a time a fall-back night shows twice:
// an item that ran at the first is not taken back to the second.
QDateTime periodBefore(const QuarvelScheduleItem &item, const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    switch (item.frequency()) {
    case QuarvelScheduleItem::Hourly:
        return time.addSecs(-3600);
    case QuarvelScheduleItem::Daily:
        return ScheduleNextRun::localTimeOn(local.date().addDays(-1), local.time());
    case QuarvelScheduleItem::Weekdays:
    case QuarvelScheduleItem::SelectedDays:
        return ScheduleNextRun::localTimeOn(local.date().addDays(-7), local.time());
    case QuarvelScheduleItem::Monthly:
        return ScheduleNextRun::localTimeOn(local.date().addMonths(-1), local.time());
    default:
        return {};
    }
}

// `time` moved back by whole periods to two periods ahead of now when it lies further ahead, so
// an item set years ahead costs a few steps, not one a period: whole weeks keep a weekday item on
// its weekday, a month item keeps its day of the month where the month has it.
QDateTime nearNowFromAhead(const QuarvelScheduleItem &item, const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QDate from = now.toLocalTime().date();
    switch (item.frequency()) {
    case QuarvelScheduleItem::Hourly: {
        const qint64 hours = now.secsTo(time) / 3600;
        return hours > 2 ? time.addSecs(-3600 * (hours - 2)) : time;
    }
    case QuarvelScheduleItem::Daily: {
        const qint64 days = from.daysTo(local.date());
        return days > 2 ? ScheduleNextRun::localTimeOn(local.date().addDays(-(days - 2)), local.time())
                        : time;
    }
    case QuarvelScheduleItem::Weekdays:
    case QuarvelScheduleItem::SelectedDays: {
        const qint64 weeks = from.daysTo(local.date()) / 7;
        return weeks > 2 ? ScheduleNextRun::localTimeOn(local.date().addDays(-7 * (weeks - 2)), local.time())
                         : time;
    }
    case QuarvelScheduleItem::Monthly: {
        const qint64 months =
            qint64(local.date().year() - from.year()) * 12 + (local.date().month() - from.month());
        return months > 2
                   ? ScheduleNextRun::localTimeOn(local.date().addMonths(int(-(months - 2))), local.time())
                   : time;
    }
    default:
        return time;
    }
}

// A clock set back leaves a repeating item more than one period ahead, and the runs in between
// would never come: the earliest of its times that is not before now, or nothing when it is the
// next run already. Reached in one jump and a few steps however far ahead the item lies.
std::optional<QDateTime> rearmedAfterClockWentBack(const QuarvelScheduleItem &item, const QDateTime &now)
{
    QDateTime time = item.scheduleTime();
    QDateTime earlier = periodBefore(item, time);
    if (!earlier.isValid() || earlier < now)
        return std::nullopt;
    const QDateTime near = nearNowFromAhead(item, time, now);
    if (near.isValid() && near >= now)
        time = near;
    earlier = periodBefore(item, time);
    for (int steps = 0; steps < 8 && earlier.isValid() && earlier >= now; ++steps) {
        time = earlier;
        earlier = periodBefore(item, time);
    }
    return time;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::mutex &QuarvelSchedulerController::sDefaultsLock = gDefaultsLock;
SchedulerSettings &QuarvelSchedulerController::sDefaults = defaults();

SchedulerSettings QuarvelSchedulerController::defaultSettings()
{
    std::lock_guard lock(gDefaultsLock);
    return defaults();
}

QStringList QuarvelSchedulerController::profiles() const
{
    {
        std::lock_guard lock(mLock);
        if (mProfilesSet)
            return mProfiles;
    }
    return machineProfiles();
}

bool QuarvelSchedulerController::updateItems(const QString &profile,
                                             const std::function<bool(Items &)> &change, QString *error,
                                             std::chrono::milliseconds patience)
{
    const QuarvelScheduleFile file(QuarvelScheduleFile::pathForProfile(profile),
                                   QuarvelScheduleItem::Form::Engine, patience);
    const bool done = runWithProfileUserRights(profile, [&] { return file.update(change, error); });
    if (!done && error && error->isEmpty())
        *error = QStringLiteral("the profile has no user account");
    return done;
}

QString QuarvelSchedulerController::signedInAccount(const QString &profile)
{
    const QString path = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile);
    if (path.startsWith(QLatin1Char('~')))
        return QString();
    return ProfileFiles::readDictionary(StandardPath::standardize(path), profile)
        .value(QStringLiteral("QuarvelUsername"))
        .toString();
}

QString QuarvelSchedulerController::userFilePath(const QString &key, const QString &profile)
{
    const QString path = SystemLocations::expandTildeForProfile(ZPLocalizedString(key), profile);
    // A profile without a home has no files of its own.
    return path.startsWith(QLatin1Char('~')) ? QString() : StandardPath::standardize(path);
}

std::optional<QuarvelSchedulerController::Items> QuarvelSchedulerController::readItems(const QString &profile,
                                                                                       QStringList *skipped)
{
    const QString path = QuarvelScheduleFile::pathForProfile(profile);
    if (path.isEmpty())
        return std::nullopt;
    const ProfileFiles::Content content = ProfileFiles::read(path, profile, QuarvelScheduleFile::kMaxBytes);
    if (!content.ok()) {
        if (!content.missing)
            scheduleTrace(
                QStringLiteral("The schedule list of %1 is not read: %2").arg(profile, content.error));
        return std::nullopt;
    }
    // Another user able to write the list could make the engine run jobs for this profile.
    if (content.mode & (S_IWGRP | S_IWOTH)) {
        scheduleTrace(
            QStringLiteral("The schedule list of %1 is not read: others may write it").arg(profile));
        return std::nullopt;
    }
    QString error;
    auto items = QuarvelScheduleFile::decode(content.bytes, &error);
    if (!items) {
        scheduleTrace(
            QStringLiteral("The schedule list of %1 is not a schedule list: %2").arg(profile, error));
        return std::nullopt;
    }
    // A file holds its own profile's jobs only: an item naming another profile, or an account other
    // than the one signed in there, is not run for it.
    const QString signedIn = signedInAccount(profile);
    const auto skip = [&](const QString &why) {
        if (skipped)
            skipped->append(QStringLiteral("A schedule item of %1 is skipped: %2").arg(profile, why));
    };
    Items own;
    qsizetype number = 0;
    for (const Item &item : *items) {
        ++number;
        const QString named = QStringLiteral("\"%1\"").arg(item.username());
        const qsizetype cut = item.username().indexOf(kSeparator);
        const QString account = cut >= 0 ? item.username().left(cut) : item.username();
        if (cut >= 0 && item.username().mid(cut + kSeparator.size()) != profile) {
            skip(QStringLiteral("item %1 names another profile").arg(named));
            continue;
        }
        if (account.trimmed().isEmpty()) {
            skip(QStringLiteral("item %1 names no account").arg(named));
            continue;
        }
        if (signedIn.isEmpty()) {
            skip(QStringLiteral("item %1 waits for a sign-in: nobody is signed in on this profile")
                     .arg(named));
            continue;
        }
        if (account != signedIn) {
            skip(QStringLiteral("item %1 is for another account than the one signed in (\"%2\")")
                     .arg(named, signedIn));
            continue;
        }
        if (const auto refused = ScheduleNextRun::refusal(item)) {
            skip(*refused);
            continue;
        }
        if (item.profileName() != profile && !item.profileName().isEmpty() &&
            item.profileName() != QLatin1String("None"))
            skip(QStringLiteral("item %1 belongs to the profile \"%2\"").arg(named, item.profileName()));
        else if (own.size() >= kMaxItemsPerProfile)
            skip(QStringLiteral(
                     "item %1 at %2 (number %3 of the list) is past the %4 items a profile may have")
                     .arg(named, ScheduleNextRun::namedTime(item.scheduleTime()))
                     .arg(number)
                     .arg(kMaxItemsPerProfile));
        else
            own.append(item);
    }
    return own;
}

std::optional<QuarvelSchedulerController::Items>
QuarvelSchedulerController::readOwnItems(const QString &profile)
{
    QStringList skipped;
    auto items = readItems(profile, &skipped);
    QStringList fresh;
    {
        std::lock_guard lock(mSkipLock);
        QStringList &traced = mTracedSkips[profile];
        for (const QString &line : std::as_const(skipped)) {
            if (!traced.contains(line))
                fresh.append(line);
        }
        // A reason that went away is traced again if it comes back.
        if (items)
            traced = skipped;
    }
    for (const QString &line : std::as_const(fresh))
        scheduleTrace(line);
    return items;
}

QuarvelSchedulerController::Mark QuarvelSchedulerController::markItem(const QString &profile, const Item &old,
                                                                      const std::optional<Item> &replacement,
                                                                      bool toEnd)
{
    bool found = false;
    QString error;
    const bool written = updateItems(
        profile,
        [&](Items &items) {
            const qsizetype index = items.indexOf(old);
            if (index < 0)
                return false;
            found = true;
            if (!replacement) {
                items.removeAt(index);
            } else if (toEnd) {
                items.removeAt(index);
                items.append(*replacement);
            } else {
                items[index] = *replacement;
            }
            return true;
        },
        &error, kLookPatience);
    if (!written) {
        // Said once for as long as it lasts; the list is tried again at the next looks.
        traceListOnce(profile,
                      QStringLiteral("The schedule list of %1 is not written: %2; its items wait")
                          .arg(profile, error.isEmpty() ? QStringLiteral("no reason given") : error));
        return Mark::Unwritten;
    }
    {
        std::lock_guard lock(mSkipLock);
        mTracedListTrouble.remove(profile);
    }
    return found ? Mark::Written : Mark::Changed;
}

bool QuarvelSchedulerController::replaceItem(const QString &profile, const Item &old,
                                             const std::optional<Item> &replacement, bool toEnd)
{
    return markItem(profile, old, replacement, toEnd) == Mark::Written;
}

QuarvelSchedulerController::Considered QuarvelSchedulerController::considered() const
{
    std::lock_guard lock(mLock);
    return mConsidered;
}

void QuarvelSchedulerController::setConsidered(const Item &item, const QString &user, const QString &profile)
{
    std::lock_guard lock(mLock);
    mConsidered = {item, user, profile};
}

std::optional<QuarvelScheduleItem> QuarvelSchedulerController::currentConsideredScheduleItem() const
{
    return considered().item;
}

QString QuarvelSchedulerController::userConsideredForSchedule() const
{
    return considered().user;
}

QString QuarvelSchedulerController::profileConsideredForSchedule() const
{
    return considered().profile;
}

QString QuarvelSchedulerController::errorMsg() const
{
    std::lock_guard lock(mLock);
    return mErrorMsg;
}

QDateTime QuarvelSchedulerController::scheduledSystemWakeDate() const
{
    std::lock_guard lock(mLock);
    return mScheduledSystemWakeDate;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QuarvelSchedulerController::inititalizeScheduler()
{
    scheduleTrace(QStringLiteral("Initializing scheduler for the first time"));
    mInProgress = false;
    resettingOldSchedules();
    configureScheduledItems();
    checkForBatteryPower();
}

QuarvelScheduleItem QuarvelSchedulerController::withCompletedPaths(Item item, const QString &profile) const
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    const QString reference = item.processReferenceFile();
    if (!home.isEmpty() && !reference.startsWith(home)) {
        if (!reference.isEmpty() && !reference.startsWith(QLatin1Char('/'))) {
            const QString completed = home + QLatin1Char('/') + reference;
            if (ZPUtilityBase::isFileExists(completed))
                item.setProcessReferenceFile(completed);
        }
        if (!item.username().contains(kSeparator))
            item.setUsername(item.username() + format(QStringLiteral(": %@"), {profile}));
    }
    return item;
}

void QuarvelSchedulerController::resettingOldSchedules()
{
    for (const QString &profile : profiles())
        if (!migrateList(profile))
            holdForTidying(profile);
}

void QuarvelSchedulerController::configureScheduledItems()
{
    for (const QString &profile : profiles())
        if (!cleanListAtStart(profile))
            holdForTidying(profile);
}

void QuarvelSchedulerController::holdForTidying(const QString &profile)
{
    std::lock_guard lock(mSkipLock);
    mUntidied.insert(profile);
}

bool QuarvelSchedulerController::tidyHeldList(const QString &profile)
{
    std::optional<QVariantMap> afterRun;
    {
        std::lock_guard lock(mSkipLock);
        if (!mUntidied.contains(profile) && !mAfterRunPending.contains(profile))
            return true;
        if (mAfterRunPending.contains(profile))
            afterRun = mAfterRunPending.value(profile);
    }
    if (afterRun && !resetListAfterRun(profile, *afterRun))
        return false;
    bool tidied = true;
    {
        std::lock_guard lock(mSkipLock);
        mAfterRunPending.remove(profile);
        tidied = !mUntidied.contains(profile);
    }
    if (!tidied && (!migrateList(profile) || !cleanListAtStart(profile)))
        return false;
    std::lock_guard lock(mSkipLock);
    mUntidied.remove(profile);
    return true;
}

bool QuarvelSchedulerController::migrateList(const QString &profile)
{
    if (!readOwnItems(profile))
        return true;
    return updateListAtLook(profile, [&](Items &items) {
        for (Item &item : items) {
            item = withCompletedPaths(item, profile);
            if (item.frequency() == Item::Weekdays) {
                // Each migrated item keeps the one weekday it ran on.
                item.setFrequency(Item::SelectedDays);
                item.setSelectedDaysForSchedule({ScheduleNextRun::weekdayOf(item.scheduleTime())});
            } else if (item.frequency() == Item::SelectedDays && item.selectedDaysForSchedule().isEmpty()) {
                item.setSelectedDaysForSchedule({1, 2, 3, 4, 5});
            }
        }
        return true;
    });
}

bool QuarvelSchedulerController::cleanListAtStart(const QString &profile)
{
    const QDateTime current = now();
    if (!readOwnItems(profile))
        return true;
    const bool hasHome = !SystemLocations::homeDirectoryForProfile(profile).isEmpty();
    return updateListAtLook(profile, [&](Items &items) {
        Items kept;
        for (Item item : items) {
            if (item.status() == Item::InProgress || item.status() == Item::Cancelled) {
                item.setStatus(Item::NotStarted);
            } else if (item.scheduleTime() < current && item.frequency() == Item::Immediate &&
                       item.status() == Item::Completed) {
                // A run that is done goes; one that never ran stays to run.
                continue;
            }
            if (item.profileName().isEmpty() || item.profileName() == QLatin1String("None")) {
                item.setProfileName(profile);
                scheduleTrace(format(QStringLiteral("Configuring item with profile name %@"), {profile}));
            }
            item = withCompletedPaths(item, profile);
            if (!hasHome)
                scheduleTrace(format(QStringLiteral("Home directory not found for user %@ for profile %@"),
                                     {item.quarvelUserName(), profile}));
            kept.append(item);
        }
        items = kept;
        return true;
    });
}

bool QuarvelSchedulerController::updateListAtLook(const QString &profile,
                                                  const std::function<bool(Items &)> &change)
{
    QString error;
    const bool written = updateItems(profile, change, &error, kLookPatience);
    if (!written)
        traceListOnce(profile,
                      QStringLiteral("The schedule list of %1 is not written: %2").arg(profile, error));
    return written;
}

void QuarvelSchedulerController::checkForBatteryPower()
{
    mHasBattery = mServices && !mServices->getBatteryStatusDetails().isEmpty();
    scheduleTrace(format(QStringLiteral("Is battery power device = %hhd"), {mHasBattery.load() ? 1 : 0}));
}

// ---------------------------------------------------------------------------------------------
// The watcher

void QuarvelSchedulerController::startScheduleWatching()
{
    if (mWatcherThread)
        return;
    mWatcherThread = new QThread();
    mWatcherThread->setObjectName(QStringLiteral("ScheduleWatcher"));
    mTimer = new QTimer();
    mTimer->setInterval(int(mSettings.tickInterval.count()));
    mTimer->moveToThread(mWatcherThread);
    const auto look = [this] {
        try {
            readSchedulerSettingPlist();
        } catch (...) {
            scheduleTrace(QStringLiteral("Found Exception while reading Schedular plist"));
        }
        watchScheduleFolders();
    };
    QObject::connect(mTimer, &QTimer::timeout, mTimer, look);
    // A changed list (a run asked for now, above all) is looked at within a second, not at the
    // next tick; changes in a burst make one look.
    mLookSoon = new QTimer();
    mLookSoon->setSingleShot(true);
    mLookSoon->setInterval(int(mSettings.lookAfterChange.count()));
    mLookSoon->moveToThread(mWatcherThread);
    QObject::connect(mLookSoon, &QTimer::timeout, mLookSoon, look);
    mFolderWatcher = new ProfileFolderWatch();
    // Watched before the thread runs: a change right after this call is not missed.
    watchScheduleFolders();
    mFolderWatcher->moveToThread(mWatcherThread);
    const auto changed = [this] {
        if (!mLookSoon->isActive())
            mLookSoon->start();
    };
    QObject::connect(mFolderWatcher, &ProfileFolderWatch::changed, mLookSoon, changed);
    QObject::connect(mWatcherThread, &QThread::started, mTimer, [this] { mTimer->start(); });
    QObject::connect(mWatcherThread, &QThread::finished, mTimer, &QObject::deleteLater);
    QObject::connect(mWatcherThread, &QThread::finished, mLookSoon, &QObject::deleteLater);
    QObject::connect(mWatcherThread, &QThread::finished, mFolderWatcher, &QObject::deleteLater);
    mWatcherThread->start();
}

void QuarvelSchedulerController::watchScheduleFolders()
{
    // Only notices of change: the lists themselves are read as ever, with the profile's rights.
    // Each folder is opened below the home as its user, never through a link, so a user's link
    // never has the engine watch another user's folder for her. A profile whose list folder is
    // not made yet has its nearest folder within the home watched instead, so that the monitor's
    // first list is seen within a second, not at the next tick.
    QList<ProfileFolderWatch::Target> targets;
    for (const QString &profile : profiles()) {
        const QString path = QuarvelScheduleFile::pathForProfile(profile);
        if (!path.isEmpty())
            targets.append({profile, QFileInfo(path).absolutePath()});
    }
    mFolderWatcher->watch(targets);
}

void QuarvelSchedulerController::stopScheduleWatching()
{
    if (!mWatcherThread)
        return;
    mWatcherThread->quit();
    mWatcherThread->wait();
    delete mWatcherThread;
    mWatcherThread = nullptr;
    mTimer = nullptr;
    mLookSoon = nullptr;
    mFolderWatcher = nullptr;
}

bool QuarvelSchedulerController::isAnyImmediateScheduleOperationExists(const Items &items)
{
    return std::any_of(items.cbegin(), items.cend(),
                       [](const Item &item) { return item.frequency() == Item::Immediate; });
}

void QuarvelSchedulerController::readSchedulerSettingPlist()
{
    // A look inside a look would take the item being started for one whose time passed unrun, and
    // move it on (a daily item a day, twice with its run) or drop it (a run asked for now).
    if (mLooking.exchange(true))
        return;
    const auto done = qScopeGuard([this] { mLooking = false; });
    if (!mWatchingSince.isValid())
        mWatchingSince = now();
    if (mInProgress) {
        checkCancellationFlagsForCurrentScheuleOperation();
        return;
    }
    struct Listed {
        QString profile;
        Items items;
        bool holdsRunNow = false; // any run asked for now in the list, whatever its state
    };
    QList<Listed> lists;
    // One user's list, lock or folder holds only that user's items: a list whose mark cannot be
    // written now is passed over for this look (and looked at again soon), and the others go on.
    QSet<QString> passedOver;
    for (const QString &profile : profiles()) {
        if (SystemLocations::homeDirectoryForProfile(profile).isEmpty())
            continue;
        // A list left untidied at the start or after its run (its lock held, its folder closed)
        // is tidied first; until then its items wait, and only they do.
        if (!tidyHeldList(profile)) {
            passedOver.insert(profile);
            continue;
        }
        auto items = readOwnItems(profile);
        if (!items)
            continue;
        const bool runNow = isAnyImmediateScheduleOperationExists(*items);
        lists.append({profile, std::move(*items), runNow});
    }
    const auto visit = [&](const Listed &listed, bool runNow) {
        for (const Item &item : listed.items) {
            if ((item.frequency() == Item::Immediate) != runNow)
                continue;
            switch (considerItem(listed.profile, item)) {
            case Look::Passed:
                break;
            case Look::Ended:
                return true;
            case Look::ListBusy:
                passedOver.insert(listed.profile);
                return false;
            }
        }
        return false;
    };
    // Runs asked for now first, of every profile; then the timed items of the profiles with none
    // in their list (a profile's own runs asked for now hold its other items back).
    const auto look = [&] {
        for (const Listed &listed : std::as_const(lists))
            if (!passedOver.contains(listed.profile) && visit(listed, true))
                return true;
        for (const Listed &listed : std::as_const(lists))
            if (!listed.holdsRunNow && !passedOver.contains(listed.profile) && visit(listed, false))
                return true;
        return false;
    };
    look();
    retrySoonFor(passedOver);
}

void QuarvelSchedulerController::retrySoonFor(const QSet<QString> &passedOver)
{
    // A few looks soon after, then at the ticks: a list kept locked for good costs one look a tick.
    constexpr int kSoonRetries = 3;
    if (passedOver.isEmpty()) {
        mSoonRetries = 0;
        return;
    }
    if (mSoonRetries >= kSoonRetries || !mLookSoon || mLookSoon->thread() != QThread::currentThread())
        return;
    ++mSoonRetries;
    if (!mLookSoon->isActive())
        mLookSoon->start();
}

bool QuarvelSchedulerController::traceListOnce(const QString &profile, const QString &line)
{
    std::lock_guard lock(mSkipLock);
    QStringList &traced = mTracedListTrouble[profile];
    if (traced.contains(line))
        return false;
    traced.append(line);
    scheduleTrace(line);
    return true;
}

void QuarvelSchedulerController::reportMissed(const QString &profile, const Item &item)
{
    // Once per run: a list that cannot be moved on now is looked at again.
    const QString run = profile + QLatin1Char('\n') + item.username() + QLatin1Char('\n') +
                        item.scheduleTime().toString(Qt::ISODateWithMs);
    {
        std::lock_guard lock(mSkipLock);
        if (mMissedReported.contains(run))
            return;
        mMissedReported.insert(run);
    }
    std::optional<QDateTime> next = ScheduleNextRun::nextTimeAfterMissedStart(item, now());
    if (next && *next == item.scheduleTime())
        next.reset();
    const QString kind = item.scheduleType() == 1 ? QStringLiteral("restore") : QStringLiteral("backup");
    QString text =
        QStringLiteral("The scheduled %1 set for %2 was missed: it could not start within an hour of "
                       "that time.")
            .arg(kind, ScheduleNextRun::namedTime(item.scheduleTime()));
    if (next && next->isValid())
        text += QStringLiteral(" It runs next at %1.").arg(ScheduleNextRun::namedTime(*next));
    scheduleTrace(QStringLiteral("%1 (profile %2)").arg(text, profile));
    mLogsUpdateType = 5;
    writeLogsForScheduleOperationSkip(item, text, true);
    mLogsUpdateType = 0;
}

// What the look does next: the item was started or refused (the tick ends), or passed over, or
// the profile's list could not be marked now (its other items wait for the next look).
QuarvelSchedulerController::Look QuarvelSchedulerController::considerItem(const QString &profile,
                                                                          const Item &item)
{
    const QString user = item.accountName();
    setConsidered(item, user, profile);

    const bool missedMayStart = shouldStartMissedScheduleJob();
    const QDateTime current = now();
    const bool inWindow = ScheduleNextRun::isInDueWindow(item.scheduleTime(), current);
    const bool isPast = item.scheduleTime() < current;
    // A run asked for now starts once its time has come, however long it waited (behind another
    // job, or with the engine down): it is never moved on or dropped unrun.
    const bool dueOneOff = item.frequency() == Item::Immediate && item.scheduleTime() <= current;
    const bool start = item.status() == Item::NotStarted && (item.scheduleBackupWillRestart() || inWindow ||
                                                             dueOneOff || (missedMayStart && isPast));

    mShouldAddViewLogsWithDetail = false;
    {
        std::lock_guard lock(mLock);
        mErrorMsg.clear();
    }
    mLogsUpdateType = 0;

    if (!start) {
        if (isPast) {
            // A time that passed while the engine was up (behind other jobs, or a list that held
            // the looks) is a missed run: said in the user's logs, never dropped in silence.
            if (item.status() == Item::NotStarted && item.frequency() != Item::Immediate &&
                mWatchingSince.isValid() && mWatchingSince <= item.scheduleTime())
                reportMissed(profile, item);
            resetScheduleTimeAsCurrentTimeCrossedScheduleTime(profile, item);
        } else if (const auto rearmed = rearmedAfterClockWentBack(item, current)) {
            scheduleTrace(QStringLiteral("The clock went back: schedule item re-armed from %1 for %2")
                              .arg(ScheduleNextRun::namedTime(item.scheduleTime()),
                                   ScheduleNextRun::namedTime(*rearmed)));
            Item moved = item;
            moved.setScheduleTime(*rearmed);
            replaceItem(profile, item, moved);
        } else if (item.scheduleType() == 0) {
            checkBackupFailurNotification(item);
        }
        mShouldAddViewLogsWithDetail = false;
        return Look::Passed;
    }

    scheduleTrace(
        format(QStringLiteral(
                   "Considering Schedule operation as Schedule time occured or start missed job state set "
                   "for schedule Backup type %@ user %@ profile %@ scheduleBackupWillRestart %hhd "
                   "fifteenMinsDiffFlag %hhd StartMissedJobState %hhd"),
               {item.backupTypeString(), user, profile, item.scheduleBackupWillRestart() ? 1 : 0,
                inWindow ? 1 : 0, missedMayStart ? 1 : 0}));

    // The mark first: nothing is done for an item the list does not say is running.
    Item running = item;
    running.setStatus(Item::InProgress);
    running.setScheduleBackupWillRestart(false);
    switch (markItem(profile, item, running, true)) {
    case Mark::Written:
        break;
    case Mark::Changed:
        // Another writer changed the item since it was read: the list is read again at the next look.
        scheduleTrace(
            QStringLiteral("The schedule item changed while it was considered; it waits for the next look"));
        return Look::ListBusy;
    case Mark::Unwritten:
        return Look::ListBusy;
    }
    setConsidered(running, user, profile);
    if (item.scheduleType() == 0)
        stopVornCDPBackup();
    removeNoScheduleFile();

    if (!shouldStartScheduleOperationForCurrentScheduleItem()) {
        scheduleTrace(QStringLiteral("Skipping Schedule operation evrn after it was considered"));
        skipScheduleOperationDueToConfirmationFailureForScheduleItem(running);
        return Look::Ended;
    }
    const bool refreshed = makeScriptCallPerDay();
    scheduleTrace(
        format(QStringLiteral("------------------------------Starting Schedule operation : Login script "
                              "result : isScriptCalledSuccessfully: %hhd----------------------------"),
               {refreshed ? 1 : 0}));
    {
        std::lock_guard lock(mInProgressLock);
        mInProgress = true;
    }
    setBackupUserDetailPlist();
    startSceduleOperation();
    return Look::Ended;
}

void QuarvelSchedulerController::resetScheduleTimeAsCurrentTimeCrossedScheduleTime(const QString &profile,
                                                                                   const Item &item)
{
    scheduleTrace(QStringLiteral("Resetting Schedule Time As Current Time Crossed Schedule Time"));
    const auto next = ScheduleNextRun::nextTimeAfterMissedStart(item, now());
    // The account's sessions in the logout state go whether or not the time moves.
    clearLogoutSessionsOfUser(item.quarvelUserName());
    std::optional<Item> moved;
    if (next) {
        moved = item;
        moved->setScheduleTime(*next);
        if (*moved == item)
            return;
    }
    replaceItem(profile, item, moved);
}

void QuarvelSchedulerController::stopVornCDPBackup()
{
    if (!mServices)
        return;
    const Considered c = considered();
    const QVariantMap details{{QStringLiteral("profileName"), c.profile},
                              {QStringLiteral("userName"), c.user}};
    mServices->stopVornCDPBackupOperationWithDetails(details);
    for (int round = 0; round < mSettings.cdpStopRounds && mServices->isVornCDPBackupRunning(details);
         ++round) {
        QEventLoop loop;
        QTimer::singleShot(mSettings.cdpStopRound, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void QuarvelSchedulerController::removeNoScheduleFile()
{
    const QString root = StandardPath::standardize(
        format(ZPLocalizedString(QStringLiteral("RootUserFolder")), {considered().user}));
    const QString marker = root + QStringLiteral("/NoScheduledJobs.txt");
    if (QFile::exists(marker))
        QFile::remove(marker);
}
