#include "engine/runner/QuarvelEngineNextStep.h"

namespace {

using Kind = QuarvelEngineStep::Kind;
using Counts = QuarvelEngineCounts;

// After an engine ends, a link list starts only while fewer than this many link engines run.
constexpr qint64 kLinkEnginesAfterCompletion = 2;

QuarvelEngineStep step(Kind kind, qint64 index = -1)
{
    return {kind, index};
}

bool backupListWaits(const Counts &c)
{
    return c.currentList < c.totalList;
}

bool smallFileListWaits(const Counts &c)
{
    return c.currentSmallFileList < c.totalSmallFileList;
}

bool linkListWaits(const Counts &c)
{
    return c.currentLinkList < c.totalLinkList;
}

QuarvelEngineStep startBackupList(const Counts &c)
{
    if (c.running >= c.maxEngines)
        return step(Kind::WaitForFreeEngine);
    return step(Kind::StartEngine, c.currentList + 1);
}

QuarvelEngineStep startLinkListAfterCompletion(const Counts &c)
{
    if (c.linkRunning >= kLinkEnginesAfterCompletion)
        return step(Kind::WaitForFreeLinkEngine);
    return step(Kind::StartLinkEngine, c.currentLinkList);
}

QuarvelEngineStep onStart(const Counts &c)
{
    if (!c.goOn)
        return step(Kind::Skip);
    if (c.running >= c.maxEngines)
        return step(Kind::WaitForFreeEngine);
    if (backupListWaits(c))
        return step(Kind::StartEngine, c.currentList + 1);
    if (c.listsComplete && smallFileListWaits(c))
        return step(Kind::StartSmallFileEngine, c.currentSmallFileList + 1);
    return step(Kind::WaitForLists);
}

QuarvelEngineStep onLinkStart(const Counts &c)
{
    if (!c.hasLinkHandler)
        return step(Kind::Nothing);
    if (!c.goOn)
        return step(Kind::Skip);
    if (c.linkRunning >= c.linkMaxEngines)
        return step(Kind::WaitForFreeLinkEngine);
    if (!linkListWaits(c))
        return step(Kind::WaitForLinkLists);
    return step(Kind::StartLinkEngine, c.currentLinkList);
}

// Every list of the backup has run: what is left of a dedup backup's link work.
QuarvelEngineStep afterBackupLists(const Counts &c)
{
    if (c.pendingLinkFailedFiles)
        return step(Kind::CompletePendingLinkFailedFiles);
    if (c.pendingFailedFiles)
        return step(Kind::CompletePendingFailedFiles);
    if (c.shouldStartLinkFileGeneration && c.goOn)
        return step(Kind::StartLinkFileGeneration);
    return step(Kind::Nothing);
}

QuarvelEngineStep onCompletion(const Counts &c)
{
    if (!c.hasManager)
        return step(Kind::Nothing);
    if (c.retryLimitPassed && c.goOn)
        return step(Kind::StopForRetryLimit);
    if (backupListWaits(c) && c.goOn)
        return startBackupList(c);
    if (c.linkFlow && linkListWaits(c) && c.goOn)
        return startLinkListAfterCompletion(c);
    if (c.goOn && smallFileListWaits(c))
        return step(Kind::StartSmallFileEngine, c.currentSmallFileList + 1);
    if (!c.shouldComplete)
        return step(c.linkFlow && c.goOn && c.launched == c.completed ? Kind::FinishRecordsAndWaitForLists
                                                                      : Kind::WaitForLists);
    if (c.completed != c.launched)
        return step(Kind::WaitForEngines);
    if (!c.linkFlow)
        return step(Kind::Complete);
    if (const QuarvelEngineStep pending = afterBackupLists(c); pending.kind != Kind::Nothing)
        return pending;
    if (c.linkListsInProgress && c.goOn)
        return step(Kind::WaitForLinkLists);
    const bool linkEnginesDone = c.linkLaunched == c.linkCompleted;
    if (c.linkCompleted == c.totalLinkList && linkEnginesDone)
        return step(Kind::Complete);
    if (c.goOn)
        return step(Kind::WaitForPendingWork);
    return step(linkEnginesDone ? Kind::CompleteCancelled : Kind::WaitForLinkEngines);
}

QuarvelEngineStep onLinkCompletion(const Counts &c)
{
    if (!c.hasLinkHandler || !c.hasManager)
        return step(Kind::Nothing);
    if (c.retryLimitPassed && c.goOn)
        return step(Kind::StopForRetryLimit);
    if (linkListWaits(c) && c.goOn)
        return startLinkListAfterCompletion(c);
    if (!c.shouldComplete)
        return step(Kind::WaitForLists);
    if (c.linkCompleted != c.linkLaunched)
        return step(Kind::WaitForLinkEngines);
    if (c.linkListsInProgress && c.goOn)
        return step(Kind::WaitForLinkLists);
    const bool enginesDone = c.completed == c.launched;
    if (enginesDone && c.currentList == c.totalList) {
        const QuarvelEngineStep pending = afterBackupLists(c);
        return pending.kind != Kind::Nothing ? pending : step(Kind::Complete);
    }
    if (c.goOn)
        return step(Kind::WaitForPendingWork);
    return step(enginesDone ? Kind::CompleteCancelled : Kind::WaitForEngines);
}

} // namespace

QuarvelEngineStep nextStep(const QuarvelEngineCounts &counts)
{
    switch (counts.event) {
    case Counts::Event::Start:
        return onStart(counts);
    case Counts::Event::LinkStart:
        return onLinkStart(counts);
    case Counts::Event::Completion:
        return onCompletion(counts);
    case Counts::Event::LinkCompletion:
        return onLinkCompletion(counts);
    }
    return step(Kind::Nothing);
}

bool isFinishingStep(QuarvelEngineStep::Kind kind)
{
    switch (kind) {
    case Kind::WaitForEngines:
    case Kind::WaitForLinkEngines:
    case Kind::WaitForLinkLists:
    case Kind::WaitForPendingWork:
    case Kind::CompletePendingLinkFailedFiles:
    case Kind::CompletePendingFailedFiles:
    case Kind::StartLinkFileGeneration:
    case Kind::Complete:
    case Kind::CompleteCancelled:
        return true;
    default:
        return false;
    }
}

bool reachesLeftoverWork(const QuarvelEngineCounts &counts)
{
    // Pending link-failed files are the first leftover the decision looks at.
    QuarvelEngineCounts probe = counts;
    probe.pendingLinkFailedFiles = true;
    return nextStep(probe).kind == Kind::CompletePendingLinkFailedFiles;
}
