// The restore set's folders expanded into restore batches: the failure table of a search, the
// shape of the paths and headers, and the folder-by-folder run with fake searches.
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"

#include "engine/legacy/LegacyRestoreSetSearch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers each folder with the listed entries, or with the error given for it, from the event loop.
struct FakeSearches {
    QMap<QString, QVariantList> entries;
    QMap<QString, QString> errors;
    QStringList started;
    int cancelled = 0;

    LegacyRestoreSearchFactory factory()
    {
        return [this]() -> std::unique_ptr<LegacyRestoreSearch> { return std::make_unique<Search>(*this); };
    }

    struct Search : LegacyRestoreSearch {
        explicit Search(FakeSearches &owner) : owner(owner) {}
        FakeSearches &owner;
        std::shared_ptr<bool> live = std::make_shared<bool>(true);
        void start(const QString &folder, Callbacks callbacks) override
        {
            owner.started << folder;
            std::weak_ptr<bool> alive = live;
            QTimer::singleShot(0, [this, alive, folder, callbacks] {
                if (!alive.lock())
                    return;
                if (owner.errors.contains(folder)) {
                    callbacks.failed(owner.errors.value(folder));
                    return;
                }
                callbacks.received(owner.entries.value(folder));
                callbacks.finished();
            });
        }
        void cancel() override
        {
            ++owner.cancelled;
            *live = false;
        }
    };
};

QVariantMap file(const QString &name, int version = 0)
{
    return {{"FileName", name}, {"FileSize", 10}, {"VersionInfo", version}};
}

bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        zptest::serveEvents();
    return done();
}

struct LegacyRestoreSetSearchRun : testing::Test {
    void SetUp() override { StandinHarness::ensureApplication(); }
};

} // namespace

TEST(LegacyRestoreSetSearch, SearchErrorsBecomeTheJobFailuresOfTheirPhrases)
{
    const QList<QPair<QString, QString>> cases{
        {"qvorn: account has been blocked", "Account has been blocked"},
        {"Account Has Been Blocked", ""}, // compared with letter case
        {"ERROR: Invalid Device ID", "Invalid device id"},
        {"failed to get the device information", "Invalid device id"},
        {"device is deleted/removed.", "device is deleted/removed"},
        {"Encryption verification failed", "encryption verification failed"},
        {"Password Mismatch", "password mismatch"},
        {"unauthorized user", "Unable to continue the restore operation. Reason : Unexpected error. "},
        {"connection TIMED out", "Unable to continue the restore operation. Reason : Unable to connect to server."},
        {"something else", ""}};
    for (const auto &[text, message] : cases)
        EXPECT_EQ(LegacyRestoreSetSearch::failureMessage(text), message) << text.toStdString();
}

TEST(LegacyRestoreSetSearch, PathsStartWithTheFolderNameAndBatchesNameItsParent)
{
    EXPECT_EQ(LegacyRestoreSetSearch::header("/Mac/home/u/src"), "/Mac/home/u/");
    EXPECT_EQ(LegacyRestoreSetSearch::header("/Mac/"), "/");
    EXPECT_EQ(LegacyRestoreSetSearch::shapedPath("/Mac/home/u/src/a/b.txt", "/Mac/home/u/src"), "src/a/b.txt");
    EXPECT_EQ(LegacyRestoreSetSearch::shapedPath("/Mac/home/u/src/b.txt", "/Mac/home/u/src/"), "src/b.txt");
    EXPECT_TRUE(LegacyRestoreSetSearch::shapedPath("/Mac/home/u/srcx/b.txt", "/Mac/home/u/src").isNull())
        << "below by components, not by characters";
    EXPECT_TRUE(LegacyRestoreSetSearch::shapedPath("/Other/b.txt", "/Mac/home/u/src").isNull());
}

TEST_F(LegacyRestoreSetSearchRun, FoldersAreSearchedInTurnIntoOneGroupEach)
{
    FakeSearches fake;
    fake.entries["/Mac/a"] = {file("/Mac/a/x.txt"), file("/Mac/a/sub/"), file("/Mac/a/sub/y.txt"),
                              file("/Elsewhere/z.txt")};
    fake.entries["/Mac/empty"] = {};
    fake.entries["/Mac/b/c"] = {file("/Mac/b/c/v.txt", 7)};
    LegacyRestoreSetSearch search({fake.factory(), true, 5, {}});
    std::optional<LegacyRestoreSetSearch::Result> result;
    search.run({"/Mac/a", "/Mac/empty", "/Mac/b/c"}, [&](const auto &r) { result = r; },
               [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(fake.started, (QStringList{"/Mac/a", "/Mac/empty", "/Mac/b/c"}));
    ASSERT_EQ(result->groups.size(), 2);
    EXPECT_EQ(result->groups[0].header, "/Mac/");
    EXPECT_EQ(result->groups[0].paths, (QStringList{"a/x.txt", "a/sub/y.txt"})) << "folders and strangers left out";
    EXPECT_EQ(result->groups[1].header, "/Mac/b/");
    EXPECT_EQ(result->groups[1].paths, QStringList{"c/v.txt_ZPVER002"}) << "version relative to the folder's";
    EXPECT_TRUE(result->emptyFolders.isEmpty()) << "a folder as of an older version may hold nothing";

    // Searched as it stands now, a folder without files is an empty folder of the restore.
    LegacyRestoreSetSearch current({fake.factory(), false, 0, {}});
    result.reset();
    current.run(
        {"/Mac/empty", "/Mac/b/c"}, [&](const auto &r) { result = r; },
        [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->groups.size(), 1);
    EXPECT_EQ(result->emptyFolders, QStringList{"/Mac/empty"});
}

TEST_F(LegacyRestoreSetSearchRun, AFailedFolderFailsTheRestoreAndACancelEndsItQuietly)
{
    FakeSearches fake;
    fake.entries["/Mac/a"] = {file("/Mac/a/x.txt")};
    fake.errors["/Mac/b"] = "qvorn error: Connection timed out";
    LegacyRestoreSetSearch search({fake.factory(), false, 0, {}});
    QString failure;
    bool done = false;
    search.run({"/Mac/a", "/Mac/b", "/Mac/c"}, [&](const auto &) { done = true; },
               [&](const QString &message) { failure = message; });
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }));
    EXPECT_EQ(failure, "Unable to continue the restore operation. Reason : Unable to connect to server.");
    EXPECT_FALSE(done);
    EXPECT_EQ(fake.started, (QStringList{"/Mac/a", "/Mac/b"})) << "no folder after the failure";

    // An unknown error text is still a failure, with the search's own words.
    fake.errors["/Mac/b"] = "qvorn: the listing broke";
    failure.clear();
    search.run({"/Mac/b"}, [&](const auto &) { done = true; }, [&](const QString &message) { failure = message; });
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }));
    EXPECT_EQ(failure, "Unable to continue the restore operation. Reason : qvorn: the listing broke");

    failure.clear();
    search.run({"/Mac/a"}, [&](const auto &) { done = true; }, [&](const QString &message) { failure = message; });
    search.cancel();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    EXPECT_TRUE(failure.isEmpty());
    EXPECT_EQ(fake.cancelled, 1);
}
