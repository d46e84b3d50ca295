#include "tests/app/settings/RecordingHost.h"

#include "app/scheduler/SchedulerController.h"

#include "tests/support/TestBundle.h"

#include <gtest/gtest.h>

namespace {

TEST(SchedulerBackButton, TheLocalTabsScheduleButtonShowsItAndHidingItSelectsTheOnlineJob)
{
    RecordingHost::ensureApplication();
    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingHost host;
    SchedulerController::Options options;
    options.schedulePath = [&bundle] { return bundle.root() + QStringLiteral("/Schedules.plist"); };
    options.account = [] {
        return ScheduleJobEditor::Account{"ann@x.com", "ann@x.com", "alice", "scrambled", "127.0.0.1", "", true};
    };
    SchedulerController view(host, options);
    EXPECT_TRUE(view.backButton()->isHidden());
    view.setLocalTag();
    view.showBackupButton();
    EXPECT_FALSE(view.backButton()->isHidden());
    EXPECT_EQ(view.jobPopup()->currentData().toInt(), int(ScheduleJobEditor::Job::Local)) << "the job stays";
    view.backButton()->click();
    EXPECT_TRUE(view.backButton()->isHidden());
    EXPECT_EQ(view.jobPopup()->currentData().toInt(), int(ScheduleJobEditor::Job::Online));
}

} // namespace
