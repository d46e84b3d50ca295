#include "tests/support/SignedOutAccount.h"
#include "tests/support/TestBundle.h"

#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {
const QString kVorn = QStringLiteral("ExecuterPathVorn");
const QString kDedupVorn = QStringLiteral("ExecuterPathDedupVorn");
} // namespace

TEST(ZPLocalizedString, NullKeyGivesEmptyTextAndLoadsNothing)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    QFile::remove(bundle.bundlePath() + "/Localizable.plist");
    EXPECT_EQ(ZPLocalizedString(QString()), QString(""));
    // The table was not loaded by the null key: written now, the next lookup finds it.
    TestBundle second(MainBundle::Application::Windowed, {{"OK", "Fine"}});
    EXPECT_EQ(ZPLocalizedString("OK"), "Fine");
}

TEST(ZPLocalizedString, MissingEntryComesBackAsTheKey)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    EXPECT_EQ(ZPLocalizedString("Could not reach the server."), "Could not reach the server.");
    EXPECT_EQ(ZPLocalizedString("ApplicationName"), "Quarvel");
}

TEST(ZPLocalizedString, WithoutTableEveryKeyIsItselfAndTheLoadIsRetried)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed, {{"OK", "Fine"}});
    const QString table = bundle.bundlePath() + "/Localizable.plist";
    ASSERT_TRUE(QFile::rename(table, table + ".aside"));
    ZPUtility::installDedupKeySwap();
    ZPUtility::setUserTypeWithDedupState(true);
    EXPECT_EQ(ZPLocalizedString("OK"), "OK");
    EXPECT_EQ(ZPLocalizedString(kVorn), kDedupVorn); // the swap does not need the table
    ASSERT_TRUE(QFile::rename(table + ".aside", table));
    EXPECT_EQ(ZPLocalizedString("OK"), "Fine");
}

TEST(ZPLocalizedString, DedupSwapOnlyOutsideTheEngine)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    struct Case {
        MainBundle::Application app;
        bool dedup;
        QString expected;
    };
    const QString plain = bundle.relocated("/usr/bin/qvornutil");
    const QString dedup = bundle.relocated("/usr/bin/qvornutil-dedup");
    const QList<Case> cases = {
        {MainBundle::Application::Windowed, false, plain},
        {MainBundle::Application::Windowed, true, dedup},
        {MainBundle::Application::Monitor, true, dedup},
        {MainBundle::Application::Engine, true, plain},
    };
    ZPUtility::installDedupKeySwap();
    for (const Case &c : cases) {
        MainBundle::setApplication(c.app);
        ZPUtility::setUserTypeWithDedupState(c.dedup);
        EXPECT_EQ(ZPLocalizedString(kVorn), c.expected) << int(c.app) << c.dedup;
    }
}

TEST(ZPLocalizedString, DedupSwapWithoutDedupEntryGivesTheSwappedKey)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    QVariantMap table = bundle.table();
    table.remove(kDedupVorn);
    ASSERT_TRUE(PropertyList::write(bundle.bundlePath() + "/Localizable.plist", table));
    ZPUtility::installDedupKeySwap();
    ZPUtility::setUserTypeWithDedupState(true);
    EXPECT_EQ(ZPLocalizedString(kVorn), kDedupVorn);
    ZPUtility::setUserTypeWithDedupState(false);
    EXPECT_EQ(ZPLocalizedString(kVorn), bundle.relocated("/usr/bin/qvornutil"));
}

TEST(ZPLocalizedString, KeySwapAppliesOnlyWhileInstalled)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString plain = bundle.relocated("/usr/bin/qvornutil");
    ZPUtility::setUserTypeWithDedupState(true);
    EXPECT_EQ(ZPLocalizedString(kVorn), plain); // what the engine sees: it installs no swap
    ZPUtility::installDedupKeySwap();
    EXPECT_EQ(ZPLocalizedString(kVorn), bundle.relocated("/usr/bin/qvornutil-dedup"));
    setZPLocalizedStringKeySwap({});
    EXPECT_EQ(ZPLocalizedString(kVorn), plain);
}

TEST(ZPUtility, AccountKind)
{
    SignedOutAccount account;
    EXPECT_FALSE(ZPUtility::isDedupServer());
    EXPECT_FALSE(ZPUtility::isDedupUser());
    ZPUtility::setUserTypeWithDedupState(true);
    EXPECT_EQ(ZPUtility::userType(), 2);
    EXPECT_TRUE(ZPUtility::isDedupServer());
    EXPECT_TRUE(ZPUtility::isDedupUser());
    ZPUtility::setUserTypeWithDedupState(false);
    EXPECT_EQ(ZPUtility::userType(), 0);
    EXPECT_FALSE(ZPUtility::isDedupServer());
    ZPUtility::setTabViewPlanType(7);
    EXPECT_EQ(ZPUtility::getTabViewPlanType(), 7);
}

TEST(ZPUtility, ShouldRetainLogsOnlyForTextOne)
{
    TestBundle bundle(MainBundle::Application::Engine);
    const QString file = bundle.pathForKey("RetainDetailsFile");
    EXPECT_FALSE(ZPUtility::shouldRetainLogs());
    const QList<QPair<QVariant, bool>> cases = {
        {QString("1"), true}, {QString("0"), false}, {1, false}, {true, false}, {QString("yes"), false}};
    for (const auto &[value, expected] : cases) {
        ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"ShouldRetainLogs", value}}));
        EXPECT_EQ(ZPUtility::shouldRetainLogs(), expected) << value.toString().toStdString();
    }
}
