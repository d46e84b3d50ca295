#pragma once

#include <QtGlobal>

// What the engine pool's start and completion decisions read, taken once per decision on the
// pool's serial queue.
struct QuarvelEngineCounts {
    enum class Event {
        Start,          // a backup list was written
        Completion,     // a backup engine ended
        LinkStart,      // a link list was written
        LinkCompletion, // a link engine ended
    };
    Event event = Event::Start;

    bool hasManager = true;
    bool hasLinkHandler = false;
    // The manager lets the engines go on: the operation is neither cancelled nor failed.
    bool goOn = true;
    // A dedup online backup that runs link lists beside its backup lists.
    bool linkFlow = false;
    // The ended engine's own retries or all engines' retries together passed their limits.
    bool retryLimitPassed = false;

    // Backup lists: the index is the last one started, the total the last one written.
    qint64 running = 0;
    qint64 maxEngines = 0;
    qint64 currentList = -1;
    qint64 totalList = -1;
    qint64 currentSmallFileList = -1;
    qint64 totalSmallFileList = -1;
    bool listsComplete = false;
    qint64 launched = 0;
    qint64 completed = 0;

    // Link lists: the index is the next one to start, the total how many were written.
    qint64 linkRunning = 0;
    qint64 linkMaxEngines = 0;
    qint64 currentLinkList = 0;
    qint64 totalLinkList = 0;
    qint64 linkLaunched = 0;
    qint64 linkCompleted = 0;
    bool linkListsInProgress = false;

    // The manager's answers.
    bool shouldComplete = false;
    bool pendingLinkFailedFiles = false;
    bool pendingFailedFiles = false;
    bool shouldStartLinkFileGeneration = false;
};

struct QuarvelEngineStep {
    enum class Kind {
        Nothing, // no manager or no link handler: the decision has no one to act for
        Skip,    // a start while the operation no longer goes on
        StopForRetryLimit,
        StartEngine,                  // the backup list `index`
        StartSmallFileEngine,         // the small-file list `index`
        StartLinkEngine,              // the link list `index`
        WaitForFreeEngine,            // a list waits, every engine runs
        WaitForFreeLinkEngine,        // a link list waits, every link engine runs
        WaitForLists,                 // lists are still being written (or the run is being cancelled)
        FinishRecordsAndWaitForLists, // the same, with the pending record updates written first
        WaitForLinkLists,             // no link list waits yet
        WaitForEngines,               // backup engines still run
        WaitForLinkEngines,           // link engines still run
        WaitForPendingWork,           // the other kind of list still has work
        CompletePendingLinkFailedFiles,
        CompletePendingFailedFiles,
        StartLinkFileGeneration,
        Complete,          // every list ran
        CompleteCancelled, // every engine ended after the operation stopped
    };
    Kind kind = Kind::Nothing;
    qint64 index = -1;

    friend bool operator==(const QuarvelEngineStep &, const QuarvelEngineStep &) = default;
};

// The pool's next step for the event; pure, so the whole decision table can be checked alone.
QuarvelEngineStep nextStep(const QuarvelEngineCounts &counts);

// Steps taken once the manager said the lists are complete; the pool traces the counts first.
bool isFinishingStep(QuarvelEngineStep::Kind kind);

// Whether the decision for these counts comes to the manager's leftover work (pending link-failed
// files, pending failed files, link list generation). The manager is asked those questions only
// then, one after the other until one says yes: each answer has effects of its own.
bool reachesLeftoverWork(const QuarvelEngineCounts &counts);
