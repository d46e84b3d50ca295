#include "engine/shell/UpdateTickStep.h"

#include "engine/shell/ZazivurAvevezController.h"

namespace UpdateTickStep {

void append(ZazivurAvevezController &controller, std::function<void()> step)
{
    ZazivurAvevezController::TimerCallbacks callbacks = controller.timerCallbacks();
    auto previous = callbacks.checkForUpdate;
    callbacks.checkForUpdate = [previous, step = std::move(step)] {
        if (previous)
            previous();
        step();
    };
    controller.setTimerCallbacks(callbacks);
}

} // namespace UpdateTickStep
