#include "common/platform/PeerNumber.h"

#include <cmath>

std::optional<qint64> PeerNumber::toInt64(double value)
{
    // 2^63 is exact as a double; every double below it (and from -2^63 up) fits once truncated.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit)
        return std::nullopt;
    return qint64(value);
}

quint64 PeerNumber::toSize(double value)
{
    constexpr double kLimit = 18446744073709551616.0; // 2^64, exact
    if (!std::isfinite(value) || value < 0 || value >= kLimit)
        return 0;
    return quint64(value);
}
