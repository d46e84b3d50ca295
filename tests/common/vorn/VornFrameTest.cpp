#include "tests/common/vorn/VornTestSupport.h"
#include "tests/support/EngineRelaunchRuleTestAccess.h"

#include "common/account/User.h"
#include "common/runner/QVCommandExcecuter.h"
#include "common/vorn/VornListingController.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

using namespace vorntest;

namespace {

struct EndView : VornListingDelegate {
    void fileListingDidStart(VornListingController &) override {}
    void fileListingDidFinishSuccessfully(VornListingController &) override { ended = "finish"; }
    void fileListingDidFailWithError(const QString &text, VornListingController &) override
    {
        ended = "fail";
        message = text;
    }
    void fileListingDidFailWithError(VornListingController &) override { ended = "fail-local"; }
    QString ended;
    QString message;
};

class VornFrame : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.ready()); }

    // One folder listing through the given engine; answers how it ended.
    QString run(const QString &executor)
    {
        view = EndView();
        op = std::make_unique<VornListingController>();
        op->commandExe().setFinishDelay(std::chrono::milliseconds(0));
        op->setExecutorPath(executor);
        op->setDelegate(&view);
        op->setPathRoot("Docs");
        op->startListing(false);
        EXPECT_TRUE(waitFor([this] { return !view.ended.isEmpty(); }));
        return view.ended;
    }

    VornWorld world;
    EndView view;
    std::unique_ptr<VornListingController> op;
};

} // namespace

TEST(VornRunner, NetworkErrorsAndArgumentLookups)
{
    const std::pair<const char *, bool> texts[] = {
        {"rsync: Network is unreachable (101)", true}, {"IO TIMEOUT AFTER 30 seconds", true},
        {"connect: Operation timed out", true},        {"Network is down", true},
        {"qvorn: getaddrinfo: x 443: unknown", true},  {"connect: Connection refused (111)", false},
        {"", false}};
    for (const auto &[text, network] : texts)
        EXPECT_EQ(QVCommandExcecuter::isNetworkError(text), network) << text;

    QVCommandExcecuter runner;
    runner.setVornServerIP("storage.example");
    runner.setAccountPort("8443");
    runner.setCommandArguments({"--encode", "--port=8443", "bob@storage.example::home/"});
    EXPECT_EQ(runner.getIndexOfArgVal(true), 1);
    EXPECT_EQ(runner.getIndexOfArgVal(false), 2);
    runner.setCommandArguments({"--encode", "--port=4437", "bob@10.0.0.1::home/"});
    EXPECT_EQ(runner.getIndexOfArgVal(true), -1);
    EXPECT_EQ(runner.getIndexOfArgVal(false), -1);
}

TEST_F(VornFrame, NameFailuresAreRetriedWithTheServerAddress)
{
    world.backup({"/Docs/a.txt"});
    User::sharedUser()->setVornServerIP("storage.invalid");
    EXPECT_EQ(run(world.qvornutil), "finish") << view.message.toStdString();
    EXPECT_EQ(op->commandExe().retryCount(), 1);
    EXPECT_EQ(op->fileList().size(), 1);
    EXPECT_TRUE(op->commandExe().commandArguments().last().startsWith("alice@127.0.0.1::home/"));

    // An address that does not help either: once nothing is left to change, the failure reaches
    // the operation.
    User::sharedUser()->setServerIP("other.invalid");
    EXPECT_EQ(run(world.qvornutil), "fail");
    EXPECT_EQ(op->commandExe().retryCount(), 2);
    EXPECT_TRUE(view.message.contains("getaddrinfo"));
    EXPECT_TRUE(VornWorld::secretFiles().isEmpty());
}

TEST_F(VornFrame, OnlyNetworkFailuresAreRetried)
{
    EXPECT_EQ(run(world.fakeEngine({}, {"qvorn error: connect: Connection refused (111)"}, 10)), "fail");
    EXPECT_EQ(op->commandExe().retryCount(), 0);

    // The port argument already reads the retry port: kept, and the run still starts again.
    User::sharedUser()->setPort("--port=4437");
    EngineRelaunchRuleTestAccess::setRetryPort(EngineRelaunchRule::kRetryPort);
    EXPECT_EQ(run(world.fakeEngine({}, {"qvorn error: io timeout after 30 seconds"}, 30)), "fail");
    EXPECT_EQ(op->commandExe().retryCount(), 3);
    const QStringList args = op->commandExe().commandArguments();
    EXPECT_EQ(args.at(args.size() - 2), "--port=4437");
}

TEST_F(VornFrame, FileBasedRunsReadTheirOutputFilesAndRemoveThem)
{
    world.backup({"/Docs/a.txt", "/Docs/b.txt"});
    struct Delegate : QVCommandDelegate {
        void vornTaskFinished(QVCommandExcecuter &runner) override
        {
            out = runner.outStr();
            done = true;
        }
        QString errorFilePath() const override { return err; }
        QString outFilePath() const override { return outFile; }
        std::atomic<bool> done{false};
        QString out;
        QString err;
        QString outFile;
    } delegate;
    const QString outFile = world.h.path("run.out");
    const QString errFile = world.h.path("run.err");
    QVCommandExcecuter runner;
    runner.setDelegate(&delegate);
    runner.setCommandString(world.qvornutil);
    // The output and error files are the 9th and 10th arguments.
    runner.setCommandArguments({"--encode", "--password-file=" + world.h.path("pw.enc"), "--xml-output",
                                "--auth-list2", "--timeout=900", "-v", "--no-relative", "--trash",
                                "--o=" + outFile, "--e=" + errFile, QStringLiteral("--port=%1").arg(world.h.port()),
                                "alice@127.0.0.1::home/Docs"});
    runner.performSynchronousExecutionFor(5, QString());
    ASSERT_TRUE(waitFor([&] { return delegate.done.load(); }));
    // The trash holds nothing yet: an empty listing, and both files gone.
    EXPECT_TRUE(delegate.out.trimmed().isEmpty()) << delegate.out.toStdString();
    EXPECT_FALSE(QFile::exists(outFile));
    EXPECT_FALSE(QFile::exists(errFile));

    // The synchronous run hands back the delegate's error file, then removes it and the output file.
    delegate.err = errFile;
    delegate.outFile = outFile;
    runner.setCommandArguments({"--encode", "--password-file=" + world.h.path("pw.enc"), "--xml-output",
                                "--auth-list2", "--e=" + errFile, "--o=" + outFile, "--port=1",
                                "alice@127.0.0.1::home/Docs"});
    QString failure;
    qint32 processId = 0;
    runner.executeThumbnailBackup(&failure, &processId);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(QFile::exists(errFile));
    EXPECT_FALSE(QFile::exists(outFile));
}
