#pragma once

#include <QStringList>

#include <functional>

// The driver's progress figures: the estimated remaining time, the average of the kept speed
// samples and whether an estimate is plausible for a size.
namespace DriverEstimate {

// Seconds left: elapsed x remaining / done; 5 when that is not positive, and a random value from
// 8 to 12 hours when it would pass 12 hours. `random` gives a fresh 32-bit number.
qint64 calculateEstimatedTime(double remaining, double done, qint64 elapsedSeconds,
                              const std::function<quint32()> &random = {});
// Bytes per second over the ten sample slots ("100.00kB/s", "1.00MB/s"...); 51,200 without any.
double calulateAverageTransferSpeed(const QStringList &samples);
bool checkEstimatedTimeRange(double sizeBytes, double hours);

} // namespace DriverEstimate
