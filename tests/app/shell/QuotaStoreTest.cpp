#include "tests/support/TestBundle.h"

#include "common/foundation/AccountQuotaFile.h"
#include "common/platform/PropertyList.h"
#include "app/shell/QVQuotaStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("alice");

class QuotaStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = AccountQuotaFile::pathForAccount(kAccount);
        ASSERT_FALSE(path.isEmpty());
        QDir().mkpath(QFileInfo(path).absolutePath());
    }

    QVariantMap stored() const { return PropertyList::readDictionary(path); }

    TestBundle bundle{MainBundle::Application::Windowed};
    QString path;
};

TEST_F(QuotaStoreTest, ReadingTakesNumbersAndScrambledTextsWithTheDefaults)
{
    struct Case {
        const char *name;
        QVariantMap file; // empty: no file
        double total;
        double used;
    };
    const Case cases[] = {
        {"no file", {}, 0, 0},
        {"no total", {{"USEDQUOTASIZE", 12.0}}, 5120, 12},
        {"plain numbers", {{"TOTALQUOTASIZE", 2048.0}, {"USEDQUOTASIZE", 100.5}}, 2048, 100.5},
        {"scrambled texts",
         {{"TOTALQUOTASIZE", AccountQuotaFile::scrambledText(4096)},
          {"USEDQUOTASIZE", AccountQuotaFile::scrambledText(10)}},
         4096,
         10},
        {"negative used", {{"TOTALQUOTASIZE", 10.0}, {"USEDQUOTASIZE", -3.0}}, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(PropertyList::write(path, c.file));
        }
        const QVariantMap quota = QVQuotaStore::getQuotaDetails(kAccount);
        EXPECT_DOUBLE_EQ(quota.value("TOTALQUOTASIZE").toDouble(), c.total);
        EXPECT_DOUBLE_EQ(quota.value("USEDQUOTASIZE").toDouble(), c.used);
    }
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a property list");
    broken.close();
    EXPECT_EQ(QVQuotaStore::getQuotaDetails(kAccount),
              (QVariantMap{{"TOTALQUOTASIZE", 0.0}, {"USEDQUOTASIZE", 0.0}}));
}

TEST_F(QuotaStoreTest, StoringScramblesBothSizesAndNeverStoresATotalOfZero)
{
    // A total of 0 never creates the file.
    EXPECT_FALSE(QVQuotaStore::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 0}, {"USEDQUOTASIZE", 5}}));
    EXPECT_FALSE(QFileInfo::exists(path));

    ASSERT_TRUE(QVQuotaStore::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 2048}, {"USEDQUOTASIZE", -1}}));
    EXPECT_EQ(stored().value("TOTALQUOTASIZE"), AccountQuotaFile::scrambledText(2048));
    EXPECT_EQ(stored().value("USEDQUOTASIZE"), AccountQuotaFile::scrambledText(0));

    // Plain numbers already in the file become scrambled texts at the next store; other keys stay.
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"TOTALQUOTASIZE", 100.0}, {"USEDQUOTASIZE", 1.0}, {"Other", "x"}}));
    ASSERT_TRUE(QVQuotaStore::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 300}, {"USEDQUOTASIZE", 30}}));
    EXPECT_EQ(stored().value("TOTALQUOTASIZE"), AccountQuotaFile::scrambledText(300));
    EXPECT_EQ(stored().value("USEDQUOTASIZE"), AccountQuotaFile::scrambledText(30));
    EXPECT_EQ(stored().value("Other"), "x");
    // A zero total changes nothing of what is stored.
    EXPECT_FALSE(QVQuotaStore::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 0}, {"USEDQUOTASIZE", 99}}));
    EXPECT_EQ(stored().value("USEDQUOTASIZE"), AccountQuotaFile::scrambledText(30));

    // An rsync sign-in answer keeps the used size already known.
    ASSERT_TRUE(QVQuotaStore::updateQuotaDetailsForRsync(kAccount, {{"TOTALQUOTASIZE", 500}, {"USEDQUOTASIZE", 0}}));
    EXPECT_DOUBLE_EQ(QVQuotaStore::getQuotaDetails(kAccount).value("TOTALQUOTASIZE").toDouble(), 500);
    EXPECT_DOUBLE_EQ(QVQuotaStore::getQuotaDetails(kAccount).value("USEDQUOTASIZE").toDouble(), 30);
}

TEST_F(QuotaStoreTest, RecalculationRepliesAndTheBar)
{
    using R = QVQuotaStore::Recalculation;
    struct Case {
        const char *reply;
        R::Kind kind;
        double total;
        double used;
        int percent;
    };
    const Case cases[] = {
        {"10485760:5242880", R::Shown, 10240, 5120, 50},
        {" 10485760 :\n5242880\r\n", R::Shown, 10240, 5120, 50},
        {"0:5242880", R::Shown, 0, 5120, 0}, // no total: 0 %, never a division by zero
        {"1024:2048", R::Shown, 1, 2, 100},
        {"10485760", R::Unchanged, 0, 0, 0},
        {"", R::Unchanged, 0, 0, 0},
        {"1:2:3", R::Ignored, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const R r = QVQuotaStore::parseRecalculation(QString::fromUtf8(c.reply));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_DOUBLE_EQ(r.totalMB, c.total);
        EXPECT_DOUBLE_EQ(r.usedMB, c.used);
        EXPECT_EQ(r.percent, c.percent);
    }
    EXPECT_EQ(QVQuotaStore::percentage(0, 100), 0);
    EXPECT_EQ(QVQuotaStore::percentage(33.4, 100), 33);
    EXPECT_EQ(QVQuotaStore::percentage(250, 100), 100);
    EXPECT_TRUE(QVQuotaStore::usedText(5120, 10240).endsWith(QLatin1String(" used")));
    EXPECT_NE(QVQuotaStore::usedText(5120, 10240).indexOf(QLatin1String(" of ")), -1);
}

} // namespace
