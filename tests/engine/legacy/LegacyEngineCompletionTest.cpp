#include "engine/legacy/LegacyEngineCompletion.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

// Two fake engines, a fake clock and a record of what the completion did.
class Rig {
public:
    Rig()
    {
        LegacyEngineCompletion::Hooks hooks;
        hooks.isRunning = [this](int e) { return running[e - 1]; };
        hooks.stopEngine = [this](int e) {
            running[e - 1] = false;
            events << QString("stop %1").arg(e);
        };
        hooks.classifyEndOfRun = [this](int e) {
            if (errorEnds[e - 1] > 0) {
                --errorEnds[e - 1];
                completion->state().retryFlag[e - 1] = true;
                completion->state().retryInProgress[e - 1] = true;
            }
        };
        hooks.startRetry = [this](int e) {
            events << QString("retry %1 at %2").arg(e).arg(now.count());
            return true;
        };
        hooks.handOver = [this](int e, bool small) {
            QStringList &queue = small ? smallBatches : batches;
            if (queue.isEmpty())
                return false;
            events << QString("take %1 %2").arg(e).arg(queue.takeFirst());
            return true;
        };
        hooks.relaunch = [this](int e) {
            running[e - 1] = true;
            completion->state().retryFlag[e - 1] = false;
        };
        hooks.finishJob = [this] { events << QString("finish at %1").arg(now.count()); };
        hooks.startFinishPoll = [this] { events << "poll"; };
        hooks.setEnginesStopped = [](bool) {};
        hooks.later = [this](std::chrono::milliseconds pause, std::function<void()> then) {
            pending.emplace(now + std::chrono::duration_cast<std::chrono::seconds>(pause), std::move(then));
        };
        completion = std::make_unique<LegacyEngineCompletion>(hooks);
        auto &s = completion->state();
        s.enumerationDone = true;
        s.batches.fileCount = 2;
        s.batches.onTheFly = 1;
        running[0] = running[1] = true;
    }
    // An engine's run ends.
    void end(int engine)
    {
        running[engine - 1] = false;
        completion->processFinishedOfEngine(engine);
    }
    // Runs the clock until nothing is pending; an engine that was relaunched ends again at once.
    void runClock(int maxSteps = 100)
    {
        for (int i = 0; i < maxSteps && !pending.empty(); ++i) {
            auto first = pending.begin();
            now = first->first;
            auto then = std::move(first->second);
            pending.erase(first);
            then();
            for (int e : {1, 2})
                if (running[e - 1] && autoEnd)
                    end(e);
        }
    }
    std::unique_ptr<LegacyEngineCompletion> completion;
    bool running[2] = {false, false};
    int errorEnds[2] = {0, 0};
    bool autoEnd = true;
    QStringList batches;
    QStringList smallBatches;
    QStringList events;
    std::chrono::seconds now{0};
    std::multimap<std::chrono::seconds, std::function<void()>> pending;
};

int count(const QStringList &events, const QString &prefix)
{
    int n = 0;
    for (const QString &event : events)
        n += event.startsWith(prefix);
    return n;
}

} // namespace

TEST(LegacyEngineCompletion, LoadSharingHandsOutBatchesAndFinishesOnceBothAreDone)
{
    Rig rig;
    rig.batches = {"File_2", "File_3"};
    rig.completion->state().batches.fileCount = 4;
    rig.end(1);
    rig.end(2);
    EXPECT_EQ(rig.events, (QStringList{"take 1 File_2", "take 2 File_3"}));
    rig.end(1);
    EXPECT_EQ(count(rig.events, "finish"), 0); // engine two still runs
    rig.end(2);
    EXPECT_EQ(count(rig.events, "finish"), 1);
}

TEST(LegacyEngineCompletion, RetriesOnTheFakeClockAndFinishesWhenTheOtherCannotCarryOn)
{
    Rig rig;
    rig.running[1] = false; // engine two never ran: its count stays 0
    rig.errorEnds[0] = 100;
    rig.end(1);
    rig.runClock();
    EXPECT_EQ(count(rig.events, "retry 1"), 9);
    EXPECT_TRUE(rig.events.contains("retry 1 at 60"));
    EXPECT_TRUE(rig.events.contains("retry 1 at 540"));
    EXPECT_EQ(rig.events.last(), "finish at 540");
    EXPECT_EQ(rig.completion->state().retryCount[0], 10);
}

TEST(LegacyEngineCompletion, WaitsForBatchesStillBeingWritten)
{
    Rig rig;
    rig.completion->state().enumerationDone = false;
    rig.running[1] = false;
    rig.autoEnd = false;
    rig.end(1);
    EXPECT_EQ(rig.pending.size(), 1u);
    // The walk writes batch 2 and ends: the re-check five seconds later hands it over.
    rig.batches = {"File_2"};
    rig.completion->state().batches.fileCount = 3;
    rig.completion->state().enumerationDone = true;
    rig.runClock();
    EXPECT_TRUE(rig.events.contains("take 1 File_2"));
}

TEST(LegacyEngineCompletion, SmallFilePhaseWaitsForBothEngines)
{
    Rig rig;
    rig.completion->state().smallFiles = true;
    rig.completion->state().batches.fileCountSmall = 1;
    rig.completion->state().batches.onTheFlySmall = -1;
    rig.completion->state().enumerationDone = true;
    rig.smallBatches = {"File_Wifi_0"};
    rig.autoEnd = false;
    rig.end(1);
    EXPECT_FALSE(rig.completion->state().smallPhaseStarted);
    EXPECT_EQ(count(rig.events, "take"), 0);
    rig.end(2);
    EXPECT_TRUE(rig.completion->state().smallPhaseStarted);
    EXPECT_TRUE(rig.events.contains("take 2 File_Wifi_0"));
}

TEST(LegacyEngineCompletion, FatalConditionsStopBothAndFinish)
{
    Rig rig;
    rig.completion->state().quotaExceeded = true;
    rig.end(1);
    EXPECT_EQ(rig.events, (QStringList{"stop 2", "finish at 0"}));
}
