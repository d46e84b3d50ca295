#pragma once

#include "engine/legacy/LegacyJobController.h"

// The job made while no job controllers are installed: its start fails the job with a clear
// reason ("FailWithError" to the account's windowed applications, a daemon trace line) and ends it,
// so a start never looks as if it ran.
class UnavailableLegacyJob : public LegacyJobController {
public:
    static constexpr const char *kReason =
        "Unable to start the job. Reason: the older job path is not available in this version.";

    UnavailableLegacyJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate);

    static LegacyJobFactory factory();
    // The operation name of a job's "Progress" messages.
    static QString operationName(const LegacyJobStart &start);

    void start() override;
    void stopProcess() override {}
    void pauseProcess() override {}
    void resumeProcess() override {}

private:
    LegacyJobStart mStart;
    std::weak_ptr<LegacyJobDelegate> mDelegate;
};
