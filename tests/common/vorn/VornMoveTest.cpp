#include "tests/common/vorn/VornTestSupport.h"
#include "tests/support/VornOperationTestAccess.h"

#include "common/vorn/VornMoveControllers.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vorntest;

namespace {

struct RenameView : QVRenameDelegate {
    void renameDidStart(QVRenameController &) override { events.append("start"); }
    void renameDidReceiveData(const QString &from, const QString &to) override
    {
        events.append("renamed " + from + ">" + to);
    }
    void renameDidReceiveErrors(const QString &description, const QString &from, const QString &,
                                QVRenameController &) override
    {
        events.append("item-error " + from + ":" + description);
    }
    void renameDidFinishSuccessfully(QVRenameController &) override { events.append("success"); }
    void renameDidFailWithError(const QString &message, QVRenameController &) override
    {
        events.append("fail:" + message);
    }
    void renameDidFailWithError(const QString &message, QVRenameController &, const QString &first) override
    {
        events.append("run-fail:" + message.trimmed() + "|" + first);
    }
    void renameDiDFinish(QVRenameController &) override { events.append("end"); }
    QStringList events;
};

struct PutBackView : VornMoveToOriginalDelegate {
    void MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &, const QVariantMap &output) override
    {
        events.append("success");
        answer = output;
    }
    void MoveToOriginalDidFailWithError(const QString &message, VornMoveToOriginalController &) override
    {
        events.append("fail:" + message.trimmed());
    }
    QStringList events;
    QVariantMap answer;
};

QVariantList renameItem(const QString &from, const QString &to)
{
    return {QVariantMap{{"OriginalPath", from}, {"RenamedPath", to}}};
}

class VornMove : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    void rename(QVRenameController &op, const QVariantList &items, const QString &engine)
    {
        renameView.events.clear();
        op.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op.setExecutorPath(engine);
        op.setDelegate(&renameView);
        op.startRenameWithPaths(items);
        ASSERT_TRUE(waitFor([this] { return renameView.events.contains("end"); }));
    }
    void putBack(const QStringList &items, const QString &engine)
    {
        putBackView.events.clear();
        VornMoveToOriginalController op;
        op.commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op.setExecutorPath(engine);
        op.setDelegate(&putBackView);
        op.setFilesArray(items);
        op.moveFilesToOriginalLocation();
        ASSERT_TRUE(waitFor([this] { return !putBackView.events.isEmpty(); }));
        lastArguments = VornOperationTestAccess::startedArguments(op);
    }

    VornWorld world;
    RenameView renameView;
    PutBackView putBackView;
    QStringList lastArguments;
};

} // namespace

TEST_F(VornMove, RenameListsCarryTheThumbnailCompanions)
{
    EXPECT_EQ(QVRenameController::renameLines(renameItem("/a.jpg", "/b.jpg")),
              QStringList({"--O=/a.jpg", "--N=/b.jpg", "--O=/a.jpg_THINT", "--N=/b.jpg_THINT", "--O=/a.jpg_THSML",
                           "--N=/b.jpg_THSML", "--O=/a.jpg_THTIN", "--N=/b.jpg_THTIN"}));
    EXPECT_EQ(QVRenameController::renameLines(renameItem("/a.mov", "/b.mov")).size(), 10);
    EXPECT_EQ(QVRenameController::renameLines(renameItem("/a.txt", "/b.txt")).size(), 2);

    // Nothing to rename: no list, no run, no call-back.
    QVRenameController idle;
    idle.setDelegate(&renameView);
    idle.startRenameWithPaths({});
    EXPECT_TRUE(renameView.events.isEmpty());
    EXPECT_TRUE(VornOperationTestAccess::startedArguments(idle).isEmpty());
}

TEST_F(VornMove, RenameOutputsDecideEachItemAndTheRun)
{
    struct Case {
        const char *name;
        QStringList out, err;
        QStringList events;
    };
    const QString ok = R"(<item op_status="SUCCESS" oldname="/a.jpg" newname="/b.jpg"/>)";
    const QString companion = R"(<item op_status="failed" oldname="/a.jpg_THSML" newname="/b.jpg_THSML" desc="x"/>)";
    const QString noStatus = R"(<item oldname="/a.jpg" newname="/b.jpg"/>)";
    const Case cases[] = {
        {"success, companion failures unreported", {ok, companion}, {}, {"start", "renamed /a.jpg>/b.jpg", "success", "end"}},
        {"no status", {noStatus}, {}, {"start", "fail:" + noStatus, "end"}},
        {"item failure",
         {R"(<item op_status="failed" oldname="/a.jpg" newname="/b.jpg" desc="exists"/>)"},
         {},
         {"start", "item-error /a.jpg:exists", "fail:", "end"}},
        {"engine error", {}, {"qvorn error: Password Mismatch"}, {"start", "run-fail:Password mismatch|--O=/a.jpg", "end"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVRenameController op;
        rename(op, renameItem("/a.jpg", "/b.jpg"), world.fakeEngine(c.out, c.err));
        EXPECT_EQ(renameView.events, c.events);
        EXPECT_FALSE(QFile::exists(op.renameFileListPath()));
        EXPECT_FALSE(op.isRunning());
        EXPECT_TRUE(VornOperationTestAccess::startedArguments(op).contains("--rename2"));
        EXPECT_EQ(VornOperationTestAccess::startedArguments(op).last(), "alice@127.0.0.1::zephane");
    }
}

TEST_F(VornMove, PutBackAnswersAndFailures)
{
    putBack({"/Docs/a.txt", "/Docs/b.txt"},
            world.fakeEngine({R"(<item op="moved" fname="/Docs/a.txt"/>)", R"(<item op="moved" fname="/Docs/b.txt"/>)",
                              R"(<item tot_items_moved="2"/>)"},
                             {}));
    EXPECT_EQ(putBackView.events, QStringList({"success"}));
    EXPECT_EQ(putBackView.answer, QVariantMap({{"moved0", "/Docs/a.txt"}, {"moved1", "/Docs/b.txt"}}));
    EXPECT_TRUE(lastArguments.contains("--moveto-original"));

    const std::pair<std::pair<QStringList, QStringList>, QString> cases[] = {
        {{{}, {"qvorn ERROR: Password Mismatch"}}, "fail:Password mismatch"},
        {{{"ERROR: no such trash item"}, {}}, "fail:ERROR: no such trash item"},
        {{{}, {}}, "fail:The server gave no answer."},
    };
    for (const auto &[texts, event] : cases) {
        putBack({"/Docs/a.txt"}, world.fakeEngine(texts.first, texts.second));
        EXPECT_EQ(putBackView.events, QStringList({event}));
    }
}
