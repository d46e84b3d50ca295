#pragma once

#include <mutex>

// The bytes one engine child has moved: of the list it runs now (the session) and of the lists it
// ran before in the job, each with the bytes it skipped as already present. The output parser
// sets the session's values from the engine's own running totals; a restart on the next list
// rolls them over so that the job's progress keeps what the earlier lists moved.
class DriverSessionSizes {
public:
    struct Values {
        double session = 0;
        double tillPreviousSession = 0;
        double skipped = 0;
        double skippedTillPreviousSession = 0;
    };

    // The engine's running totals of the current list.
    void setSession(double transferred, double skipped);
    // The rsync-kind restart: the runner's own earlier-list sizes grow by the session's.
    void rollOver();
    // The storage-service restart: the session's bytes move into the job's own earlier-list total
    // (`till`); the skipped bytes roll over in the runner.
    void moveInto(double &till);
    void reset();

private:
    friend class DriverSessionSizesTestAccess;
    mutable std::mutex mLock;
    Values mValues;
};
