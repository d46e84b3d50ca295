#include "engine/driver/DriverLinkRunErrors.h"
#include "engine/driver/DriverState.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Outcome = DriverLinkRunErrors::Outcome;

class DriverLinkRunErrorsTest : public ::testing::Test {
protected:
    DriverState state;
    QStringList marked, traces;
    int cleanUps = 0;
    int keyRefusals = 0;

    DriverLinkRunErrors make()
    {
        DriverLinkRunErrors::Hooks hooks;
        hooks.handleCancelAccount = [](const QString &text) { return text.contains("@ERROR: account has been"); };
        hooks.encryptionKeyRefused = [this] { ++keyRefusals; };
        hooks.cleanUpSection = [this] { ++cleanUps; };
        hooks.markNotConsidered = [this](const QString &path) { marked << path; };
        hooks.trace = [this](const QString &line) { traces << line; };
        return DriverLinkRunErrors(state, hooks);
    }
};

TEST_F(DriverLinkRunErrorsTest, StorageServiceTable)
{
    struct Case {
        const char *text;
        Outcome outcome;
    };
    const Case cases[]{
        // No sign of a connection fault: a second run would fail the same way.
        {"[/a] read failed", Outcome::Final},
        {"qvorn error: connection unexpectedly closed [/a]", Outcome::Retry},
        {"failed to connect to 127.0.0.1 [/a]", Outcome::Retry},
        // A link run has no network row: a time-out is judged by the rows after it.
        {"qvorn error: Network is unreachable [/a]", Outcome::Retry},
        {"qvorn error: @ERROR: protocol version mismatch", Outcome::Final},
        {"qvorn error: [/a/b] File name too long", Outcome::Final},
        {"qvorn error: rmdir [/a] Directory not empty", Outcome::Final},
        {"qvorn error: IOERROR on [/a]", Outcome::Final},
        {"qvorn: [/a] Permission denied, failed to stat", Outcome::Final},
        // The rows a running engine has and a finished file has not fall through to the last row.
        {"qvorn error: [/a] Permission denied, failed: x", Outcome::Retry},
        {"qvorn error: ERROR: out of memory", Outcome::Retry},
        {"qvorn error: error in file IO [/a]", Outcome::Retry},
        {"qvorn error: error in file write [/a]", Outcome::Retry},
        {"qvorn error: skipping non-regular file [/a]", Outcome::Retry},
        {"qvorn error: [/a] failed verification -- update discarded", Outcome::Final},
    };
    for (const Case &c : cases) {
        state.mIsVornUser = true;
        state.mFailedBackupFiles.clear();
        auto errors = make();
        EXPECT_EQ(errors.classify(c.text), c.outcome) << c.text;
    }
    EXPECT_EQ(cleanUps, 0) << "no row of the table ends the run";
}

TEST_F(DriverLinkRunErrorsTest, MaintenanceAndAnUnknownUserAreMarkedAndFailTheNamedFiles)
{
    state.mIsVornUser = true;
    auto errors = make();
    EXPECT_EQ(errors.classify("qvorn error: account is under maintenance [/a/m]"), Outcome::Final);
    EXPECT_TRUE(state.mAccountUnderMaintananceErrFlag);
    EXPECT_EQ(errors.classify("qvorn error: unauthorized user [/a/u]"), Outcome::Final);
    EXPECT_TRUE(state.mIsUnauthorizedUser);
    EXPECT_TRUE(state.specialErrorOnAccountMove);
    EXPECT_EQ(marked, (QStringList{"/a/m", "/a/u"}));
    EXPECT_EQ(state.mFailureCount, 2);
    EXPECT_EQ(cleanUps, 0) << "the page loop ends the run on the mark";

    state.specialErrorOnAccountMove = false;
    EXPECT_EQ(errors.classify("qvorn error: nodename nor servname provided, or not known"), Outcome::Final)
        << "no retry once the account is under maintenance";
    EXPECT_TRUE(state.specialErrorOnAccountMove);
}

TEST_F(DriverLinkRunErrorsTest, RsyncTable)
{
    auto errors = make();
    EXPECT_EQ(errors.classify("some warning"), Outcome::Final);
    EXPECT_EQ(errors.classify("rsync error: timeout in data send/receive"), Outcome::Retry);
    EXPECT_EQ(errors.classify("qvorn error: timeout"), Outcome::Retry);
    EXPECT_EQ(errors.classify("rsync error: IOERROR [/x]"), Outcome::Final);
    EXPECT_EQ(errors.classify("rsync error: rmdir \"/x\": Directory not empty"), Outcome::Final);
    EXPECT_EQ(errors.classify("rsync error: skipping non-regular file"), Outcome::Retry);
}

TEST_F(DriverLinkRunErrorsTest, FinalErrorsFailEachNamedFileOnceForAnyAccountType)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ErrorData_checksumLink3.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\n[/home/u/a.txt] read failed\n[/home/u/b.txt] read failed\n[/home/u/a.txt] again\n[] x\n[nopath]\n");
    file.close();
    state.mIsVornUser = true;
    state.mFailedBackupFiles = {"/home/u/b.txt"};
    auto errors = make();
    EXPECT_EQ(errors.parseErrorFile(path), Outcome::Final);
    EXPECT_EQ(marked, QStringList{"/home/u/a.txt"}) << "b was failed already; empty and slash-less paths skipped";
    EXPECT_EQ(state.mFailureCount, 1);
    EXPECT_EQ(traces.last(), "End of parseErrorFileOfCLUResponse  ");
    EXPECT_TRUE(traces.first().startsWith("CLU link creation returned an error  - ("));
}

TEST_F(DriverLinkRunErrorsTest, RetryChangesNothingAndTurnsFinalForABackupOverQuota)
{
    state.mIsVornUser = true;
    auto errors = make();
    EXPECT_EQ(errors.classify("qvorn error: Connection refused [/a/x]"), Outcome::Retry);
    EXPECT_FALSE(state.mEngineOneRetryFlag);
    EXPECT_FALSE(state.mEngineTwoRetryFlag);
    EXPECT_EQ(state.mFailureCount, 0);

    state.mVornQuotaExceeded = true;
    EXPECT_EQ(errors.classify("qvorn error: Connection refused [/a/x]"), Outcome::Final);
    EXPECT_EQ(marked, QStringList{"/a/x"});
    state.isRestore = true;
    EXPECT_EQ(errors.classify("qvorn error: Connection refused [/a/y]"), Outcome::Retry) << "a restore keeps its retry";
}

TEST_F(DriverLinkRunErrorsTest, EarlyStops)
{
    state.mIsVornUser = true;
    auto errors = make();
    EXPECT_EQ(errors.parseErrorFile("/nonexistent/ErrorData"), Outcome::Ignored);
    EXPECT_EQ(errors.classify("\n\r\n"), Outcome::Ignored);
    EXPECT_EQ(errors.classify("@ERROR: account has been cancelled"), Outcome::AccountRefused);
    EXPECT_EQ(errors.classify("[/a] encryption verification failed"), Outcome::EncryptionKey);
    EXPECT_EQ(keyRefusals, 1);
    EXPECT_EQ(state.mISEncFailedCount, 1);
    EXPECT_FALSE(state.isEncryptionVerificationFailed);
    state.mIsBackupCancel = true;
    EXPECT_EQ(errors.classify("[/a] read failed"), Outcome::Ignored);
    EXPECT_TRUE(marked.isEmpty());
}

} // namespace
