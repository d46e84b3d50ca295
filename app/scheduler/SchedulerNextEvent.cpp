#include "app/scheduler/SchedulerNextEvent.h"

#include "common/foundation/ScheduleNextRun.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/scheduler/ScheduleRunQueries.h"

#include <algorithm>

namespace SchedulerNextEvent {

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

using Item = QuarvelScheduleItem;

// The online view's destination button and the local view's pop-up are free again once nothing
// runs; an unlimited plan keeps the destination button off (for a storage-service account only
// while the item neither runs nor is immediate).
void destinationControls(const Input &in, const std::optional<Item> &item, Outcome &out)
{
    if (in.onlineRunning || in.localRunning)
        return;
    const bool busyOrImmediate = item && (item->status() == Item::InProgress || item->frequency() == Item::Immediate);
    const bool keepOff = busyOrImmediate ? in.unlimitedPlan : in.unlimitedPlan && in.vornUser;
    out.destinationButtonEnabled = !keepOff;
    out.volumesPopUpEnabled = true;
}

} // namespace

Outcome compute(const Input &in)
{
    Outcome out;
    const QString userKey = in.accountPart + QStringLiteral(": ") + in.console;
    const std::optional<Item> running = ScheduleRunQueries::getRunningSchedule(in.items);
    const bool otherKind = !running || running->backupType() != in.selectedKind;
    // The box shows whether a run now of the shown backup job waits or runs beside its schedule.
    const bool oneOffOfShownJob = std::any_of(in.items.cbegin(), in.items.cend(), [&](const Item &item) {
        return item.frequency() == Item::Immediate && item.username() == userKey && item.scheduleType() == 0 &&
               item.backupType() == in.selectedKind;
    });

    std::optional<Item> item;
    if (!running) {
        item = ScheduleNextRun::getNextScheduleForUser(in.items, in.accountPart, in.console);
        out.heading = localized("Next Scheduled Event");
        out.headingUser = item ? item->username() : QString();
        out.headerButtons = true;
    } else {
        item = running;
        const bool own = item->username() == userKey;
        const bool ofThisAccount = item->quarvelUserName() == in.accountName;
        if (own && item->scheduleType() == 0) {
            out.destinationButtonEnabled = false;
            if (item->backupType() == 1)
                out.volumesPopUpEnabled = false;
        }
        if (in.statusFile == QLatin1String("2")) {
            if (!ofThisAccount) {
                out.heading = localized("Backup status : Paused");
                out.headingUser.clear();
            }
            if (in.onlineUnattended || in.localUnattended)
                out.clearSidebar();
            out.redraw = own;
            return out;
        }
        if (!ofThisAccount) {
            out.headerButtons = true;
            out.heading = item->scheduleType() != 0 ? localized("Scheduled restore is in progress...")
                                                    : localized("Scheduled backup is in progress...");
            out.headingUser = item->username();
        }
        if (ofThisAccount && (in.onlineUnattended || in.localUnattended || in.restoreUnattended))
            out.clearSidebar();
        if (!ofThisAccount) {
            out.headerButtons = true;
            out.nextScheduleText = localized("Show progress details");
        }
        if (!own)
            return out;
        if (!in.restoreJob && item->scheduleType() == 0 && item->modified() == 0 && !otherKind)
            out.startImmediately = oneOffOfShownJob;
        else if (in.restoreJob && item->scheduleType() != 0 && item->modified() == 0)
            out.redraw = true;
        else
            out.enableTime = true;
        return out;
    }

    destinationControls(in, item, out);
    if (item) {
        if (!in.userTouchedImmediate) {
            const bool own = item->username() == userKey;
            if (own && !in.restoreJob && item->scheduleType() == 0 && item->backupType() == in.selectedKind)
                out.startImmediately = oneOffOfShownJob;
            else if (!(own && in.restoreJob))
                out.startImmediately = false;
        }
        out.nextScheduleText = item->scheduleTimeStringForNextSchedule();
    } else {
        out.nextScheduleText = localized("No Event");
        if (!in.userTouchedImmediate)
            out.startImmediately = false;
        out.enableTime = true;
    }
    if (in.statusFile == QLatin1String("0"))
        out.nextScheduleText = localized("Backup status : Disabled");
    return out;
}

} // namespace SchedulerNextEvent
