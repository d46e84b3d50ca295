#include "engine/driver/DriverAccountCancel.h"
#include "engine/driver/DriverErrorClassifier.h"
#include "engine/driver/DriverErrorTexts.h"
#include "engine/driver/DriverState.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Outcome = DriverErrorClassifier::Outcome;

TEST(DriverErrorTexts, ReasonsFollowTheTableInAnyCase)
{
    const QList<std::pair<QString, QString>> cases{
        {"x: PERMISSION DENIED", " Reason: permission denied"},
        {"mkdir \"/r/a\" failed: No such file or directory", " Reason: Restore location does not exist"},
        {"open \"/a\" failed: No such file or directory", " Reason: No such file or directory"},
        {"Device is not connected: no such file or directory", " Reason: Device is not connected"},
        {"[skipped-over limit] /a", " Reason: Quota exceeded. For further backups, upgrade your account"},
        {"mount device busy", " Reason: Read error, file possibly open for access"},
        {"No space left on device", " Reason: Not enough free space on device"},
        {"@ERROR: account has been blocked", "Error: Account has been blocked"},
        {"error in file write", "Reason: error in file write"},
        {"rmdir: Directory not empty", "Reason: Directory not empty"},
        {"skipping non-regular file \"a\"", "Reason: Skipping non-regular"},
        {"Error in transfer to device", "Reason: Error in transfer to device"},
        {"something else entirely", "something else entirely"},
    };
    for (const auto &[line, reason] : cases)
        EXPECT_EQ(DriverErrorTexts::getErrorDescription(line), reason) << line.toStdString();
}

TEST(DriverErrorTexts, EnclosedPaths)
{
    using DriverErrorTexts::PathInBack;
    EXPECT_EQ(PathInBack("failed [/a b/c.txt] now"), std::optional<QString>("/a b/c.txt"));
    EXPECT_EQ(PathInBack("[]"), std::optional<QString>(""));
    EXPECT_EQ(PathInBack("] then ["), std::nullopt);
    EXPECT_EQ(PathInBack("no brackets"), std::nullopt);
    EXPECT_EQ(PathInBack(""), std::nullopt);
    EXPECT_EQ(PathInBack("mkdir \"/r/a\" failed", "\""), std::optional<QString>("/r/a"));
    EXPECT_EQ(PathInBack("one \" only", "\""), std::nullopt);
}

class DriverErrorClassifierTest : public ::testing::Test {
protected:
    DriverErrorClassifier make()
    {
        DriverErrorClassifier::Hooks hooks;
        hooks.handleCancelAccount = [this](const QString &text) { return text.contains("@ERROR: account has been"); };
        hooks.encryptionKeyRefused = [this] { ++keyRefusals; };
        hooks.cleanUpSection = [this] { ++cleanUps; };
        hooks.markNotConsidered = [this](const QString &path) { marked << path; };
        hooks.sessionLog = [this](const QString &line) { session << line; };
        hooks.stopRestoreSearch = [this] { ++searchStops; };
        hooks.stopBackupDueToCutoff = [this] { ++cutoffStops; };
        hooks.trace = [this](const QString &line) { traces << line; };
        hooks.daemonSession = [this](const QString &line) { daemonSession << line; };
        return DriverErrorClassifier(state, hooks);
    }
    DriverState state;
    int keyRefusals = 0, cleanUps = 0, searchStops = 0, cutoffStops = 0;
    QStringList marked, session, traces, daemonSession;
};

TEST_F(DriverErrorClassifierTest, StorageAccountTable)
{
    struct Case {
        const char *text;
        int status;
        Outcome outcome;
    };
    const QList<Case> cases{
        {"qvorn: [/a] failed to stat: Permission denied", 1, Outcome::Final},
        {"x: [/a] failed to stat: Permission denied", 1, Outcome::Retry},
        {"@ERROR: protocol version mismatch", 1, Outcome::Final},
        {"ERROR: out of memory", 1, Outcome::Final},
        {"Error In File IO", 1, Outcome::Final},
        // Still running and no network phrase: final; ended with a status: retried.
        {"something broke", 0, Outcome::Final},
        {"something broke", 23, Outcome::Retry},
        {"failed to connect to server", 0, Outcome::Retry},
        {"IOERROR on [/a]", 23, Outcome::Final},
        {"failed verification -- update discarded", 23, Outcome::Final},
        {"\n\r\n", 23, Outcome::Ignored},
        {"@ERROR: account has been cancelled", 23, Outcome::AccountRefused},
    };
    for (const Case &c : cases) {
        state.mIsVornUser = true;
        state.mEngineOneRetryFlag = false;
        DriverErrorClassifier classifier = make();
        EXPECT_EQ(classifier.getError(c.text, 1, c.status, AccountType::Plain), c.outcome) << c.text;
        EXPECT_EQ(state.mEngineOneRetryFlag, c.outcome == Outcome::Retry) << c.text;
    }
}

TEST_F(DriverErrorClassifierTest, TheSummaryLineNeverDecides)
{
    state.mIsVornUser = true;
    DriverErrorClassifier classifier = make();
    // The per-file part alone would be final while the engine runs; the summary's "qvorn error:"
    // must not make it a network retry.
    EXPECT_EQ(classifier.getError("[/a] read failed\nqvorn error: some files could not be transferred (code 23)", 2, 0,
                                  AccountType::Plain),
              Outcome::Final);
    EXPECT_FALSE(state.mEngineTwoRetryFlag);
}

TEST_F(DriverErrorClassifierTest, ARunOutOfQuotaRetriesNoEngine)
{
    state.mIsVornUser = true;
    DriverErrorClassifier classifier = make();
    EXPECT_EQ(classifier.getError("[skipped-over limit] [/a]", 1, 0, AccountType::Plain), Outcome::Final);
    EXPECT_TRUE(state.mVornQuotaExceeded);
    EXPECT_EQ(classifier.getError("Connection refused", 2, 23, AccountType::Plain), Outcome::Final);
    EXPECT_FALSE(state.mEngineTwoRetryFlag);
}

TEST_F(DriverErrorClassifierTest, AccountLevelStops)
{
    state.mIsVornUser = true;
    DriverErrorClassifier classifier = make();
    EXPECT_EQ(classifier.getError("encryption verification failed", 1, 0, AccountType::Plain), Outcome::EncryptionKey);
    EXPECT_EQ(state.mISEncFailedCount, 1);
    EXPECT_EQ(keyRefusals, 1);
    EXPECT_EQ(classifier.getError("account is under maintenance", 1, 23, AccountType::Plain), Outcome::RunEnded);
    EXPECT_TRUE(state.mAccountUnderMaintananceErrFlag);
    EXPECT_EQ(classifier.getError("unauthorized user", 1, 23, AccountType::Plain), Outcome::RunEnded);
    EXPECT_TRUE(state.mIsUnauthorizedUser);
    EXPECT_TRUE(state.specialErrorOnAccountMove);
    EXPECT_EQ(cleanUps, 2);

    state.mIsBackupCancel = true;
    traces.clear();
    EXPECT_EQ(classifier.getError("something broke", 1, 23, AccountType::Plain), Outcome::Ignored);
    EXPECT_EQ(traces, (QStringList{"Start of getError:  ", "End of getError In QuarvelforMacController"}));
}

TEST_F(DriverErrorClassifierTest, RsyncAccountTable)
{
    const QList<std::tuple<const char *, int, Outcome>> cases{
        {"some error", 0, Outcome::Final},
        {"rsync error: timeout", 0, Outcome::Retry},
        {"rsync error: some files could not be transferred", 23, Outcome::Final},
        {"File Name Too Long", 23, Outcome::Final},
        {"connection unexpectedly closed", 12, Outcome::Retry},
    };
    for (const auto &[text, status, outcome] : cases) {
        DriverErrorClassifier classifier = make();
        EXPECT_EQ(classifier.getError(text, 1, status, AccountType::Rsync), outcome) << text;
    }
}

TEST_F(DriverErrorClassifierTest, AFailedPathCountsOncePerJob)
{
    state.mIsVornUser = true;
    state.mZephaneExecutorPath = "/opt/engine";
    DriverErrorClassifier classifier = make();
    const QString text = "qvorn: [/d/a.txt] failed: Permission denied\nqvorn: [nopath] failed: Permission denied";
    classifier.getError(text, 1, 0, AccountType::DedupDBFetch);
    classifier.getError(text, 2, 0, AccountType::DedupDBFetch);
    EXPECT_EQ(marked, QStringList{"/d/a.txt"});
    EXPECT_EQ(state.mFailureCount, 1);
    // Other account types keep no checksum table.
    classifier.getError("qvorn: [/d/b.txt] failed: Permission denied", 1, 0, AccountType::Dedup);
    EXPECT_EQ(state.mFailureCount, 1);
}

TEST_F(DriverErrorClassifierTest, RestoreErrorsGoToTheSessionLogAndAMissingDestinationEndsTheRun)
{
    state.isRestore = true;
    state.mZephaneExecutorPath = "/usr/bin/rsync";
    DriverErrorClassifier classifier = make();
    classifier.getError("rsync: some odd line\n", 1, 0, AccountType::Rsync);
    EXPECT_EQ(session, QStringList{"Error: /usr/bin/rsync: some odd line"});
    EXPECT_EQ(cleanUps, 0);

    session.clear();
    classifier.getError("rsync: mkdir \"/restore/here\" failed: No such file or directory (2)\nrsync: next line",
                        1, 23, AccountType::Rsync);
    EXPECT_TRUE(state.mDestinationNotFound);
    EXPECT_EQ(session, (QStringList{"Error: /restore/here Reason: Restore location does not exist",
                                    "Error: /usr/bin/rsync: next line"}));
    EXPECT_EQ(searchStops, 2);
    EXPECT_EQ(cleanUps, 2);
}

TEST_F(DriverErrorClassifierTest, CutOffStopsWithinItsMinute)
{
    // Far from UTC, with the cut-off as the settings file gives it back (in UTC): the user's
    // 22:15 is still the minute it stops in.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    const auto restoreZone = qScopeGuard([&] {
        if (oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldZone);
        tzset();
    });
    const QVariantMap details{{"EnableCutoffTimeKey", true},
                              {"CutoffTimeKey", QDateTime(QDate(2026, 1, 1), QTime(22, 15, 40)).toUTC()}};
    state.mIsBackupRunning = true;
    DriverErrorClassifier classifier = make();
    EXPECT_FALSE(classifier.checkCutoff(details, QTime(22, 15, 5)));
    EXPECT_FALSE(classifier.checkCutoff(details, QTime(22, 16, 0)));
    EXPECT_FALSE(classifier.checkCutoff({}, QTime(22, 15, 30)));
    EXPECT_TRUE(classifier.checkCutoff(details, QTime(22, 15, 10)));
    EXPECT_TRUE(state.mIsCutoffBackup);
    EXPECT_EQ(cutoffStops, 1);
    EXPECT_FALSE(classifier.checkCutoff(details, QTime(22, 15, 20))) << "a stopping run is not stopped again";
    EXPECT_EQ(cutoffStops, 1);
    state.isRestore = true;
    EXPECT_FALSE(classifier.checkCutoff(details, QTime(22, 15, 50)));
}

class DriverAccountCancelTest : public ::testing::Test {
protected:
    DriverAccountCancel make()
    {
        DriverAccountCancel::Hooks hooks;
        hooks.logMessage = [this](const QString &message, bool) { logged << message; };
        hooks.sendToApplication = [this](const QVariantMap &m) { toApplication << m.value("type").toString(); };
        hooks.sendToScheduleMonitor = [this](const QVariantMap &m) { toMonitor << m; };
        hooks.sendNotificationReports = [this](const QString &) { ++reports; };
        hooks.moveSessionLogToDayLog = [this] { ++dayLogMoves; };
        hooks.writeSchedulerIdle = [this] { ++idleWrites; };
        return DriverAccountCancel(state, hooks);
    }
    DriverState state;
    QStringList logged, toApplication;
    QVariantList toMonitor;
    int reports = 0, dayLogMoves = 0, idleWrites = 0;
};

TEST_F(DriverAccountCancelTest, PhrasesMatchWithCaseAndTheLastRuleNamesTheMessage)
{
    state.gQuarvelUserName = "acct";
    DriverAccountCancel cancel = make();
    EXPECT_FALSE(cancel.handleCancelAccount("@ERROR: Account Has Been Expired"));
    EXPECT_TRUE(logged.isEmpty());

    state.mIsBackupRunning = true;
    state.setRunning(true);
    state.mRetryCountEngine1 = 3;
    state.mEngineTwoRetryFlag = true;
    EXPECT_TRUE(cancel.handleCancelAccount("Invalid device id\ndevice is deleted/removed."));
    EXPECT_EQ(logged, QStringList{"Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed."});
    EXPECT_EQ(toApplication, QStringList{"InvalidDeviceId"});
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(state.mRetryCountEngine1, 0);
    EXPECT_FALSE(state.mEngineTwoRetryFlag);
    EXPECT_FALSE(state.isRunning());
    EXPECT_EQ(state.mSchedulerState, "0");
    EXPECT_EQ(idleWrites, 1);
}

TEST_F(DriverAccountCancelTest, ContinuousBackupsMoveTheirLogExceptForAnExpiredAccount)
{
    state.gQuarvelUserName = "acct";
    state.mISCDPBackupRunning = true;
    DriverAccountCancel cancel = make();
    EXPECT_TRUE(cancel.handleCancelAccount("@ERROR: account has been expired"));
    EXPECT_EQ(dayLogMoves, 0);
    EXPECT_EQ(reports, 0);

    state.mISCDPBackupRunning = true;
    EXPECT_TRUE(cancel.handleCancelAccount("@ERROR: account has been blocked"));
    EXPECT_EQ(logged.last(), "The Continuous Backup has failed. Reason: Your account has been blocked. Contact your "
                             "Administrator.");
    EXPECT_EQ(dayLogMoves, 1);
    EXPECT_EQ(reports, 1);
}

TEST_F(DriverAccountCancelTest, APasswordMismatchOfARestoreNotifiesAndCountsOneFailure)
{
    state.gQuarvelUserName = "acct";
    state.isRestore = true;
    state.shouldDisplayDesktopNotificationForEnterpriseAccount = true;
    DriverAccountCancel cancel = make();
    EXPECT_TRUE(cancel.handleCancelAccount("@ERROR: password mismatch"));
    EXPECT_EQ(state.mFailureCount, 1);
    ASSERT_EQ(toMonitor.size(), 1);
    const QVariantMap data = toMonitor[0].toMap().value("data").toMap();
    EXPECT_EQ(data.value("ScheduledType"), "Restore");
    EXPECT_EQ(data.value("ErrorMessage"), "Unable to perform the restore operation. Reason: Password mismatch.");
    EXPECT_EQ(logged, QStringList{"Unable to login to account 'acct'.\nReason: Password mismatch."});
}

// The engine's refusals of the account or the computer, as it writes them (the server's "@ERROR:"
// line, then its start failure), end the run through the account-cancel handling, live or from
// the ended engine's file, and never retry.
TEST_F(DriverAccountCancelTest, TheEnginesRefusalsEndTheRunWithTheirTexts)
{
    struct Case {
        const char *refusal;
        const char *message;
        const char *application;
    };
    const QList<Case> cases{
        {"@ERROR: failed to get the device information",
         "Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information",
         "InvalidDeviceId"},
        {"@ERROR: Invalid device id",
         "Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information",
         "InvalidDeviceId"},
        {"@ERROR: Unable to proceed as device is deleted/removed.",
         "Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed.", ""},
        {"@ERROR: account has been cancelled",
         "Unable to connect to the server.\nReason: Account 'acct' has been canceled.", ""},
        {"@ERROR: account has been expired",
         "Unable to connect to the server.\nReason: Account 'acct' has been expired.", ""},
        {"@ERROR: password mismatch", "Unable to login to account 'acct'.\nReason: Password mismatch.", ""},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath("Engine1Error");
    for (const Case &c : cases) {
        for (const bool ended : {false, true}) {
            state.gQuarvelUserName = "acct";
            state.mIsVornUser = true;
            state.mIsBackupRunning = true;
            state.mRetryCountEngine1 = 4;
            logged.clear();
            toApplication.clear();
            DriverAccountCancel cancel = make();
            DriverErrorClassifier::Hooks hooks;
            hooks.handleCancelAccount = [&cancel](const QString &text) {
                return cancel.handleCancelAccount(text);
            };
            DriverErrorClassifier classifier(state, hooks);
            const QString text =
                QString(c.refusal) + "\nqvorn error: error starting client-server protocol (code 5)\n";
            Outcome outcome;
            if (ended) {
                QFile out(file);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(text.toUtf8());
                out.close();
                outcome = classifier.parseErrorFileforEngine(file, 1, 5, AccountType::Plain);
            } else {
                outcome = classifier.getError(text, 1, 5, AccountType::Plain);
            }
            EXPECT_EQ(outcome, Outcome::AccountRefused) << c.refusal << ended;
            EXPECT_EQ(logged, QStringList{c.message}) << c.refusal << ended;
            EXPECT_EQ(toApplication, *c.application ? QStringList{c.application} : QStringList())
                << c.refusal;
            EXPECT_FALSE(state.mEngineOneRetryFlag) << c.refusal;
            EXPECT_EQ(state.mRetryCountEngine1, 0) << c.refusal;
            EXPECT_FALSE(state.mIsBackupRunning) << c.refusal;
        }
    }
}

} // namespace

// The whole error file of an ended engine: its own table (timeouts retry even with status 0's
// rules after them, "unauthorized user" is final without a clean-up), the quota stop of retries,
// the text kept for the end-of-run report, and a missing or empty file ignored.
TEST_F(DriverErrorClassifierTest, WholeErrorFileOfAnEndedEngine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Engine1Error");
    auto run = [&](const QByteArray &text, int status, bool vorn = true, int engine = 1) {
        state.mIsVornUser = vorn;
        state.mEngineOneRetryFlag = state.mEngineTwoRetryFlag = false;
        state.mIsUnauthorizedUser = false;
        state.mEngineOneErrorStr.clear();
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        return make().parseErrorFileforEngine(file, engine, status, AccountType::Plain);
    };
    struct Case {
        const char *text;
        int status;
        bool vorn;
        Outcome outcome;
    };
    const QList<Case> cases{
        {"qvorn: connect: NETWORK IS UNREACHABLE\n", 0, true, Outcome::Retry},
        {"qvorn: io timeout after 900 seconds -- exiting", 30, true, Outcome::Retry},
        {"qvorn: [/a] failed to stat: Permission denied", 23, true, Outcome::Final},
        {"qvorn: File name too long [/a]", 23, true, Outcome::Final},
        {"some warning", 0, true, Outcome::Final},
        {"@ERROR: auth failed on module home\nqvorn error: error starting client-server protocol (code 5)", 5, true,
         Outcome::Retry},
        {"rsync: [x] skipping non-regular file", 23, false, Outcome::Final},
        {"qvorn error: timeout (code 30)", 0, false, Outcome::Retry},
        {"rsync: connection unexpectedly closed\nrsync error: error in rsync protocol data stream (code 12)", 12, false,
         Outcome::Retry},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.text, c.status, c.vorn), c.outcome) << c.text;

    EXPECT_EQ(run("qvorn: unauthorized user\n", 5), Outcome::Final);
    EXPECT_TRUE(state.mIsUnauthorizedUser);
    EXPECT_EQ(cleanUps, 0);

    state.mZephaneExecutorPath = "/opt/engine";
    EXPECT_EQ(run("\nqvorn: read error: Connection reset by peer\n", 12, true, 2), Outcome::Retry);
    EXPECT_TRUE(state.mEngineTwoRetryFlag && state.mEngineTwoRetryInProgress);
    EXPECT_EQ(state.mEngineTwoErrorStr, "\n/opt/engine: read error: Connection reset by peer\n\n");
    EXPECT_TRUE(traces.contains(
        "Engine two encountered an error slashNFilteredErrorString - (qvorn: read error: Connection reset by peer) "));

    state.mVornQuotaExceeded = false;
    EXPECT_EQ(run("[skipped-over limit] /a\nqvorn: read error", 12), Outcome::Final) << "no retry once over quota";
    EXPECT_TRUE(state.mVornQuotaExceeded);
    state.mVornQuotaExceeded = false;

    EXPECT_EQ(run("qvorn: encryption verification failed", 5), Outcome::EncryptionKey);
    EXPECT_TRUE(state.isEncryptionVerificationFailed);
    EXPECT_EQ(keyRefusals, 1);

    state.isRestore = true;
    // An earlier row decides first: no destination check.
    EXPECT_EQ(run("qvorn: mkdir \"/r/a\" failed: No such file or directory: Directory not empty", 23), Outcome::Final);
    EXPECT_FALSE(state.mDestinationNotFound);
    EXPECT_EQ(searchStops, 0);
    EXPECT_EQ(run("qvorn: mkdir \"/r/a\" failed: No such file or directory", 23), Outcome::Final);
    EXPECT_TRUE(state.mDestinationNotFound);
    EXPECT_EQ(searchStops, 1);
    EXPECT_EQ(cleanUps, 0) << "the finished file never cleans the run up itself";
    state.isRestore = false;

    EXPECT_EQ(run("", 5), Outcome::Ignored);
    EXPECT_EQ(make().parseErrorFileforEngine(dir.filePath("missing"), 1, 5, AccountType::Plain), Outcome::Ignored);
    state.mIsBackupCancel = true;
    EXPECT_EQ(run("qvorn: read error", 12), Outcome::Ignored);
}

namespace {

TEST_F(DriverErrorClassifierTest, PerFileErrorsAreRecordedAsNotTransferred)
{
    struct Case {
        bool restore;
        const char *text;
        const char *path; // "" when nothing is recorded
        const char *line;
    };
    const Case cases[] = {
        {false, "send_files failed to open \"/Users/a/b c.txt\" (in home): No such file or directory", "/Users/a/b c.txt",
         "File not backedup: /Users/a/b c.txt, Reason: No such file or directory"},
        {true, "rsync: open \"/r/x\" failed: No such file or directory", "/r/x",
         "File not restored: /r/x, Reason: No such file or directory"},
        {false, "opendir \"/a/p\" failed: Permission denied", "/a/p",
         "File not backedup: /a/p, Reason: Permission denied"},
        {false, "readlink \"/a/q\", continuing: Permission denied", "/a/q",
         "File not backedup: /a/q, Reason: Permission denied"},
        {true, "stat \"/a/s\": Permission denied", "/a/s", "File not restored: /a/s, Reason: Permission denied"},
        // No closing quote before a blank: nothing to name.
        {false, "open \"/a/none: No such file or directory", "", ""},
    };
    for (const Case &c : cases) {
        state.mUnTransferredBackupFileList.clear();
        state.mUnTransferredRestoreFileList.clear();
        daemonSession.clear();
        state.isRestore = c.restore;
        make().mZPErrorHandling(QString::fromUtf8(c.text));
        const QVariantMap &recorded = c.restore ? state.mUnTransferredRestoreFileList : state.mUnTransferredBackupFileList;
        if (*c.path) {
            EXPECT_EQ(recorded.keys(), QStringList{QString::fromUtf8(c.path)}) << c.text;
            EXPECT_EQ(daemonSession, QStringList{QString::fromUtf8(c.line)}) << c.text;
        } else {
            EXPECT_TRUE(recorded.isEmpty()) << c.text;
            EXPECT_TRUE(daemonSession.isEmpty()) << c.text;
        }
    }
}

TEST_F(DriverErrorClassifierTest, ALostConnectionIsSilencedOnlyByAllThreeStops)
{
    for (int flags = 0; flags < 8; ++flags) {
        daemonSession.clear();
        state.mIsBackupCancel = flags & 1;
        state.mAccountUnderMaintananceErrFlag = flags & 2;
        state.mIsCutoffBackup = flags & 4;
        make().mZPErrorHandling(QStringLiteral("rsync: read error: Connection reset by peer"));
        EXPECT_EQ(daemonSession.isEmpty(), flags == 7) << flags;
    }
}

TEST_F(DriverErrorClassifierTest, ErrorLogKeepsEachEnginesText)
{
    auto classifier = make();
    classifier.ErrorLog(QStringLiteral("first"), 1);
    classifier.ErrorLog(QStringLiteral("second"), 2);
    classifier.ErrorLog(QStringLiteral("third"), 1);
    EXPECT_EQ(state.mEngineOneErrorStr, QStringLiteral("first\nthird\n"));
    EXPECT_EQ(state.mEngineTwoErrorStr, QStringLiteral("second\n"));
}

} // namespace
