#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The periodic cleanup's decisions, apart from files and runs: the sync-date texts, the day count,
// what a cleanup row asks for, the mass-deletion guard and the delete lists.
namespace PeriodicCleanupRules {

// "2026-12-13 00:05:09 +0000": how a first-missing date is stored.
QString dateText(const QDateTime &when);
std::optional<QDateTime> parseDateText(const QString &text);
// Whole days from `since` to `now` (0 for a `since` in the future).
qint64 wholeDays(const QDateTime &since, const QDateTime &now);

enum class Decision {
    Keep,         // nothing to change
    MarkPresent,  // store "NA": the file is here (again)
    StampMissing, // store the date text of now: first found missing
    Delete,       // missing long enough: delete it from the account
};
// A row with the sync date `syncDate` whose file is `present` or not; `days` is the setting
// "mNumberOfDays". A stamp that is no date text is treated as a first finding, never as old.
Decision classify(const QString &syncDate, bool present, bool timeMachine, qint64 days, const QDateTime &now);

// The share in percent of `toDelete` among `total` files; infinite when there are files to delete
// and no total.
double share(qint64 toDelete, qint64 total);
// The guard: the deletion runs only while the share stays at or below the limit.
bool guardAllows(qint64 limitPercent, double sharePercent);

// The delete lists: at most 5,000 paths a list (4,999 in each but the last).
QList<QStringList> deleteLists(const QStringList &paths);
// The paths, then the two thumbnail names of each image among them.
QStringList withThumbnails(const QStringList &paths);

} // namespace PeriodicCleanupRules
