// A change of the desktop's appearance reaches the views: the online backup view applies its
// administrator's lock, titles, fonts and faces again.
#include "tests/app/shell/SignedInApplication.h"

#include "common/account/QVSupportFileManager.h"
#include "app/onlinebackup/BackupViewController.h"
#include "common/platform/PropertyList.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using shelltest::SignedInApplication;

} // namespace

TEST(Appearance, APaletteChangeGivesTheOnlineViewItsLookAndLockAgain)
{
    SignedInApplication app;
    app.start(false, [](QVMainControllerOptions &options) { shelltest::allTabs(options); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto *backup = dynamic_cast<BackupViewController *>(app.controller->views().backup);
    ASSERT_TRUE(backup);
    QPushButton *backupNow = backup->startBackupImmdtly();
    QPushButton *change = backup->changeButton();

    // What the view shows was changed meanwhile: another look, and the administrator locked the set.
    backupNow->setFont(QFont(QStringLiteral("Courier"), 9));
    backupNow->setStyleSheet(QString());
    ASSERT_TRUE(change->isEnabled());
    ASSERT_TRUE(PropertyList::write(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath),
        QVariantMap{{QStringLiteral("Default BackupSet"), true}}));

    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    QApplication::setPalette(before);

    EXPECT_EQ(backupNow->font().family(), QStringLiteral("HelveticaNeue"));
    EXPECT_EQ(backupNow->font().pointSize(), 14);
    EXPECT_TRUE(backupNow->styleSheet().contains(QColor(0, 113, 188).name())) << backupNow->styleSheet().toStdString();
    EXPECT_FALSE(change->isEnabled());
    EXPECT_TRUE(backup->lockImage()->isVisibleTo(backup));
    EXPECT_TRUE(change->text().isEmpty()) << "a locked button keeps the lock's look";
}
