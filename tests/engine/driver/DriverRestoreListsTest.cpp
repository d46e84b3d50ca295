#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverRestoreSearchEvents.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {
// The search as the tests drive it: they play its call-backs themselves.
struct FakeSearch : DriverRestoreSearchPort {
    struct Log {
        QStringList roots;
        QStringList keys;
        int starts = 0;
        int cancels = 0;
    };
    explicit FakeSearch(Log &log) : log(log) {}
    void setPathRoot(const QString &value) override { root = value; }
    void setParentFolderPath(const QString &value) override { parent = value; }
    void setSnapshotVersion(const QString &value) override { version = value; }
    void setSearchKey(const QString &value) override { log.keys << value; }
    QString rootPath() const override { return root; }
    QString parentFolder() const override { return parent; }
    QString snapshotVersion() const override { return version; }
    bool foundNothing() const override { return nothing; }
    QString accountName() const override { return "acct"; }
    void startSearch() override
    {
        ++log.starts;
        log.roots << root;
        nothing = true;
    }
    void cancelSearch() override { ++log.cancels; }
    Log &log;
    QString root, parent, version;
    bool nothing = true;
};

QVariantMap found(const QString &name, qint64 size = 10)
{
    return {{"FileName", name}, {"FileSize", size}};
}

class DriverRestoreListsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder = dir.path() + "/lists";
    DriverState state;
    std::vector<std::pair<int, QString>> starts;
    FakeSearch::Log searchLog;
    FakeSearch *current = nullptr;
    int sizeCalculated = 0;
    bool cancel = false;
    QStringList ends;
    QStringList keyMessages;
    QStringList traces;

    std::unique_ptr<DriverListFiles> files;
    std::unique_ptr<DriverRestoreLists> lists;
    std::unique_ptr<DriverRestoreSearchEvents> events;

    void make(bool storage)
    {
        files = std::make_unique<DriverListFiles>(
            DriverListFiles::Paths{folder, folder + "/List_%ld", folder + "/Small_%ld", self()}, storage);
        DriverRestoreLists::Hooks hooks;
        hooks.cancelled = [this] { return cancel; };
        hooks.startEngine = [this](int engine, const QString &list) { starts.emplace_back(engine, list); };
        hooks.makeSearch = [this] {
            auto search = std::make_unique<FakeSearch>(searchLog);
            current = search.get();
            return search;
        };
        hooks.sizeCalculated = [this] { ++sizeCalculated; };
        lists = std::make_unique<DriverRestoreLists>(*files, state, storage, hooks);
        DriverRestoreSearchEvents::Hooks eventHooks;
        eventHooks.cancelled = [this] { return cancel; };
        eventHooks.endEmpty = [this](const QString &report, const QString &trace, bool deleteFiles) {
            ends << report + "|" + trace + "|" + (deleteFiles ? "delete" : "keep");
        };
        eventHooks.incorrectEncryptionKey = [this](const QString &account) { keyMessages << account; };
        eventHooks.trace = [this](const QString &line) { traces << line; };
        events = std::make_unique<DriverRestoreSearchEvents>(*lists, storage, eventHooks);
    }
    QString list(int n) { return readAll(files->listPath(n)); }
    static DriverRestoreLists::Entry file(const QString &name, qint64 size = 1)
    {
        return {DriverRestoreLists::Entry::Type::File, name, size};
    }
    static DriverRestoreLists::Entry folderEntry(const QString &name)
    {
        return {DriverRestoreLists::Entry::Type::Folder, name, 0};
    }
};
} // namespace

TEST_F(DriverRestoreListsTest, StorageSetFilesCarryTheMarkerAndAlternateFromEngineTwo)
{
    make(true);
    lists->start({file("/a", 5), file("/b", 6), file("/c", 7)});
    const QString marker = DriverListFiles::kNoParentMarker;
    EXPECT_EQ(list(0), marker + "\n/b");
    EXPECT_EQ(list(1), marker + "\n/a\n/c");
    EXPECT_EQ(starts, (std::vector<std::pair<int, QString>>{{1, files->listPath(0)}, {2, files->listPath(1)}}));
    EXPECT_EQ(lists->totalBytes(), 18);
    EXPECT_EQ(state.mTotalFileCount, 3);
    // Without folders the enumeration ends at once.
    EXPECT_TRUE(state.mFilesEnumerationDone);
    EXPECT_EQ(sizeCalculated, 1);
    EXPECT_EQ(searchLog.starts, 0);
}

TEST_F(DriverRestoreListsTest, RsyncSetFilesShareOneListPerFolderAndEngine)
{
    make(false);
    lists->start({file("/Docs/a"), file("/Docs/b"), file("/Pics/c"), file("/top")});
    // A change of folder closes both engines' lists.
    EXPECT_EQ(list(0), "/Docs\nb");
    EXPECT_EQ(list(1), "/Docs\na");
    EXPECT_EQ(list(2), "/Pics\nc");
    EXPECT_EQ(list(3), "/\ntop");
    EXPECT_EQ(starts.size(), 2u);
}

TEST_F(DriverRestoreListsTest, FoldersAreSearchedOneAfterTheOtherAndWrittenInBatches)
{
    make(true);
    lists->start({folderEntry("/Docs/Sub"), folderEntry("/Pics")});
    EXPECT_FALSE(state.mFilesEnumerationDone);
    EXPECT_EQ(state.mBackupsetFileCount, 0);
    ASSERT_EQ(searchLog.roots, QStringList{"/Docs/Sub"});
    EXPECT_EQ(searchLog.keys, QStringList{"/"});
    EXPECT_EQ(lists->allSelectedPaths(), (QStringList{"Docs", "Pics"}));

    QVariantList items{found("/Docs/Sub/inner/", 99)};
    for (int i = 0; i < DriverRestoreSearchEvents::kBatch - 1; ++i)
        items << found(QString("/Docs/Sub/f%1").arg(i));
    current->nothing = false;
    events->didReceiveData(items);
    EXPECT_EQ(state.mBackupsetFileCount, 0) << "1,899 paths wait";
    EXPECT_EQ(lists->totalBytes(), 10 * (DriverRestoreSearchEvents::kBatch - 1)) << "folders are not counted";
    events->didReceiveData({found("/Docs/Sub/last")});
    EXPECT_EQ(state.mBackupsetFileCount, 2);
    // Engine two's list (even positions) fills first.
    const QStringList first = lines(list(0));
    EXPECT_EQ(first.size(), 951);
    EXPECT_EQ(first.value(0), "/Docs/");
    EXPECT_EQ(first.value(1), "Sub/f0");

    events->didReceiveData({found("/Docs/Sub/late")});
    events->didFinishSuccessfully();
    EXPECT_EQ(lines(list(2)), (QStringList{"/Docs/", "Sub/late"}));
    EXPECT_EQ(searchLog.roots, (QStringList{"/Docs/Sub", "/Pics/"}));
    EXPECT_EQ(sizeCalculated, 0);
    events->didFinishSuccessfully();
    EXPECT_EQ(sizeCalculated, 1) << "sent once, after the last folder";
    EXPECT_TRUE(state.mFilesEnumerationDone);
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_FALSE(lists->searching());
}

TEST_F(DriverRestoreListsTest, RsyncSearchResultsLieBelowTheSearchedFolder)
{
    make(false);
    lists->start({folderEntry("/BackUp_nightly.3/Docs")});
    EXPECT_EQ(searchLog.roots, QStringList{"3//Docs/"});
    EXPECT_EQ(current->parentFolder(), "/Docs");
    current->nothing = false;
    events->didReceiveData({found("a"), found("b")});
    events->didFinishSuccessfully();
    EXPECT_EQ(list(0), "3\n/Docs/b");
    EXPECT_EQ(list(1), "3\n/Docs/a");
}

TEST_F(DriverRestoreListsTest, FatalSearchErrorsEndTheRestoreOnlyWhenNothingWasFound)
{
    struct Case {
        QString error;
        bool foundSomething;
        QString end;
    };
    const QList<Case> cases = {
        {"ERROR: password mismatch", false,
         "Unable to perform the restore operation. Reason: Password mismatch.|sendNotificationReports 9|delete"},
        {"ERROR: password mismatch", true, ""},
        {"ERROR: account has been cancelled", false,
         "Unable to connect to the server.\nReason: Account 'acct' has been canceled.|sendNotificationReports 9|keep"},
        {"encryption verification failed", false,
         "Unable to perform the restore operation. Reason: Encryption verification failed.|sendNotificationReports "
         "10|delete"},
        // Any other failure counts as a finished search: nothing written ends it empty.
        {"something else", false, " |sendNotificationReports 9|delete"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        ends.clear();
        keyMessages.clear();
        sizeCalculated = 0;
        make(true);
        lists->start({folderEntry("/Docs")});
        current->nothing = !c.foundSomething;
        events->didFailWithError(c.error);
        EXPECT_EQ(ends, c.end.isEmpty() ? QStringList() : QStringList{c.end});
        EXPECT_EQ(sizeCalculated, 0) << "a failed search calculated no size";
        EXPECT_EQ(keyMessages, c.error.startsWith("encryption") ? QStringList{"acct"} : QStringList());
    }
}

TEST_F(DriverRestoreListsTest, ACancelStopsTheSearchAndIsNotFinishedByItsCallbacks)
{
    make(true);
    lists->start({folderEntry("/Docs"), folderEntry("/Pics")});
    cancel = true;
    events->didReceiveData({found("/Docs/a")});
    EXPECT_EQ(searchLog.cancels, 1);
    events->didFinishSuccessfully();
    events->didFailWithError("ERROR: password mismatch");
    EXPECT_EQ(searchLog.starts, 1);
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_EQ(state.mBackupsetFileCount, 0);
}

// A restore whose location is gone stops its search: the running one is cancelled, no folder
// follows, and its late call-backs change nothing.
TEST_F(DriverRestoreListsTest, AStoppedSearchEndsTheEnumerationWithoutTheNextFolder)
{
    make(true);
    lists->start({folderEntry("/Docs"), folderEntry("/Pics")});
    lists->stopSearch();
    events->didReceiveData({found("/Docs/a")});
    events->didFinishSuccessfully();
    EXPECT_EQ(searchLog.cancels, 1);
    EXPECT_EQ(searchLog.starts, 1);
    EXPECT_TRUE(state.isSearchFinished);
    EXPECT_TRUE(state.mFilesEnumerationComplete);
    EXPECT_EQ(sizeCalculated, 0);
    EXPECT_EQ(state.mBackupsetFileCount, 0);
    EXPECT_TRUE(ends.isEmpty());
}
