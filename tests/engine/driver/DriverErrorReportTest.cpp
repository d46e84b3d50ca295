// The end-of-run report of the engines' errors: the lines it writes where, the counters it
// corrects, and the refused folders it reports once.
#include "tests/engine/driver/DriverEndsTestSupport.h"
#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverErrorReport.h"
#include "engine/driver/DriverState.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

struct Report {
    QTemporaryDir dir;
    DriverState state;
    RecordingServices services;
    QStringList errorLog, operation, marked;
    std::unique_ptr<DriverErrorReport> report;

    explicit Report(bool vorn = true)
    {
        state.mIsVornUser = vorn;
        DriverErrorReport::Hooks hooks;
        hooks.engineOneErrorFile = dir.filePath("e1");
        hooks.engineTwoErrorFile = dir.filePath("e2");
        hooks.errorLogLine = [this](const QString &line) { errorLog << line; };
        hooks.operationMessage = [this](const QString &line) { operation << line; };
        hooks.markNotConsidered = [this](const QString &path) { marked << path; };
        hooks.fileSize = [](const QString &) { return std::optional<quint64>(); };
        hooks.sessionLogTime = [] { return QStringLiteral("12-15-2026 10:00:00 am"); };
        report = std::make_unique<DriverErrorReport>(state, services, hooks);
    }
    QStringList written(const QString &prefix) const { return services.calls.filter(prefix); }
};

} // namespace

TEST(DriverErrorReport, NoTextStillReportsTheRefusedFolders)
{
    Report r;
    r.state.mIsLocalBackup = true;
    r.state.mPermissionDeniedFoldersArr = {"/Users/a/Locked"};
    r.report->parseError();
    EXPECT_EQ(r.services.calls, QStringList({"daemonSession: Error: /Users/a/Locked Reason: Permission denied",
                                             "session: Error: /Users/a/Locked Reason: Permission denied"}));
    EXPECT_TRUE(r.state.mPermissionDeniedFoldersArr.isEmpty());
    r.services.calls.clear();
    r.report->parseError();
    EXPECT_TRUE(r.services.calls.isEmpty()) << "the folders are reported once";
}

TEST(DriverErrorReport, EngineTwosTextFollowsALineBreakItsFileNone)
{
    Report kept;
    kept.state.mIsLocalBackup = true;
    kept.state.mEngineOneErrorStr = "one";
    kept.state.mEngineTwoErrorStr = "two";
    kept.report->parseError();
    EXPECT_TRUE(kept.services.traces.contains("ParseError :Complete error string one\ntwo"));
    EXPECT_EQ(kept.state.mEngineOneErrorStr, "one") << "a local run keeps engine one's text";
    EXPECT_TRUE(kept.state.mEngineTwoErrorStr.isEmpty());

    Report read;
    read.state.mIsLocalBackup = true;
    read.state.mEngineOneErrorStr = "one";
    writeFile(read.dir.filePath("e2"), "two");
    read.report->parseError();
    EXPECT_TRUE(read.services.traces.contains("ParseError :Complete error string onetwo"));
}

TEST(DriverErrorReport, VornLinesGoWhereTheirReasonSays)
{
    Report r;
    r.state.mIsLocalBackup = true;
    r.state.shouldDecreaseCount = true;
    r.state.mTotalFileCount = 10;
    r.state.mEngineOneErrorStr = "IOERROR [/Users/a/gone.txt], : No such file or directory\n"
                                 "rmdir [/Users/a/full] Directory not empty\n"
                                 "error in file write [x] for [/Users/a/big.iso]\n"
                                 "a line of no interest";
    r.report->parseError();
    const QString missing = "Error Info: [12-15-2026 10:00:00 AM] /Users/a/gone.txt  Reason: No such file or directory";
    EXPECT_EQ(r.errorLog, QStringList({missing})) << "two blanks follow the path";
    EXPECT_TRUE(r.services.calls.contains("daemonSession: " + missing));
    EXPECT_FALSE(r.services.calls.contains("session: " + missing)) << "a missing file goes to the error log only";
    EXPECT_TRUE(
        r.services.calls.contains("session: Error Info: [12-15-2026 10:00:00 AM] [/Users/a/full] Reason: Directory not empty"))
        << "no \", :\": the engine's name of the file and the phrase as the reason";
    EXPECT_EQ(r.written("session: [Error] File: /Users/a/big.iso, Reason: error in file write File size: ").size(), 1)
        << r.services.calls.join('\n').toStdString();
    EXPECT_TRUE(r.written("Error Info: [12-15-2026 10:00:00 AM] /Users/a/big.iso").isEmpty());
    EXPECT_TRUE(r.operation.isEmpty()) << "a local run has no operation log";
    // Three lines counted as failures, one of them skipped and taken off again.
    EXPECT_EQ(r.state.mFailureCount, 2);
    EXPECT_EQ(r.state.mTotalFileCount, 9);
    EXPECT_EQ(r.state.mTempCount, 0);
}

TEST(DriverErrorReport, SkippedFailuresLowerTheCountersByTheRunKind)
{
    const QString lines = "IOERROR [/a/1], : No such file or directory\n"
                          "IOERROR [/a/2], : No such file or directory\n"
                          "IOERROR [/a/3], : Path not Found\n"
                          "IOERROR [/a/3], : Path not Found";
    Report local;
    local.state.mIsLocalBackup = true;
    local.state.shouldDecreaseCount = true;
    local.state.mTotalFileCount = 10;
    local.state.mFailureCount = 4;
    local.state.mEngineOneErrorStr = lines;
    local.report->parseError();
    EXPECT_EQ(local.state.mFailureCount, 4) << "four counted, four skipped taken off";
    EXPECT_EQ(local.state.mTotalFileCount, 6);

    Report online;
    online.state.shouldDecreaseCount = true;
    online.state.mTotalFileCount = 10;
    online.state.mFailureCount = 4;
    online.state.mEngineOneErrorStr = lines;
    online.report->parseError();
    EXPECT_EQ(online.state.mFailureCount, 4) << "an online run neither counts these lines nor lowers failures";
    EXPECT_EQ(online.state.mTotalFileCount, 7) << "each skipped path once";
    EXPECT_EQ(online.state.mfilesToBeSkippedForEngineTwo, QStringList({"/a/1", "/a/2", "/a/3"}));
    EXPECT_TRUE(online.state.mEngineOneErrorStr.isEmpty());
    EXPECT_EQ(online.errorLog.size(), 4);
}

TEST(DriverErrorReport, RsyncLinesAndTheFailedFilesOfTypeOne)
{
    Report r(false);
    r.state.mEngineOneErrorStr = "IOERROR\n"
                                 "IOERROR: failed to open \"/a/b\", Permission denied";
    r.report->parseErrorForOnlineBackup();
    EXPECT_EQ(r.state.mFailureCount, 2) << "the short line is counted, never written";
    const QString error = "Error: [12-15-2026 10:00:00 AM] failed to open \"/a/b  Permission denied";
    EXPECT_EQ(r.operation, QStringList({error}));
    EXPECT_TRUE(r.services.calls.contains("daemonSession: " + error));
    EXPECT_TRUE(r.services.calls.contains(
        "session: Info: [12-15-2026 10:00:00 AM] failed to open \"/a/b  Permission denied"));

    Report dedup;
    dedup.services.type = 1;
    dedup.state.mEngineOneErrorStr = "IOERROR [/a/x], : Permission denied\nIOERROR [/a/x], : Permission denied";
    dedup.report->parseErrorForOnlineBackup();
    EXPECT_EQ(dedup.marked, QStringList({"/a/x"})) << "each failed path marked once";
    EXPECT_EQ(dedup.state.mFailedBackupFiles, QStringList({"/a/x"}));
    EXPECT_EQ(dedup.state.mFailureCount, 3) << "two lines, and the path once more";
}

TEST(DriverErrorReport, VerificationWarnings)
{
    // Characters of either phrase go from both ends; the blank after "WARNING:" is in neither.
    EXPECT_EQ(DriverErrorReport::updateVerificationFailed("WARNING: /a/x.bmk failed verification -- update "
                                                          "retained (will try again)."),
              std::optional<QString>(" /a/x.bmk"));
    EXPECT_EQ(DriverErrorReport::updateVerificationFailed("WARNING: /a/b.jpg failed verification -- update retained "
                                                          "(will try again)."),
              std::optional<QString>(" /a/b.j")) << "trailing letters of the phrase go with it";
    EXPECT_EQ(DriverErrorReport::updateVerificationFailed("failed verification -- update"), std::nullopt);

    Report r;
    r.state.isRestore = true;
    r.state.mEngineOneErrorStr = "WARNING: /a/x.bmk failed verification -- update retained (will try again).";
    r.report->parseError();
    EXPECT_EQ(r.state.mVerificationFailedCount, 1);
    EXPECT_TRUE(r.services.calls.contains("session: Error: /a/x.bmk Reason: failed verification -- update retained"));
}

TEST(DriverErrorReport, MembershipOfTheEnginesLists)
{
    DriverState state;
    EXPECT_FALSE(DriverErrorReport::containsFileInBackupList(state, "/a"));
    state.mEngineTwoBackupFileList.insert("/a", true);
    EXPECT_TRUE(DriverErrorReport::containsFileInBackupList(state, "/a"));
    EXPECT_FALSE(DriverErrorReport::containsFileInBackupList(state, "/b"));
}
