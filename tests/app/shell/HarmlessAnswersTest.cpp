// The questions of the settings and local backup tabs in real boxes, answered with Escape: each box
// closes on its harmless answer and nothing is saved, started, removed or relaunched.
#include "tests/support/EscapingPresenter.h"
#include "tests/app/shell/SignedInApplication.h"

#include "common/account/QVSupportFileManager.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "app/localbackup/LocalBackupTab.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/settings/LanguageSwitch.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsViewController.h"
#include "app/signin/QVAccountFiles.h"
#include "app/views/QVTabViewController.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using shelltest::SignedInApplication;

TEST(HarmlessAnswersTest, EscapeOnEachQuestionOfTheTabsTakesTheHarmlessAnswer)
{
    SignedInApplication app;
    app.start(true, [](QVMainControllerOptions &options) {
        options.backupTab = &QVMainControllerBackupHost::makeTab;
        options.localTab = &LocalBackupTab::makeTab;
        options.settingsTab = &SettingsTab::makeTab;
        options.schedulerTab = &SchedulerTab::makeTab;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto *settings = dynamic_cast<SettingsViewController *>(app.controller->views().settings);
    auto *local = dynamic_cast<LocalBackupViewController *>(app.controller->views().local);
    ASSERT_TRUE(settings && local);
    QVTabViewController *tabs = app.controller->mTabViewController();
    EscapingPresenter desktop(app.controller->mainWindow());
    app.controller->setAlertPresenter(&desktop);

    const auto storedMonochrome = [] {
        const GeneralSettingsStore::Paths paths = GeneralSettingsStore::pathsForAccount(SignedInApplication::kAccount);
        return PropertyList::readDictionary(paths.settings)
            .value(SignedInApplication::kAccount)
            .toMap()
            .value(QStringLiteral("MonochromeMenuIcon"));
    };
    const QString localSet =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(QVAccountFiles::LocalBackupsetPath);
    ASSERT_TRUE(BackupSetFiles::writeArray(localSet, {QStringLiteral("/etc/hosts")}));
    const auto anotherLanguage = [settings] {
        QComboBox *popup = settings->languagePopup();
        for (int i = 0; i < popup->count(); ++i)
            if (i != popup->currentIndex())
                return i;
        return -1;
    };

    struct Case {
        const char *name;
        std::function<void()> prepare, act;
        const char *question; // its first words
        const char *harmless;
        // What stays as it was.
        std::function<void()> unchanged;
    };
    const QVariant monochrome = storedMonochrome();
    const Case cases[] = {
        {"leaving the settings tab with a change",
         [&] {
             ASSERT_TRUE(tabs->selectItem(QVTabViewController::kSettings));
             settings->monochromeMenuIcon()->click();
         },
         [&] { ASSERT_TRUE(tabs->selectItem(QVTabViewController::kScheduler)); }, "Do you want to save the changes?",
         "No", [&] { EXPECT_EQ(storedMonochrome(), monochrome); }},
        {"Verify Now while a backup runs", [&] { app.running(0, 0); }, [&] { EXPECT_FALSE(settings->verifyNow()); },
         "Backup is in progress. Click on 'Yes' if you wish to restart", "No", [] {}},
        {"another language",
         [&] { ASSERT_GE(anotherLanguage(), 0) << "the popup offers a second language"; },
         [&] {
             const int other = anotherLanguage();
             settings->languagePopup()->setCurrentIndex(other);
             settings->selectLanguage(other);
         },
         "You are changing the application language to", "No",
         [&] {
             EXPECT_FALSE(app.detached.contains(QStringLiteral("(relaunch)")));
             EXPECT_EQ(settings->languagePopup()->currentIndex(),
                       LanguageSwitch::indexFor(LanguageSwitch::firstPreferredLanguage()));
         }},
        {"local Backup Now while the online backup runs", [&] { app.running(0, 0); }, [&] { local->backupNow(); },
         "Backup is in progress. Would you like to schedule Local Backup?", "No",
         [&] { EXPECT_NE(tabs->selectedTitle(), QVTabViewController::kScheduler); }},
        {"removing the whole local set", [] {}, [&] { local->removeAllItems(); },
         "Are you sure you want to remove all item(s) from backup set ?", "No",
         [&] { EXPECT_EQ(BackupSetFiles::readArray(localSet), QStringList{QStringLiteral("/etc/hosts")}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tabs->selectItem(QVTabViewController::kBackup));
        c.prepare();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        desktop.seen.clear();
        c.act();
        ASSERT_NO_FATAL_FAILURE(desktop.expectOneQuestionAnsweredHarmlessly(c.question, c.harmless));
        c.unchanged();
    }
    app.controller->setAlertPresenter(&app.presenter);
}

} // namespace
