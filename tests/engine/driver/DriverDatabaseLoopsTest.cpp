#include "engine/driver/DriverDatabaseLoops.h"
#include "engine/driver/DriverState.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class DriverDatabaseLoopsTest : public ::testing::Test {
protected:
    DriverState state;
    qsizetype rows = 0;           // rows of the database, ids 1..rows
    static constexpr qsizetype kPage = 1000;
    QList<qsizetype> slices;
    qsizetype handed = 0;
    QList<bool> pendingOnlyAsked;
    QStringList calls;
    QList<QVariantMap> progress;
    bool enginesRunning = false;
    int waits = 0;

    int walkingPages = 0; // pages read while the walk still runs
    int pagesRead = 0;

    QVariantMap pageAfter(quint64 offset)
    {
        ++pagesRead;
        QVariantMap page;
        for (qsizetype id = qsizetype(offset) + 1; id <= std::min(rows, qsizetype(offset) + kPage); ++id)
            page.insert(QStringLiteral("/f%1").arg(id), QVariantMap{{"FILE_SIZE", 1}});
        if (!page.isEmpty()) {
            page.insert("ROW_ID", offset + page.size());
            page.insert("TOTAL_FILE_SIZE", page.size());
        }
        return page;
    }

    QList<int> handOverPages; // pages read at each hand-over
    std::function<QVariantList(const QVariantMap &)> check = [](const QVariantMap &records) {
        QVariantList uploads;
        for (const QVariant &record : records)
            uploads << record;
        return uploads;
    };

    void runCombined()
    {
        DriverDatabaseLoops::Hooks hooks;
        hooks.fetchFilesPage = [this](quint64 offset) { return pageAfter(offset); };
        hooks.metadataCheck = [this](const QVariantMap &records) -> std::optional<QVariantList> { return check(records); };
        hooks.stopOneShotRuns = [this] { calls << "stopOneShotRuns"; };
        hooks.cdpOff = [this] { calls << "cdpOff"; };
        hooks.enumerationInProgress = [this] { return pagesRead <= walkingPages; };
        hooks.checksumStatus = [] { return 0; };
        hooks.fileTotals = [this] { return QVariantMap{{"fileCount", rows}, {"fileSize", rows * 10}}; };
        hooks.writeForUpload = [this](const QVariantList &records) {
            slices << records.size();
            handOverPages << pagesRead;
            std::lock_guard lock(state.lock());
            state.fileExists = false;
        };
        hooks.enginesRunning = [this] { return enginesRunning; };
        hooks.stopSequence = [this] { calls << "stopSequence"; };
        hooks.cleanUpSection = [this] { calls << "cleanUpSection"; };
        hooks.sendProgress = [this](const QVariantMap &message) { progress << message; };
        hooks.wait = [this](std::chrono::seconds) {
            ++waits;
            if (waits > 1000) {
                std::lock_guard lock(state.lock());
                state.mIsBackupCancel = true; // a loop that never ends fails the test instead of hanging
            }
        };
        DriverDatabaseLoops(state, hooks).fetchRecordsFromDBAndUpload();
    }

    void run(bool production = false)
    {
        DriverDatabaseLoops::Hooks hooks;
        hooks.fetchPage = [this](quint64 offset, bool pendingOnly) {
            pendingOnlyAsked << pendingOnly;
            return pageAfter(offset);
        };
        hooks.fetchEnumeratedPage = [this](quint64 offset) { return pageAfter(offset); };
        hooks.restartWalk = [this] {
            calls << "restartWalk";
            return true;
        };
        hooks.takeWalkResults = [this] { calls << "takeWalkResults"; };
        hooks.stopWalk = [this] { calls << "stopWalk"; };
        hooks.enumerationInProgress = [this] { return pagesRead <= walkingPages; };
        hooks.checksumStatus = [] { return 2; };
        hooks.fileTotals = [this] { return QVariantMap{{"fileCount", rows}, {"fileSize", rows * 10}}; };
        hooks.nonSyncTotals = [] { return QVariantMap{{"fileCount", 1}, {"fileSize", 5}}; };
        hooks.writeForUpload = [this](const QVariantList &records) {
            slices << records.size();
            handed += records.size();
            std::lock_guard lock(state.lock());
            state.fileExists = false;
            state.totaFileCount += records.size();
        };
        hooks.enginesRunning = [this] { return enginesRunning; };
        hooks.stopSequence = [this] { calls << "stopSequence"; };
        hooks.updateStatusClean = [this] { calls << "updateStatusClean"; };
        hooks.addEjectedVolumes = [this] { calls << "addEjectedVolumes"; };
        hooks.cleanUpSection = [this] { calls << "cleanUpSection"; };
        hooks.sendProgress = [this](const QVariantMap &message) { progress << message; };
        hooks.wait = [this](std::chrono::seconds) { ++waits; };
        DriverDatabaseLoops loops(state, hooks);
        if (production)
            loops.fetchRecordsForProductionUser();
        else
            loops.fetchRecordsForNonDedupUser();
    }
};

TEST_F(DriverDatabaseLoopsTest, PagesAreHandedOverInSlicesAndTheLoopEndsOnTwoEmptyPages)
{
    struct Case {
        const char *name;
        bool local;
        QList<qsizetype> slices;
    };
    const Case cases[]{
        // Online: 2,000 go as soon as 8,000 wait; the rest at the end of the walk.
        {"online", false, {2000, 2000, 2000, 2000, 2000, 7000}},
        // Local: nothing goes while pages come; an empty page hands over 2,000 of 8,000 or more,
        // and the rest goes when the second empty page ends the loop.
        {"local", true, {2000, 2000, 13000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        slices.clear();
        handed = 0;
        calls.clear();
        rows = 17000;
        state.mIsLocalBackup = c.local;
        run();
        EXPECT_EQ(slices, c.slices);
        EXPECT_EQ(handed, 17000);
        EXPECT_TRUE(state.mFilesEnumerationDone);
        EXPECT_TRUE(state.shouldDecreaseCount);
        EXPECT_EQ(calls, QStringList{"addEjectedVolumes"}) << "the engines' ends finish the run";
    }
    EXPECT_EQ(state.mTotalFileCount, 17000) << "the totals step took the database's count";
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().value("State"), "SizeCalculated");
    EXPECT_EQ(progress.last().value("data"), "");
}

TEST_F(DriverDatabaseLoopsTest, AnEmptyDatabaseEndsTheRunAndPendingRowsAreAskedForWithNonSyncFiles)
{
    state.nonSyncFileCount = 3;
    run();
    EXPECT_TRUE(slices.isEmpty());
    EXPECT_EQ(calls, (QStringList{"addEjectedVolumes", "cleanUpSection"}));
    EXPECT_EQ(pendingOnlyAsked, (QList<bool>{true, true}));

    state.nonSyncFileCount = 0;
    pendingOnlyAsked.clear();
    rows = 10;
    run();
    EXPECT_EQ(pendingOnlyAsked.first(), false);
    EXPECT_EQ(state.mTotalSizeForDedupUser, 100u) << "all files' size without a non-sync count";
}

TEST_F(DriverDatabaseLoopsTest, AStopEndsTheLoopAtTheTopOfAPass)
{
    rows = 10;
    state.mVornQuotaExceeded = true;
    run();
    EXPECT_EQ(calls, (QStringList{"stopSequence", "updateStatusClean"}));
    EXPECT_TRUE(slices.isEmpty());

    calls.clear();
    enginesRunning = true;
    state.mVornQuotaExceeded = false;
    state.mIsBackupCancel = true;
    run();
    EXPECT_EQ(calls, QStringList{"updateStatusClean"}) << "running engines end the job themselves";
}

TEST_F(DriverDatabaseLoopsTest, TheProductionLoopWalksAgainAndTakesTheTotalsOnceTheWalkEnds)
{
    rows = 3500;
    walkingPages = 2;
    state.mTotalSize = 99;
    run(true);
    EXPECT_EQ(calls, (QStringList{"restartWalk", "takeWalkResults"}));
    EXPECT_EQ(handed, 3500);
    EXPECT_EQ(state.mTotalFileCount, 3500) << "the database's count once the walk ended";
    EXPECT_EQ(state.mTotalSize, 35000u);
    EXPECT_EQ(progress.size(), 1) << "the totals are taken once";
    EXPECT_TRUE(state.mFilesEnumerationDone);

    calls.clear();
    rows = 0;
    walkingPages = 0;
    pagesRead = 0;
    state.totaFileCount = 0;
    run(true);
    EXPECT_EQ(calls, (QStringList{"restartWalk", "takeWalkResults", "cleanUpSection"}));

    calls.clear();
    state.mIsBackupCancel = true;
    run(true);
    EXPECT_EQ(calls, (QStringList{"restartWalk", "stopSequence", "updateStatusClean", "stopWalk"}));
}

TEST_F(DriverDatabaseLoopsTest, TheOlderLoopChecksEachPageAndHandsOverWhatChanged1900AtATime)
{
    struct Case {
        const char *name;
        bool local;
        QList<qsizetype> slices;
        QList<int> pages;
    };
    const Case cases[]{
        // Online: 1,900 go as soon as a page brings the gathered files to 1,900; the rest on the
        // first empty page once the walk has ended.
        {"online", false, {1900, 1900, 700}, {2, 4, 6}},
        // Local: only empty pages hand over, 1,900 at a time.
        {"local", true, {1900, 1900, 700}, {6, 6, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        slices.clear();
        handOverPages.clear();
        calls.clear();
        pagesRead = 0;
        rows = 4500;
        state.mIsLocalBackup = c.local;
        runCombined();
        EXPECT_EQ(slices, c.slices);
        EXPECT_EQ(handOverPages, c.pages);
        EXPECT_TRUE(state.mFilesEnumerationDone);
        EXPECT_EQ(calls, QStringList{"stopOneShotRuns"}) << "the engines' ends finish the run";
    }

    // Every file in sync: nothing goes to the engines and the loop ends the run itself.
    check = [](const QVariantMap &) { return QVariantList(); };
    calls.clear();
    slices.clear();
    pagesRead = 0;
    runCombined();
    EXPECT_TRUE(slices.isEmpty());
    EXPECT_EQ(calls, (QStringList{"stopOneShotRuns", "cleanUpSection"}));
}

TEST_F(DriverDatabaseLoopsTest, TheOlderLoopCountsPagesWhileTheWalkRunsThenTakesTheTotalsOnce)
{
    rows = 3000;
    walkingPages = 2;
    state.totalSyncBytes = 1000;
    check = [](const QVariantMap &) { return QVariantList(); };
    runCombined();
    EXPECT_EQ(state.mTotalFileCount, 3000) << "the database's count once the walk is seen ended";
    EXPECT_EQ(state.mTotalSize, 29000u) << "the database's size less what is in sync";
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0].value("State"), "SizeCalculated");

    // A cancel ends the loop: the stop sequence runs only once no engine runs.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running);
        calls.clear();
        enginesRunning = running;
        state.mIsBackupCancel = false;
        pagesRead = 0;
        walkingPages = 100;
        check = [this](const QVariantMap &) {
            std::lock_guard lock(state.lock());
            state.mIsBackupCancel = true;
            return QVariantList();
        };
        runCombined();
        EXPECT_EQ(calls, running ? QStringList{"stopOneShotRuns"}
                                 : (QStringList{"stopOneShotRuns", "stopSequence", "cdpOff"}));
    }
}

} // namespace
