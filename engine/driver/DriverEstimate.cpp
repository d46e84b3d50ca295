#include "engine/driver/DriverEstimate.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>

namespace DriverEstimate {

qint64 calculateEstimatedTime(double remaining, double done, qint64 elapsedSeconds,
                              const std::function<quint32()> &random)
{
    const double quotient = double(elapsedSeconds) * remaining / done;
    if (!std::isfinite(quotient) || quotient < 1.0 || quotient >= double(std::numeric_limits<qint64>::max()))
        return 5;
    const qint64 seconds = qint64(quotient);
    if (seconds >= 43201) {
        const quint32 r = random ? random() : QRandomGenerator::global()->generate();
        return 28800 + qint64(r % 14400);
    }
    return seconds;
}

double calulateAverageTransferSpeed(const QStringList &samples)
{
    double sum = 0;
    double previous = 0;
    for (const QString &sample : samples) {
        double value = previous;
        if (sample.size() > 4) {
            const double number = sample.left(sample.size() - 4).toDouble();
            if (sample.endsWith(QLatin1String("kB/s")))
                value = number * 1024;
            else if (sample.endsWith(QLatin1String("MB/s")))
                value = number * 1024 * 1024;
            else if (sample.endsWith(QLatin1String("GB/s")))
                value = number * 1024 * 1024 * 1024;
        }
        sum += value;
        previous = value;
    }
    return sum == 0 ? 51200.0 : sum / 10.0;
}

bool checkEstimatedTimeRange(double sizeBytes, double hours)
{
    if (hours <= 1.0)
        return true;
    if (hours <= 1.5 || hours > 12.5)
        return false;
    const int n = int(std::ceil(hours - 0.5));
    return sizeBytes >= 1073741824.0 * (n - 1);
}

} // namespace DriverEstimate
