#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

// The console's texts of a schedule: its day digits ("1" Sunday to "7" Saturday), its next-run
// and cut-off times, and the next run they give. Only a time's time of day counts; the date is
// always today's, in the engine's local zone. `now` is passed in.
namespace ConsoleScheduleTimes {

// One entry per character: a digit d gives d - 1, anything else -1 ("Immediate" gives nine -1).
QList<int> daysFromText(const QString &text);
// The item's days as the console writes them: each day plus one, in the item's order.
QString textFromDays(const QList<int> &days);

// "yyyy-MM-dd HH:mm:ss" of the first two words, the zone of the text ignored (same wall clock).
QDateTime ignoringZone(const QString &text);

// The time of day of a next-run text; 00:00:00 when nothing reads.
QTime nextRunTimeOfDay(const QString &text);

// Where a cut-off text comes from: each tries its own forms.
enum class CutOffSource { ChangeOnline, ChangeLocal, Creation };
QTime cutOffTimeOfDay(const QString &text, CutOffSource source);

// The next run of a schedule at `date`'s time of day with the frequency and days, from today.
QDateTime nextTransferDate(const QDateTime &date, int frequency, const QList<int> &days, const QDateTime &now);
QDateTime nextTransferDate(const QTime &timeOfDay, int frequency, const QList<int> &days,
                           const QDateTime &now);

// "yyyy-MM-dd HH:mm:ss +hhmm" of a schedule time, and the online item's "MM-dd-yyyy HH:mm:ss".
QString scheduleTimeText(const QDateTime &time);
QString onlineTimeText(const QDateTime &time);
// "hh:mm:ss AM" of a cut-off time.
QString cutOffText(const QDateTime &time);

} // namespace ConsoleScheduleTimes
