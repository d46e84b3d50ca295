// Changes left unsaved in the Settings tab: leaving the tab or closing the window asks whether to
// save them, and the answer decides what the setting files hold.
#include "tests/app/shell/SignedInApplication.h"

#include "common/foundation/GeneralSettingsStore.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/scheduler/SchedulerController.h"
#include "app/settings/AdvanceViewController.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsViewController.h"
#include "common/ui/NetworkViewController.h"
#include "app/views/QVTabViewController.h"

#include <QCheckBox>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

using shelltest::SignedInApplication;

const QString kQuestion = QStringLiteral("Do you want to save the changes?");

// Answers from a script (1 the first button, 0 the second) and keeps what it asked.
struct AnsweringPresenter : QVAlertPresenter {
    QStringList shown;
    QList<int> answers;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
};

class UnsavedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.start(false, [](QVMainControllerOptions &options) {
            options.settingsTab = &SettingsTab::makeTab;
            options.schedulerTab = &SchedulerTab::makeTab;
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        app.controller->setAlertPresenter(&presenter);
        settings = dynamic_cast<SettingsViewController *>(app.controller->views().settings);
        ASSERT_TRUE(settings);
        tabs = app.controller->mTabViewController();
        ASSERT_TRUE(tabs->selectItem(QVTabViewController::kSettings));
    }

    QVariant storedMonochrome() const
    {
        const GeneralSettingsStore::Paths paths =
            GeneralSettingsStore::pathsForAccount(SignedInApplication::kAccount);
        return PropertyList::readDictionary(paths.settings)
            .value(SignedInApplication::kAccount)
            .toMap()
            .value(QStringLiteral("MonochromeMenuIcon"));
    }

    SignedInApplication app;
    AnsweringPresenter presenter;
    SettingsViewController *settings = nullptr;
    QVTabViewController *tabs = nullptr;
};

TEST_F(UnsavedSettingsTest, LeavingTheTabAsksAndSavesOnlyOnYes)
{
    struct Case {
        int answer;
        QVariant stored;
    };
    const QVariant before = storedMonochrome();
    for (const Case &c : {Case{0, before}, Case{1, QVariant(1)}}) {
        SCOPED_TRACE(c.answer);
        presenter.shown.clear();
        presenter.answers = {c.answer};
        ASSERT_TRUE(tabs->selectItem(QVTabViewController::kSettings));
        ASSERT_FALSE(settings->monochromeMenuIcon()->isChecked());
        settings->monochromeMenuIcon()->click();
        ASSERT_TRUE(tabs->selectItem(QVTabViewController::kScheduler));
        EXPECT_EQ(presenter.shown, QStringList{kQuestion});
        EXPECT_EQ(storedMonochrome(), c.stored);
        EXPECT_FALSE(settings->isDirtyWindow()) << "either answer leaves the tab clean";
        if (c.answer == 0) {
            // Back on the tab, it shows what the files hold.
            ASSERT_TRUE(tabs->selectItem(QVTabViewController::kSettings));
            EXPECT_FALSE(settings->monochromeMenuIcon()->isChecked());
        }
    }

    // Without changes the tab is left without a question.
    presenter.shown.clear();
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kSettings));
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kScheduler));
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST_F(UnsavedSettingsTest, ClosingTheWindowAsksOnceAndSavesBothTabs)
{
    auto *scheduler = dynamic_cast<SchedulerController *>(app.controller->views().scheduler);
    ASSERT_TRUE(scheduler);
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kScheduler));
    // The settings tab holds a change while the scheduler shows.
    settings->monochromeMenuIcon()->click();
    ASSERT_TRUE(settings->isDirtyWindow());
    const auto schedules = [] {
        return QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser())
            .read()
            .value_or(QuarvelScheduleFile::Items());
    };
    const qsizetype before = schedules().size();
    scheduler->dayBox(0)->click();
    ASSERT_TRUE(scheduler->isDirtyWindow());
    presenter.answers = {1};
    app.controller->windowShouldClose();
    ASSERT_FALSE(presenter.shown.isEmpty());
    EXPECT_EQ(presenter.shown.first(), kQuestion);
    EXPECT_EQ(presenter.shown.count(kQuestion), 1);
    EXPECT_EQ(storedMonochrome(), QVariant(1));
    EXPECT_FALSE(scheduler->isDirtyWindow());
    EXPECT_GT(schedules().size(), before) << "the scheduler's job is saved";
}

// The shell reloads the bandwidth and advanced sections after a settings change (a sign-in, the
// engine's change notice): its reload reaches the sections the tab shows and drops a throttle
// moved but not saved.
TEST_F(UnsavedSettingsTest, TheShellsReloadReachesTheTabsOwnSections)
{
    QSlider *slider = settings->bandwidthView()->throttleSlider();
    const int stored = slider->value();
    slider->setValue(stored == 10 ? 20 : 10);
    ASSERT_NE(slider->value(), stored);
    ASSERT_TRUE(app.controller->views().network);
    app.controller->views().network->loadPrefrences();
    EXPECT_EQ(slider->value(), stored);
    EXPECT_EQ(app.controller->views().advance, settings->timeMachineDrives());
}

} // namespace
