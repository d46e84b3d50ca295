#include "tests/support/TestBundle.h"

#include "engine/legacy/LegacyErrorClassifier.h"

#include <gtest/gtest.h>

using C = LegacyErrorClassifier;

namespace {

C make(C::Job job = C::Job::OnlineBackup, int type = 0)
{
    C::Settings settings;
    settings.job = job;
    settings.accountType = type;
    return C(settings);
}

} // namespace

TEST(LegacyErrorClassifier, DescriptionsAndBracketedPaths)
{
    TestBundle bundle; // traces go to its folder
    const struct {
        const char *text;
        const char *description;
    } cases[] = {
        {"x: No Such File Or Directory", "Reason : No such file or directory"},
        {"mount device busy now", "Reason: Read error, file possibly open for access"},
        {"@ERROR: password mismatch", "Error: Password Mismatch"},
        {"invalid DEVICE id", "\nUnable to perform backup operation.\nReason: Failed to get the device information"},
        {"something else", "something else"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(C::getErrorDescription(c.text), c.description) << c.text;
    qint64 network = 0;
    C::getErrorDescription("network is unreachable", &network);
    EXPECT_EQ(network, 1);

    EXPECT_EQ(C::PathInBack("IOERROR [/a/b] x"), "/a/b");
    EXPECT_EQ(C::PathInBack("a] then [b"), QString());
    EXPECT_TRUE(C::PathInBack("no brackets").isNull());
    EXPECT_EQ(C::PathInBack("[]"), "");
}

TEST(LegacyErrorClassifier, LiveTextOfAnOnlineBackup)
{
    TestBundle bundle; // traces go to its folder
    struct Case {
        const char *name;
        const char *text;
        int status;
        C::Outcome outcome;
        qint32 failures;
        bool retryEngineTwo;
    };
    const Case cases[] = {
        {"only line breaks", "\n\r\n", 0, C::Outcome::Ended, 0, false},
        {"network trouble retries", "rsync: Operation TIMED out", 0, C::Outcome::Retry, 0, true},
        {"unexplained while running is a failure", "odd text", 0, C::Outcome::Count, 1, false},
        {"unexplained after a failed exit retries", "odd text", 3, C::Outcome::Retry, 0, true},
        {"connection problems retry even while running", "failed to connect to x", 0, C::Outcome::Retry, 0, true},
        {"a file error is a failure", "IOERROR [/a] read error", 0, C::Outcome::Files, 1, false},
        {"a vanished file is no failure", "rsync: link_stat failed: No such file or directory", 0, C::Outcome::Files, 0,
         false},
        {"only the marker while running", "qvorn error: some files could not be transferred", 0, C::Outcome::Count, 1,
         false},
        {"only the marker after a failed exit", "qvorn error: some files could not be transferred", 23,
         C::Outcome::Files, 0, false},
    };
    for (const Case &c : cases) {
        C classifier = make();
        const C::Report report = classifier.getError(c.text, 2, c.status);
        EXPECT_EQ(report.outcome, c.outcome) << c.name;
        EXPECT_EQ(classifier.state().failureCount, c.failures) << c.name;
        EXPECT_EQ(classifier.state().retryFlag[1], c.retryEngineTwo) << c.name;
        EXPECT_FALSE(classifier.state().retryFlag[0]) << c.name;
    }
}

TEST(LegacyErrorClassifier, AccountErrorsAndTheCriticalErrorOnce)
{
    TestBundle bundle; // traces go to its folder
    C classifier = make();
    classifier.getError("encryption verification failed", 1, 0);
    EXPECT_TRUE(classifier.state().incorrectEncryptionKey);
    EXPECT_EQ(classifier.state().failureCount, 1);
    EXPECT_EQ(classifier.state().errorCode, 0);

    C::Report report = classifier.getError("@ERROR: password mismatch", 1, 0);
    EXPECT_TRUE(classifier.state().incorrectPassword);
    EXPECT_EQ(report.criticalFailure, "Error: Password Mismatch");
    EXPECT_EQ(classifier.state().errorCode, C::kPasswordMismatch);
    report = classifier.getError("@ERROR: account has been cancelled", 1, 0);
    EXPECT_TRUE(report.criticalFailure.isEmpty());
    EXPECT_EQ(classifier.state().errorCode, C::kPasswordMismatch);

    report = classifier.getError("some files could not be transferred due to quota over limit", 1, 0);
    EXPECT_TRUE(report.stopEngines);
    EXPECT_TRUE(classifier.state().quotaExceeded);
}

TEST(LegacyErrorClassifier, PerFileReportsSkipVanishedFilesOnce)
{
    TestBundle bundle; // traces go to its folder
    C classifier = make();
    const QString text = "IOERROR [/Users/a/gone.txt], :No such file or directory\n"
                         "SFERROR [/Users/a/locked.txt], :Permission denied";
    C::Report report = classifier.getError(text, 1, 0);
    ASSERT_EQ(report.fileErrors.size(), 2);
    EXPECT_EQ(report.fileErrors[0].path, "/Users/a/gone.txt");
    EXPECT_EQ(report.fileErrors[0].reason, "Reason:No such file or directory");
    EXPECT_EQ(report.fileErrors[1].reason, "Reason:Permission denied");

    C again = make();
    report = again.getError("IOERROR [/Users/a/gone.txt], Reason: Path not Found", 1, 0);
    ASSERT_EQ(report.fileErrors.size(), 1);
    EXPECT_EQ(again.state().tempFileCount, 1);
    EXPECT_EQ(again.state().filesToBeSkipped[0], QStringList{"/Users/a/gone.txt"});
    again.getError("IOERROR [/Users/a/gone.txt], Reason: Path not Found", 1, 0);
    EXPECT_EQ(again.state().tempFileCount, 1);

    // No file named: the description goes to the session log, but not from the second network error on.
    C network = make(C::Job::LocalBackup);
    EXPECT_EQ(network.getError("Network is unreachable", 1, 0).sessionLogText, "Error: Network is unreachable");
    EXPECT_TRUE(network.getError("Network is unreachable", 1, 0).sessionLogText.isEmpty());
}

TEST(LegacyErrorClassifier, EndOfRunCollectsAndEndOfJobCounts)
{
    TestBundle bundle; // traces go to its folder
    C classifier = make();
    C::Report report = classifier.parseErrorFileText("qvorn: odd failure\n", 1, 5, "/opt/engine");
    EXPECT_EQ(report.outcome, C::Outcome::Retry);
    EXPECT_TRUE(classifier.state().retryFlag[0]);
    EXPECT_EQ(classifier.state().engineErrorText[0], "/opt/engine: odd failure\n\n");
    classifier.parseErrorFileText("failed verification -- update retained (will try again).", 2, 0, "/opt/engine");
    classifier.parseError();
    EXPECT_EQ(classifier.state().errorCode, C::kVerificationFailed);
    EXPECT_EQ(classifier.state().verificationFailedCount, 1);
    EXPECT_TRUE(classifier.state().engineErrorText[0].isEmpty());

    // A later line's code wins.
    C job = make(C::Job::Restore);
    job.state().engineErrorStr = "@ERROR: protocol version mismatch\n@ERROR: account has been blocked";
    job.parseError();
    EXPECT_EQ(job.state().errorCode, C::kBlocked);
}
