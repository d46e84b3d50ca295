// Error texts of rsync-kind accounts' runs: reasons, retries with the tunnel's fall-back, the
// end-of-job scan and the one outcome of a job.
#include "tests/support/QtPrinters.h"

#include "engine/legacy/LegacyRsyncErrors.h"

#include <gtest/gtest.h>

using namespace LegacyRsyncErrors;

TEST(LegacyRsyncErrors, ReasonsAndRetriesOfRunTexts)
{
    const std::vector<std::pair<QString, QString>> reasons{
        {"rsync: PERMISSION DENIED (13)", "Reason: permission denied"},
        {"write failed: No space left on device", "Reason: Not enough free space on device"},
        {"@ERROR: password mismatch", "Error: Password Mismatch"},
        {"something new", "something new"},
    };
    for (const auto &[text, reason] : reasons)
        EXPECT_EQ(getErrorDescription(text), reason) << text.toStdString();

    struct Case {
        QString text;
        int exitStatus;
        bool retry;
        bool maintenance;
    };
    const std::vector<Case> cases{
        {"rsync error: error in socket IO (code 10)\n", 0, true, false},
        {"connection refused", 10, true, false},
        {"rsync error: some files could not be transferred (code 23)", 23, false, false},
        {"mkstemp \"x\" failed", 11, false, false},
        {"@ERROR: account is under maintenance", 5, false, true},
        {"\n\r", 12, false, false},
        {"a warning only", 0, false, false},
    };
    for (const Case &c : cases) {
        const RunText r = classifyRunText(c.text, c.exitStatus);
        EXPECT_EQ(r.retry, c.retry) << c.text.toStdString();
        EXPECT_EQ(r.maintenance, c.maintenance) << c.text.toStdString();
    }
}

TEST(LegacyRsyncErrors, EndOfJobScanCountsFailedFilesOnce)
{
    const Scan s = parseError(
        "rsync: link_stat \"/Users/a/gone.txt\" failed: No such file or directory (2)\n"
        "rsync: read errors mapping \"/Users/a/locked\": Permission denied (13)\n"
        "rsync error: some files could not be transferred (code 23) error in socket IO\n"
        "WARNING: x failed verification -- update retained (will try again).\n"
        "@ERROR: account is under maintenance\n"
        "nothing to see\n");
    EXPECT_EQ(s.verificationFailed, 1);
    EXPECT_TRUE(s.maintenance);
    // link_stat and the read error; the phrase tests are case-sensitive, so "@ERROR" is none.
    EXPECT_EQ(s.failureCount, 2);
    EXPECT_EQ(s.failedFiles.size(), 1);
    EXPECT_EQ(s.failedFiles.value("/Users/a/gone.txt"), "Reason: No such file or directory");
}

TEST(LegacyRsyncErrors, RetriesFallBackFromTheTunnelAndEndAfterEleven)
{
    struct Case {
        int count;
        int other;
        bool tunnel;
        RetryStep::Kind kind;
        bool drop;
    };
    const std::vector<Case> cases{
        {0, 0, true, RetryStep::Kind::RetryAfter60s, false},
        {2, 0, true, RetryStep::Kind::RetryAfter60s, false},
        {3, 0, true, RetryStep::Kind::RetryAfter60s, true}, // the fourth retry drops the tunnel
        {3, 0, false, RetryStep::Kind::RetryAfter60s, false},
        {9, 4, false, RetryStep::Kind::RetryAfter10s, false},
        {9, 0, false, RetryStep::Kind::GiveUp, false},
        {11, 4, false, RetryStep::Kind::GiveUp, false},
    };
    for (const Case &c : cases) {
        const RetryStep step = afterFailedRun(c.count, c.other, c.tunnel);
        EXPECT_EQ(int(step.kind), int(c.kind)) << c.count << "/" << c.other;
        EXPECT_EQ(step.dropTunnel, c.drop) << c.count;
    }
}

TEST(LegacyRsyncErrors, OneOutcomePerJob)
{
    struct Case {
        Facts facts;
        Ending::Kind kind;
        QString message;
    };
    const std::vector<Case> cases{
        {{false, false, false, 0, 0, 0}, Ending::Kind::Success, {}},
        {{false, true, false, 0, 0, 0}, Ending::Kind::Cancel, {}},
        {{false, true, false, 10, 0, 0}, Ending::Kind::Fail, kConnectionFailed},
        {{false, false, true, 0, 0, 0}, Ending::Kind::Fail, kMaintenance},
        {{false, false, false, 0, 0, 2}, Ending::Kind::Fail, {}},
        {{true, true, true, 0, 0, 0}, Ending::Kind::Fail, kMaintenance},
        {{true, false, false, 10, 0, 0}, Ending::Kind::Success, {}}, // a restore needs both engines spent
        {{true, false, false, 10, 10, 0}, Ending::Kind::Fail, kConnectionFailed},
    };
    for (const Case &c : cases) {
        const Ending e = decide(c.facts);
        EXPECT_EQ(int(e.kind), int(c.kind)) << c.facts.restore << c.facts.cancelled << c.facts.retryCount1;
        EXPECT_EQ(e.message, c.message);
    }
    EXPECT_EQ(restoreRunsEnded(1).message, "Sync down completed**");
    EXPECT_EQ(int(restoreRunsEnded(0).kind), int(Ending::Kind::Success));
}
