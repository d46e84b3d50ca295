// What a new sign-in does to the signed-in main window's real tabs.
#include "tests/app/shell/SignedInApplication.h"
#include "tests/support/QVSessionSignalTestAccess.h"

#include "app/localbackup/LocalBackupTab.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/settings/SettingsTab.h"
#include "app/shell/QVSessionSignal.h"
#include "app/sync/SyncTab.h"
#include "app/trash/AccountListPages.h"
#include "app/views/QVTabViewController.h"

#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using shelltest::SignedInApplication;
using shelltest::allTabs;

class SignInShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::ensureApplication();
        QVSessionSignalTestAccess::setSink([](const QString &, const QVariantMap &) {});
    }
    void TearDown() override { QVSessionSignalTestAccess::setSink({}); }
};

} // namespace

// The backup tab's local choice, left selected by the account before, gives way to the online
// choice at the next sign-in, and the sidebar's search goes back to the account.
TEST_F(SignInShell, ASignInStartsOnTheOnlineChoice)
{
    SignedInApplication app;
    app.start(false, allTabs);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QVTabViewController *tabs = app.controller->mTabViewController();
    auto *container = dynamic_cast<DedupBackupContainerViewController *>(app.controller->views().container);
    ASSERT_NE(container, nullptr);
    tabs->displayBackupView();
    QCoreApplication::processEvents();
    ASSERT_TRUE(container->localBackupRadioButton()->isVisible());

    QTest::mouseClick(container->localBackupRadioButton(), Qt::LeftButton);
    ASSERT_FALSE(container->isOnlineSelected());
    ASSERT_EQ(tabs->mSearchField->placeholderText(), QStringLiteral("Search your local disk"));

    app.controller->loginSuccessfulWithDetails({}, {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(container->isOnlineSelected());
    EXPECT_TRUE(container->onlineBackupRadioButton()->isChecked());
    EXPECT_EQ(tabs->mSearchField->placeholderText(), QStringLiteral("Search your account"));
}
