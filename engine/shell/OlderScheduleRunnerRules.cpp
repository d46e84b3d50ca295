#include "engine/shell/OlderScheduleRunnerRules.h"

#include "common/foundation/ScheduleNextRun.h"
#include "engine/scheduler/QuarvelSchedulerController.h"

namespace OlderScheduleRunnerRules {

bool isDue(int status, const QDateTime &itemTime, const QDateTime &now, bool missedJobsMayStart)
{
    const auto minutes = static_cast<quint64>(itemTime.secsTo(now) / 60);
    return (status == 0 && minutes <= 15) || (minutes >= 16 && missedJobsMayStart && itemTime < now);
}

std::optional<QDateTime> moveOn(int frequency, const QDateTime &itemTime, const QDateTime &now,
                                const std::function<QDateTime()> &nextSelectedDay)
{
    // Today and the time of day are the user's, whatever zone either time comes in.
    const QDateTime item = itemTime.toLocalTime();
    const QDateTime current = now.toLocalTime();
    switch (frequency) {
    case 0:
        return std::nullopt;
    case 1:
        return ScheduleNextRun::localTimeOn(
            current.date(), QTime(current.time().hour(), item.time().minute(), item.time().second()));
    case 2:
    case 3:
    case 4: {
        // Calendar steps on the user's clock: the item's time of day whatever daylight-saving night
        // lies between, and never a time the clock skips.
        const QDateTime next = ScheduleNextRun::localTimeOn(current.date(), item.time());
        if (next >= now)
            return next;
        const QDate later = frequency == 2   ? current.date().addDays(1)
                            : frequency == 3 ? current.date().addDays(7)
                                             : current.date().addMonths(1);
        return ScheduleNextRun::localTimeOn(later, item.time());
    }
    case 5:
        return nextSelectedDay ? nextSelectedDay() : itemTime;
    default:
        return itemTime;
    }
}

bool isSystemDateEqualToScheduledDate(const QDateTime &date, const QDateTime &now)
{
    const QDateTime a = date.toLocalTime();
    const QDateTime b = now.toLocalTime();
    return a.date() == b.date() && a.time().hour() == b.time().hour() && a.time().minute() == b.time().minute();
}

bool noScheduledJobsAlertDue(const QDateTime &marker, const QDateTime &now, qint64 failDays)
{
    const qint64 days = failDays <= 0 ? 2 : failDays;
    return marker.isValid() && marker.secsTo(now) / 86400 >= days;
}

QStringList removeScheduleItemsForUser(QStringList owners, const QString &account)
{
    for (qsizetype i = 0; i < owners.size(); ++i)
        if (owners.at(i) == account)
            owners.removeAt(i); // the next item moves here and is passed over
    return owners;
}

bool skipForLowBattery(const QVariantMap &accountSettings, int frequency, int backupType, const QVariantMap &battery)
{
    if (accountSettings.value(QStringLiteral("batteryButtonStatus")).toInt() != 1)
        return false;
    if ((frequency != 2 && frequency != 5) || (backupType != 0 && backupType != 1) || battery.isEmpty())
        return false;
    return battery.value(QStringLiteral("Current Capacity")).toInt() <
               accountSettings.value(QStringLiteral("batteryPercent")).toInt() &&
           !QuarvelSchedulerController::isBatteryCharged(battery);
}

} // namespace OlderScheduleRunnerRules
