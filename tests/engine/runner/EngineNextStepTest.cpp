#include "engine/runner/QuarvelEngineNextStep.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Event = QuarvelEngineCounts::Event;
using Kind = QuarvelEngineStep::Kind;
using Edit = std::function<void(QuarvelEngineCounts &)>;

// Every list written has been started and every engine has ended; nothing is cancelled.
QuarvelEngineCounts settled(Event event, const Edit &edit = {})
{
    QuarvelEngineCounts c;
    c.event = event;
    c.hasLinkHandler = true;
    c.maxEngines = 2;
    c.currentList = 3;
    c.totalList = 3;
    c.listsComplete = true;
    c.launched = 4;
    c.completed = 4;
    c.linkMaxEngines = 2;
    c.currentLinkList = 2;
    c.totalLinkList = 2;
    c.linkLaunched = 2;
    c.linkCompleted = 2;
    c.shouldComplete = true;
    if (edit)
        edit(c);
    return c;
}

struct Row {
    const char *name;
    QuarvelEngineCounts counts;
    QuarvelEngineStep expected;
};

void cancelled(QuarvelEngineCounts &c)
{
    c.goOn = false;
}

void linkFlow(QuarvelEngineCounts &c)
{
    c.linkFlow = true;
}

} // namespace

static std::ostream &operator<<(std::ostream &out, QuarvelEngineStep::Kind kind)
{
    return out << int(kind);
}

TEST(EngineNextStep, EveryBranchOfTheStartAndCompletionDecisions)
{
    const Row rows[] = {
        // A list was written.
        {"start, cancelled", settled(Event::Start, cancelled), {Kind::Skip}},
        {"start, every engine busy",
         settled(Event::Start,
                 [](auto &c) {
                     c.running = 2;
                     c.totalList = 5;
                 }),
         {Kind::WaitForFreeEngine}},
        {"start, backup list waits",
         settled(Event::Start, [](auto &c) { c.totalList = 5; }),
         {Kind::StartEngine, 4}},
        {"start, small-file list waits once the lists are complete",
         settled(Event::Start, [](auto &c) { c.totalSmallFileList = 1; }),
         {Kind::StartSmallFileEngine, 0}},
        {"start, small-file list waits for the lists to complete",
         settled(Event::Start,
                 [](auto &c) {
                     c.totalSmallFileList = 1;
                     c.listsComplete = false;
                 }),
         {Kind::WaitForLists}},
        {"start, nothing waits", settled(Event::Start), {Kind::WaitForLists}},

        // A link list was written.
        {"link start, no handler",
         settled(Event::LinkStart, [](auto &c) { c.hasLinkHandler = false; }),
         {Kind::Nothing}},
        {"link start, cancelled", settled(Event::LinkStart, cancelled), {Kind::Skip}},
        {"link start, every link engine busy",
         settled(Event::LinkStart,
                 [](auto &c) {
                     c.linkRunning = 2;
                     c.totalLinkList = 5;
                 }),
         {Kind::WaitForFreeLinkEngine}},
        {"link start, no link list waits", settled(Event::LinkStart), {Kind::WaitForLinkLists}},
        {"link start, link list waits",
         settled(Event::LinkStart, [](auto &c) { c.totalLinkList = 5; }),
         {Kind::StartLinkEngine, 2}},

        // A backup engine ended.
        {"completion, no manager",
         settled(Event::Completion, [](auto &c) { c.hasManager = false; }),
         {Kind::Nothing}},
        {"completion, retries past the limit",
         settled(Event::Completion,
                 [](auto &c) {
                     c.retryLimitPassed = true;
                     c.totalList = 5;
                 }),
         {Kind::StopForRetryLimit}},
        {"completion, retries past the limit of a cancelled run",
         settled(Event::Completion,
                 [](auto &c) {
                     c.retryLimitPassed = true;
                     c.goOn = false;
                 }),
         {Kind::Complete}},
        {"completion, backup list waits",
         settled(Event::Completion, [](auto &c) { c.totalList = 5; }),
         {Kind::StartEngine, 4}},
        {"completion, backup list waits, every engine busy",
         settled(Event::Completion,
                 [](auto &c) {
                     c.totalList = 5;
                     c.running = 2;
                 }),
         {Kind::WaitForFreeEngine}},
        {"completion, backup list of a cancelled run while lists are written",
         settled(Event::Completion,
                 [](auto &c) {
                     c.totalList = 5;
                     c.goOn = false;
                     c.shouldComplete = false;
                 }),
         {Kind::WaitForLists}},
        {"completion, link list waits",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.totalLinkList = 5;
                     c.linkRunning = 1;
                 }),
         {Kind::StartLinkEngine, 2}},
        {"completion, link list waits, two link engines busy",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.totalLinkList = 5;
                     c.linkRunning = 2;
                 }),
         {Kind::WaitForFreeLinkEngine}},
        {"completion, link list of a plain backup is not started",
         settled(Event::Completion,
                 [](auto &c) {
                     c.totalLinkList = 5;
                     c.linkCompleted = 2;
                 }),
         {Kind::Complete}},
        {"completion, small-file list waits",
         settled(Event::Completion, [](auto &c) { c.totalSmallFileList = 0; }),
         {Kind::StartSmallFileEngine, 0}},
        {"completion, lists still written, link flow with every engine ended",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.shouldComplete = false;
                 }),
         {Kind::FinishRecordsAndWaitForLists}},
        {"completion, lists still written, an engine still runs",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.shouldComplete = false;
                     c.launched = 5;
                 }),
         {Kind::WaitForLists}},
        {"completion, lists still written, cancelled link flow",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.shouldComplete = false;
                     c.goOn = false;
                 }),
         {Kind::WaitForLists}},
        {"completion, an engine still runs",
         settled(Event::Completion, [](auto &c) { c.launched = 5; }),
         {Kind::WaitForEngines}},
        {"completion, plain backup done", settled(Event::Completion), {Kind::Complete}},
        {"completion, link-failed files pending",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.pendingLinkFailedFiles = true;
                     c.pendingFailedFiles = true;
                 }),
         {Kind::CompletePendingLinkFailedFiles}},
        {"completion, failed files pending",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.pendingFailedFiles = true;
                     c.shouldStartLinkFileGeneration = true;
                 }),
         {Kind::CompletePendingFailedFiles}},
        {"completion, link lists to generate",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.shouldStartLinkFileGeneration = true;
                 }),
         {Kind::StartLinkFileGeneration}},
        {"completion, link lists to generate in a cancelled run",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.shouldStartLinkFileGeneration = true;
                     c.goOn = false;
                 }),
         {Kind::Complete}},
        {"completion, link lists being generated",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.linkListsInProgress = true;
                 }),
         {Kind::WaitForLinkLists}},
        {"completion, link lists being generated in a cancelled run",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.linkListsInProgress = true;
                     c.goOn = false;
                 }),
         {Kind::Complete}},
        {"completion, backup and link done", settled(Event::Completion, linkFlow), {Kind::Complete}},
        {"completion, link lists not all run",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.totalLinkList = 3;
                     c.currentLinkList = 3;
                 }),
         {Kind::WaitForPendingWork}},
        {"completion, cancelled with every link engine ended",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.totalLinkList = 3;
                     c.goOn = false;
                 }),
         {Kind::CompleteCancelled}},
        {"completion, cancelled with a link engine running",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.linkLaunched = 3;
                     c.goOn = false;
                 }),
         {Kind::WaitForLinkEngines}},

        // A link engine ended.
        {"link completion, no handler",
         settled(Event::LinkCompletion, [](auto &c) { c.hasLinkHandler = false; }),
         {Kind::Nothing}},
        {"link completion, no manager",
         settled(Event::LinkCompletion, [](auto &c) { c.hasManager = false; }),
         {Kind::Nothing}},
        {"link completion, retries past the limit",
         settled(Event::LinkCompletion, [](auto &c) { c.retryLimitPassed = true; }),
         {Kind::StopForRetryLimit}},
        {"link completion, link list waits",
         settled(Event::LinkCompletion,
                 [](auto &c) {
                     c.totalLinkList = 5;
                     c.linkRunning = 1;
                 }),
         {Kind::StartLinkEngine, 2}},
        {"link completion, link list waits, two link engines busy",
         settled(Event::LinkCompletion,
                 [](auto &c) {
                     c.totalLinkList = 5;
                     c.linkRunning = 2;
                     c.linkMaxEngines = 4;
                 }),
         {Kind::WaitForFreeLinkEngine}},
        {"link completion, link list of a cancelled run",
         settled(Event::LinkCompletion,
                 [](auto &c) {
                     c.totalLinkList = 5;
                     c.goOn = false;
                     c.shouldComplete = false;
                 }),
         {Kind::WaitForLists}},
        {"link completion, lists still written",
         settled(Event::LinkCompletion, [](auto &c) { c.shouldComplete = false; }),
         {Kind::WaitForLists}},
        {"link completion, a link engine still runs",
         settled(Event::LinkCompletion, [](auto &c) { c.linkLaunched = 3; }),
         {Kind::WaitForLinkEngines}},
        {"link completion, link lists being generated",
         settled(Event::LinkCompletion, [](auto &c) { c.linkListsInProgress = true; }),
         {Kind::WaitForLinkLists}},
        {"link completion, link-failed files pending",
         settled(Event::LinkCompletion,
                 [](auto &c) {
                     c.pendingLinkFailedFiles = true;
                     c.pendingFailedFiles = true;
                 }),
         {Kind::CompletePendingLinkFailedFiles}},
        {"link completion, failed files pending",
         settled(Event::LinkCompletion, [](auto &c) { c.pendingFailedFiles = true; }),
         {Kind::CompletePendingFailedFiles}},
        {"link completion, link lists to generate",
         settled(Event::LinkCompletion, [](auto &c) { c.shouldStartLinkFileGeneration = true; }),
         {Kind::StartLinkFileGeneration}},
        {"link completion, link lists to generate in a cancelled run",
         settled(Event::LinkCompletion,
                 [](auto &c) {
                     c.shouldStartLinkFileGeneration = true;
                     c.goOn = false;
                 }),
         {Kind::Complete}},
        {"link completion, link and backup done", settled(Event::LinkCompletion), {Kind::Complete}},
        {"link completion, a backup engine still runs",
         settled(Event::LinkCompletion, [](auto &c) { c.launched = 5; }),
         {Kind::WaitForPendingWork}},
        {"link completion, backup lists not all started",
         settled(Event::LinkCompletion, [](auto &c) { c.currentList = 2; }),
         {Kind::WaitForPendingWork}},
        {"link completion, cancelled with every backup engine ended",
         settled(Event::LinkCompletion,
                 [](auto &c) {
                     c.currentList = 2;
                     c.goOn = false;
                 }),
         {Kind::CompleteCancelled}},
        {"link completion, cancelled with a backup engine running",
         settled(Event::LinkCompletion,
                 [](auto &c) {
                     c.launched = 5;
                     c.goOn = false;
                 }),
         {Kind::WaitForEngines}},
    };
    for (const Row &row : rows) {
        const QuarvelEngineStep step = nextStep(row.counts);
        EXPECT_EQ(step.kind, row.expected.kind) << row.name;
        EXPECT_EQ(step.index, row.expected.index) << row.name;
    }
}

// Each of the manager's leftover-work answers has effects of its own (traces, cancelled queues), so
// the pool asks them only where the decision would read them.
TEST(EngineNextStep, LeftoverWorkIsAskedAboutOnlyWhereTheDecisionComesToIt)
{
    const struct {
        const char *name;
        QuarvelEngineCounts counts;
        bool asks;
    } rows[] = {
        {"completion, backup and link lists all ran", settled(Event::Completion, linkFlow), true},
        {"completion, cancelled link flow",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.goOn = false;
                 }),
         true},
        {"completion, plain backup", settled(Event::Completion), false},
        {"completion, lists still written",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.shouldComplete = false;
                 }),
         false},
        {"completion, backup list waits",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.totalList = 5;
                 }),
         false},
        {"completion, an engine still runs",
         settled(Event::Completion,
                 [](auto &c) {
                     c.linkFlow = true;
                     c.launched = 5;
                 }),
         false},
        {"link completion, everything ran", settled(Event::LinkCompletion), true},
        {"link completion, link lists being generated",
         settled(Event::LinkCompletion, [](auto &c) { c.linkListsInProgress = true; }), false},
        {"link completion, a backup engine still runs",
         settled(Event::LinkCompletion, [](auto &c) { c.launched = 5; }), false},
        {"start", settled(Event::Start, linkFlow), false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(reachesLeftoverWork(row.counts), row.asks) << row.name;
}
