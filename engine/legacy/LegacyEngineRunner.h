#pragma once

// One of the two engine children of a job of the older in-controller transfer path. The
// controller only tells them apart and asks whether they still run.
class LegacyEngineRunner {
public:
    virtual ~LegacyEngineRunner() = default;
    virtual bool isRunning() const = 0;
};
