#include "engine/driver/DriverBatteryRule.h"

#include "engine/driver/DriverState.h"
#include "common/foundation/QuarvelScheduleItem.h"

bool DriverBatteryRule::stops(DriverState &state, const std::function<QVariantMap()> &batteryStatus,
                              const std::function<void(const QString &reason)> &cancelBackup)
{
    std::unique_lock lock(state.lock());
    const auto &item = state.gCurrentSchedule;
    if (!state.isBatteryPresent || !item || !(item->frequency() == 2 || item->frequency() == 5) ||
        !(item->backupType() == 0 || item->backupType() == 1))
        return false;
    const double limit =
        state.batteryDetailsDictionary.value(state.gQuarvelUserName).toMap().value(QStringLiteral("batteryPercent")).toDouble();
    if (state.currentCapacity.toDouble() > limit)
        return false;
    lock.unlock();
    const QVariantMap status = batteryStatus ? batteryStatus() : QVariantMap();
    if (status.value(QStringLiteral("batteryButtonStatus")).toInt() != 1)
        return false;
    lock.lock();
    if (!state.isBatteryBackupStopped) {
        state.isBatteryBackupStopped = true;
        lock.unlock();
        if (cancelBackup)
            cancelBackup(QStringLiteral("Backup operation has been cancelled due to low battery.\n"));
    }
    return true;
}
