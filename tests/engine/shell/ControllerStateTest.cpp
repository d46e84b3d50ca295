#include "engine/shell/ZazivurAvevezController.h"

#include "tests/support/ScopedLocale.h"
#include "tests/support/ZazivurAvevezControllerTestAccess.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// The text is a fixed format, its markers too, whatever the user's locale ("ÖS" in Turkish once).
TEST(ControllerState, ScheduleTimeInBothClocks)
{
    for (const char *name : {"C", "tr_TR.UTF-8", "ko_KR.UTF-8", "ar_EG.UTF-8"}) {
        SCOPED_TRACE(name);
        const ScopedLocale locale(name);
        const QDateTime time(QDate(2024, 3, 5), QTime(14, 7));
        EXPECT_EQ(ZazivurAvevezController::scheduleTimeString(time, true), "03/05/2024 14:07");
        EXPECT_EQ(ZazivurAvevezController::scheduleTimeString(time, false), "03/05/2024 02:07 PM");
        EXPECT_EQ(ZazivurAvevezController::scheduleTimeString(QDateTime(QDate(2024, 12, 31), QTime(0, 5)), false),
                  "12/31/2024 12:05 AM");
    }
}

TEST(ControllerState, StartsWithItsDefaults)
{
    ZazivurAvevezController controller;
    EXPECT_TRUE(controller.applicationFilePathSessionLogsFolder().isNull());
    EXPECT_TRUE(controller.gQuarvelUserName().isNull());
    EXPECT_FALSE(controller.isMachineAwake());
    EXPECT_FALSE(controller.isNetworkRechable());
    EXPECT_EQ(controller.tempPeriodicCleanupFilePath(), QString(""));
    EXPECT_EQ(ZazivurAvevezControllerTestAccess::sharedObj(), nullptr);
}
