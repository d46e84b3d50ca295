// The sets' Total Size follows files changed after the sign-in: opening a backup tab asks the engine
// to measure the sets' items again, as the sign-in does.
#include "tests/app/shell/SignedInApplication.h"

#include "app/views/QVTabViewController.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using shelltest::allTabs;
using shelltest::myName;
using shelltest::SignedInApplication;

TEST(BackupSetSizes, OpeningABackupTabAsksTheEngineToMeasureTheSetsAgain)
{
    SignedInApplication app;
    app.start(true, allTabs);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QVTabViewController *tabs = app.controller->mTabViewController();
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kSettings));
    app.peer.clearFrames();

    QVMainTableView *list = tabs->mTableView;
    const int row = int(tabs->itemTitles().indexOf(QVTabViewController::kLocalBackup));
    ASSERT_GE(row, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return !app.peer.framesOfType(QStringLiteral("CalculateSize")).isEmpty(); }));
    const QList<QVariantMap> asked = app.peer.framesOfType(QStringLiteral("CalculateSize"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("profileName"), myName()},
                           {QStringLiteral("quarvelUserName"), SignedInApplication::kAccount},
                           {QStringLiteral("userType"), 0}}));
}

} // namespace
