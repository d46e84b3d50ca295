#include "app/scheduler/SchedulerGuide.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/EventWait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(SchedulerGuide, ShowsOncePerLoadAndHidesItselfAfterItsDelay)
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_scheduler_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    QWidget tab;
    tab.show();
    SchedulerGuide guide(&tab);
    guide.setHideDelay(std::chrono::milliseconds(50));
    guide.displaySchedulerGuide(true);
    EXPECT_EQ(SchedulerGuideTestAccess::images(guide),
              (QStringList{"ide_sched_vh01.png", "ide_sched_vh02.png", "ide_sched_vh03.png"}));
    QDeadlineTimer deadline(10000);
    while (SchedulerGuideTestAccess::isVisible(guide) && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_FALSE(SchedulerGuideTestAccess::isVisible(guide)) << "the guide hides itself";
    guide.displaySchedulerGuide(true);
    EXPECT_FALSE(SchedulerGuideTestAccess::isVisible(guide))
        << "a second selection within the same load shows nothing";

    SchedulerGuide restore(&tab);
    restore.displaySchedulerGuide(true, true);
    EXPECT_EQ(SchedulerGuideTestAccess::images(restore),
              (QStringList{"ide_schedResto_vh05.png", "ide_schedResto_vh06.png"}));
    restore.displaySchedulerGuide(false);
    EXPECT_FALSE(SchedulerGuideTestAccess::isVisible(restore));
}

} // namespace
