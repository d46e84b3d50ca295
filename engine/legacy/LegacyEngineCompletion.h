#pragma once

#include "engine/legacy/LegacyEngineSchedule.h"

#include <QString>

#include <chrono>
#include <functional>

// What happens when one of the older job path's two engines ends a run: a fatal condition stops
// both and finishes the job; a retry-flagged end is retried after its pause; otherwise the engine
// takes the next batch, waits 5 s for one still being written, or is done, and the job finishes
// once both engines are done (through `finishJob`, which acts once per job). With small files
// (a Wi-Fi device) their phase begins only once every engine in use has ended its normal work.
class LegacyEngineCompletion {
public:
    struct Hooks {
        std::function<bool(int engine)> isRunning;
        std::function<void(int engine)> stopEngine;
        // Reads and classifies the ended run's error file (may set the state's flags).
        std::function<void(int engine)> classifyEndOfRun;
        // Retry start: false when nobody answers the retry notice (the engine stays stopped).
        std::function<bool(int engine)> startRetry;
        // The next batch for the engine (normal or small-file), moved into its slot; false when none.
        std::function<bool(int engine, bool small)> handOver;
        std::function<void(int engine)> relaunch;
        std::function<void()> finishJob;
        // The small-file phase's finish poll (repeating, started once).
        std::function<void()> startFinishPoll;
        // The job controller's count of running engines.
        std::function<void(bool started)> setEnginesStopped;
        // Runs the call after the pause on the same thread (tests run a fake clock).
        std::function<void(std::chrono::milliseconds pause, std::function<void()> then)> later;
        std::function<void(const QString &line)> trace;
    };

    struct State {
        bool restore = false;
        bool localBackup = false;
        int accountType = 0;
        bool cancelled = false;
        bool underMaintenance = false;
        bool quotaExceeded = false;
        bool spaceError = false;
        bool blocked = false;
        bool unauthorizedUser = false;
        // A critical error (account, device, key, password) was reported: nothing is run again.
        bool criticalError = false;
        bool backupRunning = true;
        bool retryFlag[2] = {false, false};
        bool retryInProgress[2] = {false, false};
        qint64 retryCount[2] = {0, 0};
        bool enumerationDone = false;
        bool restoreSearchRunning = false;
        bool smallFiles = false;
        bool smallPhaseStarted = false;
        bool readyForSmall[2] = {false, false};
        bool useEngineTwo = true;
        bool cleanUpCalledAsRetryCountExceeded = false;
        // The job's finishing has run (it acts once).
        bool cleanupCalledOnce = false;
        bool finishPollStarted = false;
        LegacyEngineSchedule::Batches batches;
    };

    explicit LegacyEngineCompletion(Hooks hooks);

    State &state() { return mState; }
    void processFinishedOfEngine(int engine);

private:
    bool bothStopped() const;
    void stopBothAndFinish();
    void retryLater(int engine, std::chrono::seconds pause);
    void finalCheck(int engine);
    void startFinishPoll(const QString &line);
    void trace(const QString &line) const;

    Hooks mHooks;
    State mState;
};
