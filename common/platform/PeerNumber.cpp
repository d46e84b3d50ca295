#include "platform/PeerNumber.h"

#include <cmath>

std::optional<qint64> PeerNumber::toInt64(double value)
{
    // 2^63 is exact as a double; every double below it (and from -2^63 up) fits once truncated.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit)
        return std::nullopt;
    return qint64(value);
}
