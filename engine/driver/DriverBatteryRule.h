#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class DriverState;

// The low-battery stop of a driver backup's progress: a daily or hourly scheduled backup on a
// machine whose battery is at or below the account's threshold, with the account's battery
// button on, is cancelled once. While the rule holds no progress goes to the monitors.
namespace DriverBatteryRule {

// `batteryStatus` gives the account's entry of "BatteryStatus.plist"; `cancelBackup` is called
// once per job with the low-battery text. True while the rule holds.
bool stops(DriverState &state, const std::function<QVariantMap()> &batteryStatus,
           const std::function<void(const QString &reason)> &cancelBackup);

} // namespace DriverBatteryRule
