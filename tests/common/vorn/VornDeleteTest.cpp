#include "tests/common/vorn/VornTestSupport.h"
#include "tests/support/VornOperationTestAccess.h"

#include "common/vorn/VornDeleteController.h"
#include "common/vorn/VornListingController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

#include <gtest/gtest.h>

using namespace vorntest;

namespace {

class RecordingDeleteView : public VornDeleteDelegate {
public:
    Owner deleteOwner() const override { return owner; }
    void deleteDidStart(VornDeleteController &) override { events.append("start"); }
    void deleteDidReceiveData(const QString &item) override { deleted.append(item); }
    void deleteDidReceiveErrors(const QString &item) override { failedItems.append(item); }
    void deleteDidFinishSuccessfully(VornDeleteController &) override { events.append("finish"); }
    void deleteDidFailWithError(const QString &text, VornDeleteController &) override
    {
        events.append("fail");
        message = text;
    }
    void deleteDidCancel(VornDeleteController &) override { events.append("cancel"); }
    void deleteDidRetry() override { events.append("retry"); }
    void deleteFilesFromCleanupTablesForFilePath(const QString &path) override
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        events.append(QStringLiteral("chunk %1:%2").arg(QFileInfo(path).fileName()).arg(bytes.count('\n') + 1));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    bool ended() const
    {
        return !events.isEmpty() && QStringList({"finish", "fail", "cancel"}).contains(events.last());
    }

    Owner owner = Owner::Other;
    QStringList events, deleted, failedItems;
    QString message;
};

class VornDelete : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    void remove(const QStringList &items, const QString &executor, bool waitForEnd = true)
    {
        view.events.clear();
        view.deleted.clear();
        view.failedItems.clear();
        op.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op.setExecutorPath(executor);
        op.setDelegate(&view);
        op.startDelete(items);
        if (waitForEnd) {
            ASSERT_TRUE(waitFor([this] { return view.ended(); })) << view.events.join(",").toStdString();
        }
    }

    VornWorld world;
    RecordingDeleteView view;
    VornDeleteController op;
};

} // namespace

TEST_F(VornDelete, ItemsGoToTheTrashAndTheListGoesWithTheRun)
{
    world.backup({"/Docs/a.txt", "/Docs/b.txt", "/Docs/c.txt"});
    remove({"/Docs/a.txt", "/Docs/b.txt", "bad\nname"}, world.qvornutil);
    EXPECT_EQ(view.events, QStringList({"start", "finish"})) << view.message.toStdString();
    EXPECT_EQ(view.failedItems, QStringList({"bad\nname"}));
    EXPECT_EQ(view.deleted.size(), 2) << view.deleted.join(",").toStdString();
    const QStringList args = VornOperationTestAccess::startedArguments(op);
    EXPECT_TRUE(args.contains("--delete-items"));
    EXPECT_EQ(args.last(), "alice@127.0.0.1::home/");
    // The list was private and is gone; so are the run's secrets.
    QString list;
    for (const QString &a : args)
        if (a.startsWith("--files-from="))
            list = a.mid(13);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_EQ(QFileInfo(QFileInfo(list).absolutePath()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              0);
    EXPECT_TRUE(VornWorld::secretFiles().isEmpty());

    struct ListingView : VornListingDelegate {
        void fileListingDidStart(VornListingController &) override {}
        void fileListingDidFinishSuccessfully(VornListingController &) override { done = true; }
        void fileListingDidFailWithError(const QString &, VornListingController &) override { done = true; }
        void fileListingDidFailWithError(VornListingController &) override { done = true; }
        bool done = false;
    } listingView;
    VornListingController listing;
    listing.commandExe().setFinishDelay(std::chrono::milliseconds(0));
    listing.setExecutorPath(world.qvornutil);
    listing.setDelegate(&listingView);
    listing.setPathRoot("Docs");
    listing.startListing(false);
    ASSERT_TRUE(waitFor([&] { return listingView.done; }));
    ASSERT_EQ(listing.fileList().size(), 1);
    EXPECT_EQ(listing.fileList().first().toMap().value("FileName"), "Docs/c.txt");
}

TEST_F(VornDelete, EngineTextsDecideTheOutcome)
{
    struct Case {
        const char *name;
        QStringList out, err;
        QString event, message;
        QStringList deleted, failed;
    };
    const QString deleted = R"(<item op="deleted" fname="/Docs/a.txt"/>)";
    const QString thumb = R"(<item op="deleted" fname="/Docs/a.jpg_THSML"/>)";
    const QString total = R"(<item tot_items_deleted="1"/>)";
    const Case cases[] = {
        {"plain success, thumbnails unreported", {deleted, thumb, total}, {}, "finish", {}, {"/Docs/a.txt"}, {}},
        {"missing items count as deleted",
         {},
         {"IOERROR [/Docs/gone] Reason: No such file or directory"},
         "finish",
         {},
         {"/Docs/gone"},
         {}},
        {"other item errors fail the run",
         {},
         {"IOERROR [/Docs/x] Reason: Permission denied"},
         "fail",
         "Unable to perform the delete operation.",
         {},
         {"/Docs/x"}},
        {"maintenance", {}, {"account is under maintenance"}, "fail", "Your account is under maintenance. Try later.", {}, {}},
        {"device in the output", {"Invalid device id"}, {}, "fail", "failed to get the device information", {}, {}},
        {"cancelled account in the output", {"account has been cancelled"}, {}, "fail", "Your account has been cancelled.", {}, {}},
        {"timeout", {}, {"Connection timed out"}, "fail",
         "Unable to continue the delete operation. Reason : Unable to connect to server.", {}, {}},
        {"thumbnail in the error", {}, {"IOERROR [/a_THVID] Reason: No such file or directory"}, "fail", "", {"/a_THVID"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.message = "unset";
        remove({"/Docs/a.txt"}, world.fakeEngine(c.out, c.err));
        EXPECT_EQ(view.events, QStringList({"start", c.event}));
        if (c.event == "fail") {
            EXPECT_EQ(view.message, c.message);
        }
        EXPECT_EQ(view.deleted, c.deleted);
        EXPECT_EQ(view.failedItems, c.failed);
        EXPECT_FALSE(op.isRunning());
    }

    // An engine that is not there deletes nothing, though its launch error also reads "No such
    // file or directory".
    view.message = "unset";
    remove({"/Docs/a.txt"}, QDir::temp().filePath("no-such-engine-here"));
    EXPECT_EQ(view.events, QStringList({"start", "fail"}));
    EXPECT_EQ(view.message, "Unable to perform the delete operation.");
}

// A run that cannot reach the server is launched again; the view hears of each relaunch before the
// one end.
TEST_F(VornDelete, ARelaunchAfterANetworkFailureIsToldToTheView)
{
    const QString marker = world.h.path(QStringLiteral("failed-once"));
    const QString deleted = R"(<item op="deleted" fname="/Docs/a.txt"/>)";
    remove({"/Docs/a.txt"},
           world.fakeEngine({deleted}, {}, 0,
                            QStringLiteral("if [ ! -e '%1' ]; then : > '%1'; echo 'Network is unreachable' >&2; exit 1; fi")
                                .arg(marker)));
    EXPECT_EQ(view.events, QStringList({"start", "retry", "finish"}));
    EXPECT_EQ(view.deleted, QStringList{"/Docs/a.txt"});
}

TEST_F(VornDelete, ArchiveCleanupRunsChunksInOrder)
{
    view.owner = VornDeleteDelegate::Owner::BackupView;
    const auto items = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(QStringLiteral("/Mac/f%1").arg(i));
        return list;
    };
    // The list writer runs beside the runs: a chunk's run starts either before or after the previous
    // chunk's rows are cleared, depending on whether it was written yet. What holds is one run per chunk
    // and the chunks cleared in order, then the end.
    const auto runsAndChunks = [this] {
        const QStringList chunks = view.events.filter(QStringLiteral("chunk "));
        return std::make_pair(view.events.count(QStringLiteral("start")), chunks + QStringList{view.events.value(view.events.size() - 1)});
    };
    const QString engine = world.fakeEngine({}, {});
    remove(items(12000), engine);
    EXPECT_EQ(runsAndChunks(),
              std::make_pair(qsizetype(3), QStringList({"chunk file_0.txt:4999", "chunk file_1.txt:4999",
                                                        "chunk file_2.txt:2002", "finish"})));
    EXPECT_FALSE(QDir(VornDeleteController::chunkFolderPath()).exists());
    EXPECT_TRUE(VornOperationTestAccess::startedArguments(op).join(" ").contains("file_2.txt"));

    remove(items(5000), engine);
    EXPECT_EQ(view.events, QStringList({"start", "chunk file_0.txt:5000", "finish"}));
    remove(items(5001), engine);
    EXPECT_EQ(runsAndChunks(),
              std::make_pair(qsizetype(2), QStringList({"chunk file_0.txt:4999", "chunk file_1.txt:2", "finish"})));

    // A failing chunk ends the cleanup and its folder.
    remove(items(6000), world.fakeEngine({}, {"password mismatch"}));
    EXPECT_EQ(view.events, QStringList({"start", "fail"}));
    EXPECT_FALSE(QDir(VornDeleteController::chunkFolderPath()).exists());
}

TEST_F(VornDelete, CancelAndWatchdogEndTheDelete)
{
    remove({"/Docs/a.txt"}, world.fakeEngine({}, {}, 0, "exec /bin/sleep 60"), false);
    ASSERT_TRUE(waitFor([this] { return view.events == QStringList({"start"}) && op.commandExe().isRunning(); }));
    op.cancelDelete();
    ASSERT_TRUE(waitFor([this] { return view.ended(); }));
    EXPECT_EQ(view.events, QStringList({"start", "cancel"}));
    EXPECT_TRUE(waitFor([this] { return !op.commandExe().isRunning(); }));

    // A run whose end never comes through: the watchdog fails the delete.
    VornDeleteController watched;
    watched.setWatchdogInterval(std::chrono::milliseconds(50));
    watched.commandExe().setFinishDelay(std::chrono::hours(1));
    watched.setExecutorPath(world.fakeEngine({}, {}));
    view.events.clear();
    watched.setDelegate(&view);
    watched.startDelete({"/Docs/a.txt"});
    ASSERT_TRUE(waitFor([this] { return view.ended(); }));
    EXPECT_EQ(view.events, QStringList({"start", "fail"}));
    EXPECT_EQ(view.message, "Unable to continue the delete operation.Try later");
    EXPECT_FALSE(watched.isRunning());
}
