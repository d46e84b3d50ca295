#include "monitor/update/UpdateRules.h"

#include "common/categories/ZephaneExtension.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UpdateRulesTest, VersionOrder)
{
    const struct {
        const char *installed, *offered;
        bool older;
    } cases[] = {
        {"10.2", "10.2.1", true},   {"10.2", "10.2.0", true},   {"10.2.0", "10.2", false},
        {"10.2", "10.2", false},    {"1.0.9", "1.0.10", true},  {"2.0", "1.9.9", false},
        {"1.0.0", "2.0.0", true},   {"", "1.0", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isOlderThanVersion(QString::fromLatin1(c.installed), QString::fromLatin1(c.offered)), c.older)
            << c.installed << " vs " << c.offered;
}

TEST(UpdateRulesTest, RemindMeLaterAndAutomaticChecks)
{
    const QList<QPair<QString, qint64>> choices{
        {QStringLiteral("1 day"), 86400},     {QStringLiteral("2 days"), 172800},  {QStringLiteral("3 days"), 259200},
        {QStringLiteral("4 days"), 345600},   {QStringLiteral("5 days"), 432000},  {QStringLiteral("10 days"), 864000},
        {QStringLiteral("15 days"), 1296000}, {QStringLiteral("a week"), 86400},   {QString(), 86400}};
    for (const auto &c : choices)
        EXPECT_EQ(UpdateRules::postponeSeconds(c.first), c.second) << c.first.toStdString();

    EXPECT_TRUE(UpdateRules::checksAutomatically(QStringLiteral("10.2.1")));
    EXPECT_TRUE(UpdateRules::checksAutomatically(QStringLiteral("10.2.10")));
    EXPECT_FALSE(UpdateRules::checksAutomatically(QStringLiteral("10.2.100")));
    EXPECT_FALSE(UpdateRules::checksAutomatically(QStringLiteral("3.00")));
}

TEST(UpdateRulesTest, ByteLabels)
{
    EXPECT_EQ(UpdateRules::byteLabel(999, 2500000), QStringLiteral("999 B of 2.5 MB"));
    EXPECT_EQ(UpdateRules::byteLabel(1000, 2500000), QStringLiteral("1 KB of 2.5 MB"));
    EXPECT_EQ(UpdateRules::byteLabel(999999, 0), QStringLiteral("1000 KB of 0.0 MB"));
    EXPECT_EQ(UpdateRules::byteLabel(1000000, 2500000), QStringLiteral("1.0 MB of 2.5 MB"));
    EXPECT_EQ(UpdateRules::byteLabel(999999999, 1500000000), QStringLiteral("1000.0 MB of 1500.0 MB"));
    EXPECT_EQ(UpdateRules::byteLabel(1000000000, 1500000000), std::nullopt);
}

TEST(UpdateRulesTest, SetupNamesThatMayBecomePaths)
{
    for (const char *good : {"Quarvel-2.0.deb", "quarvel_2.0_amd64.deb", "setup"})
        EXPECT_TRUE(UpdateRules::isAcceptableSetupName(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", "../x.deb", "a/b.deb", "a\\b.deb", "..", "a..deb", ".hidden.deb", "."})
        EXPECT_FALSE(UpdateRules::isAcceptableSetupName(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(UpdateRules::setupStem(QStringLiteral("Quarvel-2.0.deb")), QStringLiteral("Quarvel-2.0"));
    EXPECT_EQ(UpdateRules::setupStem(QStringLiteral("setup")), QStringLiteral("setup"));
}

TEST(UpdateRulesTest, DateFileRoundTripAndMissingFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("updatedate.xml"));
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 30, 15));
    EXPECT_EQ(UpdateRules::nextCheck(file, now), now.addSecs(-600)) << "no file: due at once";

    ASSERT_TRUE(UpdateRules::setNextCheck(file, now.addSecs(86400)));
    EXPECT_EQ(UpdateRules::nextCheck(file, now), now.addSecs(86400));

    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("<plist><dict><key>date</key><integer>1</integer></dict></plist>");
    broken.close();
    EXPECT_EQ(UpdateRules::nextCheck(file, now), now.addSecs(-600)) << "fields missing: due at once";
}

} // namespace
