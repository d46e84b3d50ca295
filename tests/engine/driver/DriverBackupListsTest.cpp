#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverBackupLists.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {
struct Start {
    int engine;
    QString list;
    bool operator==(const Start &) const = default;
};

class DriverBackupListsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString lists = dir.path() + "/lists";
    DriverListFiles files{{lists, lists + "/List_%ld", lists + "/Small_%ld", self()}, false};
    DriverState state;
    std::vector<Start> starts;
    bool cancel = false;
    // The stop is asked for from this call of the check on.
    int stopFromCall = -1;
    int stopCalls = 0;
    bool engineRunning = false;
    QStringList stops;
    int emptyEnds = 0;
    QStringList sessionLines;

    DriverBackupLists::Hooks hooks()
    {
        DriverBackupLists::Hooks h;
        h.stopRequested = [this] { return cancel || (stopFromCall >= 0 && ++stopCalls >= stopFromCall); };
        h.running = [] { return true; };
        h.engineRunning = [this](int) { return engineRunning; };
        h.startEngine = [this](int engine, const QString &list) { starts.push_back({engine, list}); };
        h.userExcluded = [](const QString &path) { return path.endsWith("/skip-me"); };
        h.otherExcluded = [](const QString &path) { return path.section('/', -1).startsWith('.'); };
        h.stopSequence = [this](const QString &first, const QString &) { stops << first; };
        h.emptySet = [this] { ++emptyEnds; };
        h.sessionLine = [this](const QString &line) { sessionLines << line; };
        return h;
    }
    QStringList list(int n) { return lines(readAll(files.listPath(n))); }
    QStringList small(int n) { return lines(readAll(files.smallListPath(n))); }
};
} // namespace

TEST_F(DriverBackupListsTest, FilesAreDealtIntoNumberedListsOfBothEngines)
{
    struct Case {
        int files;
        bool wifi;
        std::vector<int> listSizes;
        std::vector<int> smallSizes;
        std::vector<Start> starts;
    };
    const QString l0 = lists + "/List_0", l1 = lists + "/List_1", s0 = lists + "/Small_0", s1 = lists + "/Small_1";
    const std::vector<Case> cases = {
        {1900, false, {950, 950}, {}, {{1, l0}, {2, l1}}},
        // The last file goes to engine one's third list; engine one takes it itself later.
        {1901, false, {950, 950, 1}, {}, {{1, l0}, {2, l1}}},
        {3, false, {2, 1}, {}, {{1, l0}, {2, l1}}},
        {2, true, {}, {1, 1}, {{1, s0}, {2, s1}}},
        // Small list 0 fills during the walk; at the end only engine two's small list is left.
        {1899, true, {}, {950, 949}, {{2, s1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 files, wifi %2").arg(c.files).arg(c.wifi).toStdString());
        QDir(dir.path() + "/set").removeRecursively();
        const QStringList made = makeFiles(dir.path() + "/set", c.files);
        starts.clear();
        DriverBackupLists walker(files, state, {.localBackup = c.wifi, .wifiDevice = c.wifi}, hooks());
        const auto outcome = walker.walk({dir.path() + "/set"});
        EXPECT_FALSE(outcome.empty);
        EXPECT_EQ(state.mBackupsetFileCount, qint64(c.listSizes.size()));
        EXPECT_EQ(state.mBackupsetFileCount_LessThan3MB, qint64(c.smallSizes.size()));
        for (size_t i = 0; i < c.listSizes.size(); ++i)
            EXPECT_EQ(list(int(i)).size(), c.listSizes[i]) << "list " << i;
        for (size_t i = 0; i < c.smallSizes.size(); ++i)
            EXPECT_EQ(small(int(i)).size(), c.smallSizes[i]) << "small list " << i;
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(state.mTotalFileCount, c.files);
        EXPECT_TRUE(state.mFilesEnumerationDone);
        EXPECT_TRUE(state.mFilesEnumerationComplete);
        EXPECT_EQ(state.shouldStartBackupForLessThan3MBSchB, c.wifi);
    }
}

TEST_F(DriverBackupListsTest, ThreeFilesAlternateBetweenTheEngines)
{
    const QStringList made = makeFiles(dir.path() + "/set", 3);
    DriverBackupLists walker(files, state, {}, hooks());
    walker.walk({dir.path() + "/set"});
    EXPECT_EQ(list(0), (QStringList{made[0], made[2]}));
    EXPECT_EQ(list(1), (QStringList{made[1]}));
}

TEST_F(DriverBackupListsTest, SizeLimitsOfWifiAndFatDestinations)
{
    const QString set = dir.path() + "/set";
    sizedFile(set + "/a-small", DriverBackupLists::kSmallFileLimit);
    sizedFile(set + "/b-large", DriverBackupLists::kSmallFileLimit + 1);
    DriverBackupLists wifi(files, state, {.localBackup = true, .wifiDevice = true}, hooks());
    wifi.walk({set});
    // Engine one's turn went to the small file; lists are numbered in the order they are written.
    EXPECT_EQ(small(0), QStringList{set + "/a-small"});
    EXPECT_EQ(list(0), QStringList{set + "/b-large"});
    EXPECT_EQ(starts, (std::vector<Start>{{2, lists + "/List_0"}, {1, lists + "/Small_0"}}));

    QDir(set).removeRecursively();
    sizedFile(set + "/a-fits", DriverBackupLists::kFatFileLimit - 1);
    sizedFile(set + "/b-too-large", DriverBackupLists::kFatFileLimit);
    DriverBackupLists fat(files, state, {.localBackup = true, .fatDestination = true}, hooks());
    fat.walk({set});
    EXPECT_EQ(list(0), QStringList{set + "/a-fits"});
    EXPECT_EQ(list(1), QStringList());
    ASSERT_EQ(sessionLines.size(), 1);
    EXPECT_TRUE(sessionLines[0].startsWith("[Skipped]: File: " + set + "/b-too-large File size: "));
}

TEST_F(DriverBackupListsTest, EmptyFoldersExclusionsAndEmptySets)
{
    const QString empty = dir.path() + "/empty";
    QDir().mkpath(empty);
    DriverBackupLists walker(files, state, {}, hooks());
    walker.walk({empty});
    EXPECT_EQ(list(0), QStringList{empty}) << "an empty folder is listed itself";
    EXPECT_EQ(starts, (std::vector<Start>{{1, lists + "/List_0"}}));

    // Once anything was excluded in the run, an emptied folder is not listed; nothing listed ends
    // the run as an empty set.
    const QString set = dir.path() + "/set";
    writeFile(set + "/.hidden");
    writeFile(set + "/sub/skip-me");
    QFile::link(set + "/.hidden", set + "/link");
    starts.clear();
    DriverBackupLists excluding(files, state, {}, hooks());
    const auto outcome = excluding.walk({set, dir.path() + "/missing"});
    EXPECT_TRUE(outcome.empty);
    EXPECT_EQ(emptyEnds, 1);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(state.mBackupsetFileCount, 0);
    QStringList excluded = outcome.excluded;
    excluded.sort();
    EXPECT_EQ(excluded, (QStringList{set + "/.hidden", set + "/link", set + "/sub/skip-me"}));
}

TEST_F(DriverBackupListsTest, FullNameRulesAndDuplicates)
{
    DriverBackupLists none(files, state, {}, hooks());
    EXPECT_EQ(none.filtered({"/a", "/a", "/Volumes/x"}), (QStringList{"/a", "/a", "/Volumes/x"}));
    DriverBackupLists keyed(files, state, {.exclusionKeys = {"/b"}, .anyExclusionEntries = true}, hooks());
    EXPECT_EQ(keyed.filtered({"/a", "/b", "/a"}), QStringList{"/a"});
    for (const QString key : {"/", "*"}) {
        DriverBackupLists all(files, state, {.exclusionKeys = {key}, .anyExclusionEntries = true}, hooks());
        EXPECT_EQ(all.filtered({"/a", "/Volumes/Disk/b"}), QStringList{"/Volumes/Disk/b"}) << key.toStdString();
    }
}

TEST_F(DriverBackupListsTest, ACancelStopsTheWalkWithoutFlushingAndEndsTheRunOnlyWhenNoEngineRuns)
{
    const QStringList made = makeFiles(dir.path() + "/set", 5);
    cancel = true;
    engineRunning = true;
    DriverBackupLists busy(files, state, {}, hooks());
    EXPECT_TRUE(busy.walk({made[0], made[1]}).stopped);
    EXPECT_TRUE(stops.isEmpty()) << "the engines' ends finish the run";
    EXPECT_EQ(list(0), QStringList());

    engineRunning = false;
    DriverBackupLists idle(files, state, {}, hooks());
    EXPECT_TRUE(idle.walk({made[0]}).stopped);
    EXPECT_EQ(stops, QStringList{"Close Progress window.4"});

    // Inside a folder walk as well: without an engine left, the walk ends the run.
    cancel = false;
    stopFromCall = 3;
    DriverBackupLists inFolder(files, state, {}, hooks());
    EXPECT_TRUE(inFolder.walk({dir.path() + "/set"}).stopped);
    EXPECT_EQ(stops, (QStringList{"Close Progress window.4", "Close Progress window.6"}));
    EXPECT_EQ(list(0), QStringList());
    EXPECT_FALSE(state.mFilesEnumerationDone);
    EXPECT_EQ(emptyEnds, 0);
}

// An online backup writes its filtered set to the session uploader; the database-fed flow takes
// the set over (no list written here) unless the run is continuous or local; with the flows off
// the walk says so and lists the set itself.
TEST_F(DriverBackupListsTest, AnOnlineSetGoesToTheDatabaseFedFlowUnlessContinuousOrLocal)
{
    struct Case {
        const char *name;
        bool local, continuous, flowsOn;
        bool handedOver, contentWritten, oldFlowTrace;
    };
    const Case cases[] = {
        {"online, flows on", false, false, true, true, true, false},
        {"continuous", false, true, true, false, true, false},
        {"flows off", false, false, false, false, true, true},
        {"local", true, false, true, false, false, false},
    };
    const QStringList made = makeFiles(dir.path() + "/set", 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.mISCDPBackupRunning = c.continuous;
        state.gQuarvelUserName = "Carol";
        state.totaFileCount = 7;
        QStringList messages, traces;
        DriverBackupLists::Hooks h = hooks();
        h.operationMessage = [&messages](const QString &text) { messages << text; };
        h.databaseFed = [&c] { return c.flowsOn; };
        h.dedupStatusOn = [&c] { return c.flowsOn; };
        h.trace = [&traces](const QString &line) { traces << line; };
        starts.clear();
        DriverBackupLists walker(files, state, {.localBackup = c.local}, h);
        const auto outcome = walker.walk({dir.path() + "/set", dir.path() + "/set"});
        EXPECT_EQ(outcome.handedOver, c.handedOver);
        EXPECT_EQ(starts.empty(), c.handedOver) << "the walk lists the set only when it keeps it";
        EXPECT_EQ(state.totaFileCount, 0u) << "each walk counts its hand-overs afresh";
        if (c.contentWritten) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages.first(), "Backup set content:\n" + dir.path() + "/set\n" + dir.path() + "/set\n" +
                                            QString(71, '-') + "\n")
                << "the set as filtered: without exclusion rules duplicates stay";
        } else {
            EXPECT_TRUE(messages.isEmpty());
        }
        EXPECT_EQ(traces.contains("WriteBackupsetObjectsToFile : Backup is following old production flow For User : "
                                  "Carol mISCDPBackupRunning :0"),
                  c.oldFlowTrace);
    }
}

// The walk runs with the engine's rights: a folder the profile's user may not list or enter is
// reported and nothing in it is listed, whether it is met in the walk, lies above a top-level
// item, or is reached through a link given as an item.
TEST_F(DriverBackupListsTest, NothingInAFolderTheUserCannotReachIsListed)
{
    const QString set = dir.path() + "/set";
    makeFiles(set + "/open", 2);
    makeFiles(set + "/closed", 2);
    makeFiles(dir.path() + "/other/shut", 1);
    writeFile(dir.path() + "/other/shut/inner/item", "x");
    writeFile(dir.path() + "/other/closed/reachable", "x");
    ASSERT_TRUE(QFile::link(dir.path() + "/other/shut", dir.path() + "/way-in"));
    DriverBackupLists::Hooks h = hooks();
    // "closed" may be entered, not listed; "shut" not even entered.
    h.userMayReach = [](const QString &folder, bool list) {
        return !folder.endsWith("/shut") && !(list && folder.endsWith("/closed"));
    };
    DriverBackupLists walker(files, state, {}, h);
    const auto outcome = walker.walk({set, dir.path() + "/other/shut/inner/item", dir.path() + "/way-in",
                                      dir.path() + "/other/closed/reachable"});
    QStringList listed = list(0) + list(1);
    listed.sort();
    QStringList open = QDir(set + "/open").entryList(QDir::Files);
    for (QString &name : open)
        name.prepend(set + "/open/");
    // A file named in the set below a folder the user may enter but not list is still its own.
    open << dir.path() + "/other/closed/reachable";
    open.sort();
    EXPECT_EQ(listed, open);
    EXPECT_TRUE(outcome.permissionDenied.contains(set + "/closed"));
    EXPECT_TRUE(outcome.permissionDenied.contains(dir.path() + "/other/shut/inner/item"));
    EXPECT_TRUE(outcome.permissionDenied.contains(dir.path() + "/way-in"));
}
