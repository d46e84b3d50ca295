#include "common/platform/PeerNumber.h"

#include <QtNumeric>

#include <gtest/gtest.h>

#include <limits>

// Converting a double outside the integer's range is undefined: such numbers from a peer read as
// none, and the range ends are exact.
TEST(PeerNumber, OnlyNumbersWithinRangeConvert)
{
    const struct {
        double value;
        std::optional<qint64> expected;
    } cases[] = {
        {42.9, 42},
        {-42.9, -42},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {9223372036854774784.0, 9223372036854774784LL}, // the largest double below 2^63
        {9223372036854775808.0, std::nullopt},
        {-9223372036854777856.0, std::nullopt}, // the next double below -2^63
        {1e300, std::nullopt},
        {qInf(), std::nullopt},
        {qQNaN(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PeerNumber::toInt64(c.value), c.expected) << c.value;
}

TEST(PeerNumber, SizesAreWholeNumbersFromZeroToTwoToTheSixtyFour)
{
    const struct {
        double value;
        quint64 expected;
    } cases[] = {
        {42.9, 42},
        {18446744073709549568.0, 18446744073709549568ULL}, // the largest double below 2^64
        {18446744073709551616.0, 0},
        {-1.0, 0},
        {1e300, 0},
        {qInf(), 0},
        {qQNaN(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PeerNumber::toSize(c.value), c.expected) << c.value;
}
