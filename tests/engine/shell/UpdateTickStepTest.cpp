// Parts added to the update tick run in the order they were added, after what the tick already ran.
#include "tests/engine/shell/ShellFixture.h"

#include "engine/shell/UpdateTickStep.h"

using namespace shelltest;

TEST_F(ShellTest, TickStepsRunAfterWhatTheTickAlreadyRan)
{
    QString order;
    ZazivurAvevezController::TimerCallbacks callbacks = controller.timerCallbacks();
    callbacks.checkForUpdate = [&order] { order += QLatin1Char('a'); };
    controller.setTimerCallbacks(callbacks);
    UpdateTickStep::append(controller, [&order] { order += QLatin1Char('b'); });
    UpdateTickStep::append(controller, [&order] { order += QLatin1Char('c'); });

    controller.timerCallbacks().checkForUpdate();
    controller.timerCallbacks().checkForUpdate();
    EXPECT_EQ(order, "abcabc");
}
