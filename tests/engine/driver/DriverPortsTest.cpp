#include "engine/driver/DriverPorts.h"

#include <gtest/gtest.h>

TEST(DriverPorts, TheConfiguredArgumentBecomesTheBareNumberOnce)
{
    const struct {
        const char *configured;
        const char *bare;
    } cases[] = {
        {"--port=65368", "65368"},
        {"65368", "65368"},
        {" --port=43720 ", "43720"},
        {"--port=--port=1", "--port=1"}, // only one prefix is the table's own
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DriverPorts::bare(QString::fromLatin1(c.configured)), QString::fromLatin1(c.bare)) << c.configured;
}
