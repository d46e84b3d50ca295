#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The decisions of the engine controller's older schedule runner, whose thread is never started
// (scheduled jobs run through the schedule watcher): when an item is due, how a missed item moves
// on, the minute comparison, the no-scheduled-jobs reminder's day count and the way the runner
// removes an account's items.
namespace OlderScheduleRunnerRules {

// Due when not started and at most 15 whole minutes late (a time less than a minute ahead counts),
// or 16 minutes late or more while missed jobs may start. Minutes are taken as unsigned, so a time
// further ahead counts as far in the past, yet is never before now.
bool isDue(int status, const QDateTime &itemTime, const QDateTime &now, bool missedJobsMayStart);

// The time a past item moves on to; nothing for an immediate item (frequency 0), which goes.
// Hourly (1): today at the current hour with the item's minute and second; daily, weekdays and
// monthly (2, 3, 4): today at the item's time, plus a day, 7 days or a month when that is past;
// selected days (5): `nextSelectedDay`.
std::optional<QDateTime> moveOn(int frequency, const QDateTime &itemTime, const QDateTime &now,
                                const std::function<QDateTime()> &nextSelectedDay = {});

// The same date and the same hour and minute.
bool isSystemDateEqualToScheduledDate(const QDateTime &date, const QDateTime &now);

// The reminder that no backup is scheduled is due once the marker is `failDays` whole days old
// (0 or less means 2).
bool noScheduledJobsAlertDue(const QDateTime &marker, const QDateTime &now, qint64 failDays);

// The account's low-battery rule for a due item: skipped when the rule is on ("batteryButtonStatus"
// 1), the item is daily (2) or on selected days (5) with backup type 0 or 1, and the battery is
// below "batteryPercent" and not charged. A machine without a battery never skips.
bool skipForLowBattery(const QVariantMap &accountSettings, int frequency, int backupType, const QVariantMap &battery);

// The item owners after the runner's removal of `account`'s items: it walks by position, so the
// item that moves into a removed item's place is not looked at.
QStringList removeScheduleItemsForUser(QStringList owners, const QString &account);

} // namespace OlderScheduleRunnerRules
