#pragma once

#include "engine/driver/DriverVornLauncher.h"
#include "engine/legacy/LegacyEngineRunner.h"
#include "engine/runner/QuarvelProcessLib.h"

#include <functional>
#include <memory>

// One of the driver's two engine children, run by the file-based runner as the profile's user:
// new output lines go to the driver's output handling, new error text to its classification (with
// the child's status), and the driver hears when a run has ended.
class DriverEngine : public LegacyEngineRunner, private QuarvelProcessLibController {
public:
    struct Parts {
        int number = 1;
        QString profile;
        std::function<void(const QString &lines, int engine)> output;
        std::function<void(const QString &text, int engine, int status)> error;
        std::function<void(int engine)> finished;
        QuarvelEngineTimings timings;
    };

    explicit DriverEngine(Parts parts);
    ~DriverEngine() override;
    DriverEngine(const DriverEngine &) = delete;
    DriverEngine &operator=(const DriverEngine &) = delete;

    // Starts the child; false when no profile is set or a run still goes.
    bool start(const DriverVornLauncher::Start &start);
    bool isRunning() const override;
    void stop();
    int number() const { return mParts.number; }
    void setProfile(const QString &profile) { mParts.profile = profile; }
    QuarvelProcessLib &runner() { return *mRunner; }

private:
    void updateProgress(const QString &text, QuarvelProcessLib &runner) override;
    void getError(const QString &text, QuarvelProcessLib &runner) override;
    void processFinishedOfEngine(QuarvelProcessLib &runner) override;

    Parts mParts;
    std::unique_ptr<QuarvelProcessLib> mRunner;
    bool mRunning = false;
};
