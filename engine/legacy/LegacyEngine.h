#pragma once

#include "engine/legacy/LegacyEngineCommandLine.h"
#include "engine/legacy/LegacyEngineRunner.h"
#include "engine/legacy/LegacyErrorClassifier.h"
#include "engine/legacy/LegacyTransferProgress.h"
#include "engine/runner/QuarvelEngineTimings.h"
#include "engine/runner/QuarvelProcessLib.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// One of the two transfer-engine children of a job of the older per-job path. Each run goes
// through the file-based runner as the profile's user (never as root); the output reaches the
// job's progress, the error text the job's classifier, and the job hears when a run has ended.
// Every call-back runs on the event loop of the thread that started the run.
class LegacyEngine : public LegacyEngineRunner, private QuarvelProcessLibController {
public:
    struct Parts {
        int number = 1; // 1 or 2
        // The profile whose user runs the engine; a run without one is refused.
        QString profile;
        LegacyTransferProgress *progress = nullptr;
        LegacyErrorClassifier *classifier = nullptr;
        std::function<void(const LegacyTransferProgress::Batch &batch)> delivered;
        std::function<void(const LegacyErrorClassifier::Report &report)> reported;
        // Each piece of error text as it comes, with the run's exit status (0 while it runs).
        std::function<void(const QString &text, int exitStatus)> errorText;
        // A run (its relaunches on network failures included) has ended.
        std::function<void(int engine)> finished;
        std::function<void(const QString &line)> trace;
        QuarvelEngineTimings timings;
        std::chrono::milliseconds finishDelay{1000};
    };

    explicit LegacyEngine(Parts parts);
    ~LegacyEngine() override;
    LegacyEngine(const LegacyEngine &) = delete;
    LegacyEngine &operator=(const LegacyEngine &) = delete;

    // Starts a run of the command and returns at once; false (traced) when a run is still going
    // or no profile is set.
    bool start(const LegacyEngineCommand &command);
    bool isRunning() const override;
    // Ends the running child; its end is reported as usual.
    void stop();
    // The end of a dedup flow that finishes the job itself: a child still running is ended, and
    // nothing else happens when there is none.
    void stopForDedup();
    int number() const { return mParts.number; }
    // The last run's exit status (0 while it runs).
    int exitStatus() const;
    // The whole error text of the current or last run, for the end-of-run reading.
    QString runErrorText() const { return mRunErrorText; }
    int runs() const { return mRuns; }

private:
    void updateProgress(const QString &text, QuarvelProcessLib &runner) override;
    void getError(const QString &text, QuarvelProcessLib &runner) override;
    void processFinishedOfEngine(QuarvelProcessLib &runner) override;
    void cleanUpSection() override;
    void trace(const QString &line) const;

    Parts mParts;
    std::unique_ptr<QuarvelProcessLib> mRunner;
    bool mRunning = false;
    QString mRunErrorText;
    int mRuns = 0;
};
