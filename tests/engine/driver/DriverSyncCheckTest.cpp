#include "engine/driver/DriverState.h"
#include "engine/driver/DriverSyncCheck.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Result = DriverSyncCheck::RunResult;

class DriverSyncCheckTest : public ::testing::Test {
protected:
    DriverState state;
    QList<Result> runs; // answered in order; the last one repeats
    QList<QStringList> started;
    QStringList parsed, critical, traces;
    int waits = 0;
    int resets = 0;
    bool cancelInWait = false;

    DriverSyncCheck make()
    {
        state.userDeviceId = "dev7";
        state.checkSumVornTempPath = "/w/SchCheckSumLink/";
        DriverSyncCheck::Hooks hooks;
        hooks.fileIndex = [] { return QStringLiteral("42"); };
        hooks.portArgument = [] { return QStringLiteral("--port=4437"); };
        hooks.passwordFileArgument = [] { return QStringLiteral("--password-file=/k/p"); };
        hooks.privateKeyArgument = [] { return QStringLiteral("--pvt-key=/k/v"); };
        hooks.destination = [] { return QStringLiteral("alice@127.0.0.1::home/"); };
        hooks.runEngine = [this](const QStringList &arguments) {
            started << arguments;
            return runs.size() > 1 ? runs.takeFirst() : runs.first();
        };
        hooks.parseIndexResponse = [this](const QString &output) { parsed << output; };
        hooks.criticalErrorHandling = [this](const QString &text) {
            critical << text;
            return text.contains("password mismatch");
        };
        hooks.resetAllFiles = [this] { return ++resets > 0; };
        hooks.waitBeforeRetry = [this](std::chrono::seconds wait) {
            EXPECT_EQ(wait, std::chrono::seconds(60));
            ++waits;
            return !cancelInWait;
        };
        hooks.interactiveTrace = [this](const QString &line) { traces << line; };
        return DriverSyncCheck(state, hooks);
    }
};

TEST_F(DriverSyncCheckTest, ACleanRunAppliesTheIndexAnswer)
{
    runs = {Result{{}, true, {}}};
    EXPECT_TRUE(make().perform());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], (QStringList{"--encode", "--xml-output", "--search", "--app-index64", "--file-index64=42",
                                       "--device-id=dev7", "--o=/w/SchCheckSumLink/indexCheck_OutData-0.txt",
                                       "--e=/w/SchCheckSumLink/indexCheck_ErrorData-0.txt", "--password-file=/k/p",
                                       "--pvt-key=/k/v", "--port=4437", "alice@127.0.0.1::home/"}));
    EXPECT_EQ(parsed, QStringList{"/w/SchCheckSumLink/indexCheck_OutData-0.txt"});
    EXPECT_EQ(state.portNumber, "--port=4437");
    EXPECT_EQ(waits, 0);
}

TEST_F(DriverSyncCheckTest, ArgumentsCarryTheProxyInTheSeventhPlace)
{
    const QStringList arguments =
        DriverSyncCheck::arguments("1", "d", "--proxy=u@127.0.0.1:8080", "o", "e", "p", "k", "--port=1", "dest");
    ASSERT_EQ(arguments.size(), 13);
    EXPECT_EQ(arguments[6], "--proxy=u@127.0.0.1:8080");
}

TEST_F(DriverSyncCheckTest, FailedRunsAreTriedThreeTimesThenEveryFileIsUploadedAgain)
{
    struct Case {
        const char *name;
        Result run;
        const char *word;
    };
    const Case cases[]{{"task error", Result{"broken pipe", true, {}}, "exceeded"},
                       {"error file", Result{{}, true, "qvorn error: timeout"}, "execeeded"},
                       {"no error file", Result{{}, false, {}}, "execeeded"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.mSyncCheckRetryCount = 0;
        waits = resets = 0;
        started.clear();
        traces.clear();
        runs = {c.run};
        EXPECT_TRUE(make().perform());
        EXPECT_EQ(started.size(), 3);
        EXPECT_EQ(waits, 2);
        EXPECT_EQ(resets, 1);
        EXPECT_TRUE(parsed.isEmpty());
        ASSERT_EQ(traces.size(), 1);
        EXPECT_TRUE(traces[0].contains(c.word)) << traces[0].toStdString();
        EXPECT_TRUE(traces[0].endsWith("(insertedSuccesfully = 1)\n"));
    }
}

TEST_F(DriverSyncCheckTest, CriticalErrorsCancelAndMissingDevice)
{
    runs = {Result{{}, true, "\n@ERROR: password mismatch\n"}};
    EXPECT_FALSE(make().perform());
    EXPECT_EQ(critical, QStringList{"@ERROR: password mismatch"});
    EXPECT_EQ(waits, 0);

    runs = {Result{{}, true, "qvorn error: timeout"}, Result{{}, true, {}}};
    started.clear();
    EXPECT_TRUE(make().perform()) << "a second clean run goes on";
    EXPECT_EQ(started.size(), 2);
    EXPECT_EQ(parsed.size(), 1);

    cancelInWait = true;
    state.mSyncCheckRetryCount = 0;
    runs = {Result{"x", true, {}}};
    EXPECT_FALSE(make().perform());
    EXPECT_EQ(resets, 0);

    started.clear();
    auto check = make();
    state.userDeviceId.clear();
    EXPECT_TRUE(check.perform());
    EXPECT_TRUE(started.isEmpty());
}

} // namespace
