// The database-fed loops' hand-over: slices of 2,000 once 8,000 wait (online only), the whole
// list on an empty page below 8,000.
#include "engine/legacy/LegacyDatabasePages.h"

#include <gtest/gtest.h>

namespace {
QList<QVariantMap> rows(int count)
{
    QList<QVariantMap> out;
    for (int i = 0; i < count; ++i)
        out << QVariantMap{{"FILE_PATH", QStringLiteral("/f%1").arg(i)}};
    return out;
}
} // namespace

TEST(LegacyDatabasePages, OnlineBackupsHandOverSlicesLocalOnesGather)
{
    LegacyDatabasePages online(true);
    EXPECT_TRUE(online.addPage(rows(4000)).isEmpty());
    const auto slices = online.addPage(rows(4000)); // 8,000 waiting
    ASSERT_EQ(slices.size(), 1);
    EXPECT_EQ(slices[0].size(), 2000);
    EXPECT_EQ(slices[0].first().value("FILE_PATH"), "/f0");
    EXPECT_EQ(online.pending(), 6000);
    EXPECT_EQ(online.emptyPage().size(), 6000);
    EXPECT_EQ(online.pending(), 0);

    LegacyDatabasePages local(false);
    EXPECT_TRUE(local.addPage(rows(4000)).isEmpty());
    EXPECT_TRUE(local.addPage(rows(4000)).isEmpty());
    EXPECT_TRUE(local.addPage(rows(1)).isEmpty());
    // Only an empty page hands a local backup's rows over: one slice while 8,000 or more wait.
    EXPECT_EQ(local.emptyPage().size(), 2000);
    EXPECT_EQ(local.emptyPage().size(), 6001);
    EXPECT_TRUE(local.takeRest().isEmpty());
}
