// The online backup job's quota figures: the record a profile keeps of its account, a record
// without its total, and the used quota counted again from the account's listing.
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "common/foundation/AccountQuotaFile.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/legacy/LegacyJobQuota.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("ann");

class LegacyJobQuotaTest : public testing::Test {
protected:
    void SetUp() override
    {
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")}});
        profile = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
        ASSERT_TRUE(QDir().mkpath(homes.path() + QLatin1Char('/') + profile));
        ProfileAccountFiles::installProfileLookup([this](const QString &) { return QStringList{profile}; });
    }
    void TearDown() override { ProfileAccountFiles::installProfileLookup(nullptr); }

    QString record() const
    {
        return ProfileAccountFiles::path(QStringLiteral("UserDetailsPath"), profile, kAccount);
    }
    void store(const QVariantMap &values)
    {
        QDir().mkpath(QFileInfo(record()).absolutePath());
        ASSERT_TRUE(PropertyList::write(record(), values));
    }

    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    QString profile;
};

} // namespace

TEST_F(LegacyJobQuotaTest, ARecordReadsAsNumbersAndWithoutItsTotalAsTheSmallestPlan)
{
    struct Case {
        const char *name;
        QVariantMap stored; // empty: no record at all
        double total, used;
    };
    const Case cases[] = {
        {"no record", {}, 0, 0},
        {"no total", {{"USEDQUOTASIZE", 12.5}}, 5120, 12.5},
        {"scrambled texts",
         {{"TOTALQUOTASIZE", encryptedString("2048.000000")}, {"USEDQUOTASIZE", encryptedString("7.5")}},
         2048,
         7.5},
        {"a negative used value", {{"TOTALQUOTASIZE", 100.0}, {"USEDQUOTASIZE", -3.0}}, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record());
        if (!c.stored.isEmpty())
            store(c.stored);
        const QVariantMap quota = LegacyJobQuota::getQuotaDetails(kAccount);
        EXPECT_DOUBLE_EQ(quota.value("TOTALQUOTASIZE").toDouble(), c.total);
        EXPECT_DOUBLE_EQ(quota.value("USEDQUOTASIZE").toDouble(), c.used);
    }
}

TEST_F(LegacyJobQuotaTest, ARecountStoresTheTotalItReadAndATotalOfZeroStoresNothing)
{
    // No listing: nothing is used; the record's missing total is stored as the smallest plan's.
    store({{"USEDQUOTASIZE", 40.0}, {"Other", "kept"}});
    ASSERT_TRUE(LegacyJobQuota::updateQuotaAfterBackupUsingLDB(kAccount));
    const QVariantMap written = PropertyList::readDictionary(record());
    EXPECT_EQ(written.value("TOTALQUOTASIZE").toString(), encryptedString("5120.000000"));
    EXPECT_EQ(written.value("USEDQUOTASIZE").toString(), encryptedString("0.000000"));
    EXPECT_EQ(written.value("Other").toString(), "kept");

    EXPECT_FALSE(
        LegacyJobQuota::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 0.0}, {"USEDQUOTASIZE", 9.0}}));
    EXPECT_DOUBLE_EQ(LegacyJobQuota::getQuotaDetails(kAccount).value("TOTALQUOTASIZE").toDouble(), 5120);
    EXPECT_DOUBLE_EQ(LegacyJobQuota::getQuotaDetails(kAccount).value("USEDQUOTASIZE").toDouble(), 0);

    // Without any record nothing is known: the recount stores nothing.
    QFile::remove(record());
    EXPECT_FALSE(LegacyJobQuota::updateQuotaAfterBackupUsingLDB(kAccount));
    EXPECT_FALSE(QFileInfo::exists(record()));
}
