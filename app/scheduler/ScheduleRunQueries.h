#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QList>
#include <QString>

#include <optional>

// Which scheduled job runs, asked of a schedule list as read at that moment: the scheduler tab
// asks before it changes a job, the backup and restore views before they start work of their own.
// An item runs while its status is "in progress"; "first" is in file order.
namespace ScheduleRunQueries {

std::optional<QuarvelScheduleItem> getRunningSchedule(const QList<QuarvelScheduleItem> &items);
// Among the items of "<account part>: <console>" (and the account's items without a console part).
std::optional<QuarvelScheduleItem> getRunningScheduleOfUser(const QList<QuarvelScheduleItem> &items,
                                                            const QString &accountPart, const QString &console);
bool isScheduleBackupInProgress(const QList<QuarvelScheduleItem> &items);
bool isScheduleBackupInProgressForUser(const QList<QuarvelScheduleItem> &items, const QString &accountPart,
                                       const QString &console);
// A running backup (not a restore) of the account for any console user.
bool isScheduleBackupInProgressForUserIrrespectiveOfProfile(const QList<QuarvelScheduleItem> &items,
                                                            const QString &accountPart);
// The first running item's backup type (0-2, 3 for any other value); 0 when nothing runs.
int runningScheduleBackupType(const QList<QuarvelScheduleItem> &items);
// 1 when the first running item is a restore, else 0.
int scheduleOperationType(const QList<QuarvelScheduleItem> &items);
// The archive cleanup waits: a scheduled job runs, the first running one is a backup, and the
// account's own running schedule is an online one (no running schedule of its own counts as online).
bool isOnlineScheduleBackupUnderway(const QList<QuarvelScheduleItem> &items, const QString &accountPart,
                                    const QString &console);

} // namespace ScheduleRunQueries
