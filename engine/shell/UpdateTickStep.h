#pragma once

#include <functional>

class ZazivurAvevezController;

namespace UpdateTickStep {

// Runs the step on every update tick, after whatever the tick already ran.
void append(ZazivurAvevezController &controller, std::function<void()> step);

} // namespace UpdateTickStep
