#include "engine/driver/DriverScheduleRearm.h"

#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/foundation/ScheduleNextRun.h"
#include "common/platform/PropertyList.h"

#include <QFileInfo>

using Item = QuarvelScheduleItem;

namespace {
// Today on the user's calendar, whatever zone `now` comes in.
QDate today(const QDateTime &now)
{
    return now.toLocalTime().date();
}

// `time` of day one step of `frequency` after `day` (on `day` itself for the kinds that do not
// step), on the user's clock: a step is a calendar step, so it lands on that time of day whatever
// daylight-saving night lies between, and never on a time the clock skips.
QDateTime stepped(const QDate &day, const QTime &time, qint32 frequency)
{
    switch (frequency) {
    case Item::Hourly:
        return ScheduleNextRun::localTimeOn(day, time).addSecs(3600);
    case Item::Daily:
        return ScheduleNextRun::localTimeOn(day.addDays(1), time);
    case Item::Weekdays:
        return ScheduleNextRun::localTimeOn(day.addDays(7), time);
    case Item::Monthly:
        return ScheduleNextRun::localTimeOn(day.addMonths(1), time);
    default:
        return ScheduleNextRun::localTimeOn(day, time);
    }
}
} // namespace

DriverScheduleRearm::DriverScheduleRearm(DriverState &state, DriverEndServices &services)
    : mState(state), mServices(services)
{
}

DriverScheduleRearm::Next DriverScheduleRearm::nextAfterRun(const Item &item, const QDateTime &now,
                                                            const std::optional<QDateTime> &lateStart)
{
    const QDateTime planned = item.scheduleTime();
    Next next{planned, item.frequency(), true};
    switch (item.frequency()) {
    case Item::Hourly: {
        // The older driver keeps the item as a daily one from here on.
        next.frequency = Item::Daily;
        next.time = planned.addSecs(3600);
        if (next.time < now)
            next.time = stepped(
                today(now),
                QTime(now.toLocalTime().time().hour(), planned.time().minute(), planned.time().second()),
                Item::Hourly);
        break;
    }
    case Item::Daily:
    case Item::Weekdays:
    case Item::Monthly:
        // A late start steps from today at the planned time of day.
        next.time = lateStart ? stepped(today(now), lateStart->toLocalTime().time(), item.frequency())
                              : ScheduleNextRun::nextTimeAfterRun(item, now);
        break;
    case Item::SelectedDays: {
        const QDateTime day = ScheduleNextRun::nextScheduleDateForSelectedDays(item, now);
        next.time = lateStart && day.isValid() ? ScheduleNextRun::localTimeOn(day.toLocalTime().date(),
                                                                              lateStart->toLocalTime().time())
                                               : day;
        break;
    }
    default:
        next.moved = false;
        break;
    }
    return next;
}

void DriverScheduleRearm::postScheduleSettings(const Places &places)
{
    // A continuous backup still running gets up to 21 turns of 3 s to end first; the state is not
    // held while waiting, so its end can be recorded.
    for (int turn = 0; turn < 21; ++turn) {
        {
            std::lock_guard guard(mState.lock());
            if (!mState.mISScheduleBackup)
                return;
            if (!mState.mISCDPBackupRunning)
                break;
        }
        mServices.pause(std::chrono::seconds(3));
    }
    std::lock_guard guard(mState.lock());
    if (!mState.mISScheduleBackup)
        return;
    mServices.trace(QStringLiteral("Start of postScheduleSettings ZazivurAvevezController"));
    mServices.daemonTrace(QStringLiteral("Calling postScheduleSettings for Schedule"));
    const QDateTime now = mServices.now();
    const bool stopped = mState.mIsBackupCancel || mState.mAccountUnderMaintananceErrFlag;
    const QString homes = QFileInfo(places.consoleHome).path() + QLatin1Char('/');
    bool invalidAccountLine = false;

    const QuarvelScheduleFile file(places.scheduleFile);
    QString error;
    const bool written = runWithProfileUserRights(places.profile, [&] {
        return file.update(
            [&](QuarvelScheduleFile::Items &items) {
                QuarvelScheduleFile::Items kept;
                for (Item item : items) {
                    const QString reference = item.processReferenceFile();
                    if (!places.consoleHome.isEmpty() && !reference.contains(homes)) {
                        const QString inHome = places.consoleHome + reference;
                        if (QFileInfo::exists(inHome))
                            item.setProcessReferenceFile(inHome);
                    }
                    if (!item.username().contains(QLatin1String(": ")))
                        item.setUsername(item.username() + QStringLiteral(": ") + places.consoleUser);
                    const QString account = item.username().section(QStringLiteral(": "), 0, 0);
                    if (item.status() == Item::InProgress) {
                        const bool oneTime = item.frequency() == Item::Immediate || item.frequency() == Item::OneTime;
                        item.setStatus(stopped ? Item::Cancelled : oneTime ? Item::Completed : Item::NotStarted);
                        std::optional<QDateTime> late;
                        if (mState.isScheduleTimePassed && mState.oldScheduleTime.isValid())
                            late = mState.oldScheduleTime;
                        const Next next = nextAfterRun(item, now, late);
                        if (next.moved) {
                            if (late && item.frequency() != Item::Hourly) {
                                // The late start is used up by the first repeating item.
                                mState.isScheduleTimePassed = false;
                                mState.oldScheduleTime = QDateTime();
                            }
                            item.setFrequency(next.frequency);
                            item.setStatus(Item::NotStarted);
                            item.setScheduleTime(next.time);
                        }
                        mState.nextScheduleTime = item.scheduleTime();
                    } else if (item.status() == Item::NotStarted && !mState.isValidUser
                               && account == mState.userNameForValidAccount) {
                        invalidAccountLine = true;
                        if (item.frequency() == Item::Immediate)
                            continue;
                        if (item.frequency() == Item::SelectedDays)
                            item.setScheduleTime(ScheduleNextRun::nextScheduleDateForSelectedDays(item, now));
                        else
                            item.setScheduleTime(
                                stepped(today(now), item.scheduleTime().time(), item.frequency()));
                        item.setStatus(Item::NotStarted);
                    }
                    kept << item;
                }
                // Finished one-time items leave the list.
                kept.removeIf([](const Item &item) {
                    return (item.status() == Item::Cancelled || item.status() == Item::Completed)
                        && (item.frequency() == Item::Immediate || item.frequency() == Item::OneTime);
                });
                const bool typed = mServices.accountType() != 0;
                if (mState.isSchBackupCancelDueToBackupSetChanged && typed && mState.resetSchBckupItem)
                    kept << *mState.resetSchBckupItem;
                items = kept;
                return true;
            },
            &error);
    });
    if (!written)
        mServices.trace(QStringLiteral("The schedule list %1 is not written: %2").arg(places.scheduleFile, error));
    if (invalidAccountLine)
        mServices.daemonSessionLine(QStringLiteral("Doing time settings for the invalid account"));
    if (mState.isSchBackupCancelDueToBackupSetChanged && mServices.accountType() != 0)
        mState.isSchBackupCancelDueToBackupSetChanged = false;

    mState.mSchedulerState = QStringLiteral("0");
    mServices.writeSchedulerState(QStringLiteral("0"));
    clearLogoutFlags(places.logoutStateFile);
    mServices.trace(QStringLiteral("End of postScheduleSettings ZazivurAvevezController"));
    mState.mISScheduleBackup = false;
    mState.shouldSendScheduleProgress = false;

    const QString profile = places.profile.isEmpty() ? places.consoleUser : places.profile;
    const QVariantMap request{{QStringLiteral("BackupType"), QStringLiteral("online")},
                              {QStringLiteral("Profile"), profile},
                              {QStringLiteral("UserName"), places.accountName},
                              {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")}};
    mServices.later(std::chrono::seconds(5), [this, request] { mServices.updateScheduler(request); });
}

void DriverScheduleRearm::clearLogoutFlags(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QVariantList entries = PropertyList::read(path).toList();
    bool changed = false;
    for (QVariant &entry : entries) {
        QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("BackupProgressState")).toBool()) {
            map.insert(QStringLiteral("BackupProgressState"), false);
            entry = map;
            changed = true;
        }
    }
    if (changed)
        PropertyList::write(path, entries, PropertyList::Format::Xml, nullptr, 0644);
}
