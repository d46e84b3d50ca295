#include "tests/engine/driver/DriverEndsTestSupport.h"

#include "tests/support/LocalZone.h"
#include "engine/driver/DriverJobEnds.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {
class DriverJobEndsTest : public ::testing::Test {
protected:
    DriverState state;
    RecordingServices services;
    DriverJobEnds ends{state, services};

    void SetUp() override
    {
        state.mIsBackupRunning = true;
        state.setRunning(true);
    }
};
} // namespace

TEST_F(DriverJobEndsTest, TheCutoffEndNamesItsTimeAndRunsOncePerJob)
{
    state.mIsCutoffBackup = true;
    state.cutOffTime = QDateTime(QDate(2026, 12, 15), QTime(19, 30));
    EXPECT_TRUE(ends.cutoffEnd(1));
    EXPECT_FALSE(ends.cutoffEnd(1));
    EXPECT_EQ(services.count("session:  Backup stopped due to cut-off time (07:30:00 PM) set by you"), 1);
    EXPECT_EQ(services.count("summary: Backup stopped due to cut-off time (07:30:00 PM) set by you. Click here to "
                             "edit the cut-off time.\n"),
              1);
    EXPECT_EQ(services.count("reports:  Backup stopped due to cut-off time (07:30:00 PM) set by you."), 1);
    EXPECT_FALSE(state.mIsCutoffBackup);
    EXPECT_FALSE(state.isRunning());
    EXPECT_EQ(state.mSchedulerState, "0");
    ends.startJob();
    EXPECT_TRUE(ends.cutoffEnd(1)) << "a new job may end by its cut-off again";
}

// The settings file gives the cut-off back in UTC: the user is told the time they set, on their
// own clock, however far from UTC they are.
TEST(DriverJobEndsCutoff, TheStopNamesTheTimeOnTheUsersClock)
{
    for (const char *zoneName : LocalZone::kZones) {
        SCOPED_TRACE(zoneName);
        const LocalZone zone(zoneName);
        DriverState state;
        RecordingServices services;
        state.mIsBackupRunning = true;
        state.setRunning(true);
        state.mIsCutoffBackup = true;
        state.cutOffTime = QDateTime(QDate(2026, 12, 15), QTime(23, 30)).toUTC();
        EXPECT_TRUE(DriverJobEnds(state, services).cutoffEnd(1));
        EXPECT_EQ(services.count("session:  Backup stopped due to cut-off time (11:30:00 PM) set by you"), 1);
    }
}

// An end that runs the shutdown check notes whether a power-off follows before it reports, so
// that the job's e-mail can say so; an end that runs no shutdown check notes nothing.
TEST(DriverJobEndsPowerOff, TheNoteComesBeforeTheReportsOfEndsThatMayPowerOff)
{
    struct Case {
        const char *name;
        std::function<void(DriverJobEnds &)> end;
        bool noted;
    };
    const QList<Case> cases{
        {"completion with nothing done", [](DriverJobEnds &e) { e.completionEnd(1); }, true},
        {"cut-off", [](DriverJobEnds &e) { e.cutoffEnd(1); }, true},
        {"clean-up", [](DriverJobEnds &e) { e.cleanUpSection(); }, true},
        {"cancel", [](DriverJobEnds &e) { e.cancelEnd(1); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverState state;
        state.mIsBackupRunning = true;
        state.mTotalFileCount = 4;
        state.setRunning(true);
        RecordingServices services;
        DriverJobEnds ends(state, services);
        c.end(ends);
        const qsizetype note = services.calls.indexOf("notePowerOffAfterJob");
        const qsizetype report = services.calls.indexOf(QRegularExpression("reports:.*"));
        ASSERT_NE(report, -1) << "every end here reports";
        EXPECT_EQ(note != -1, c.noted);
        if (c.noted) {
            EXPECT_LT(note, report);
            EXPECT_LT(report, services.calls.indexOf("checkForShutdown"));
        }
    }
}

TEST_F(DriverJobEndsTest, ABackupWithNothingDoneCountsAFailureAndReportsTwoBlanks)
{
    state.mTotalFileCount = 4;
    ends.completionEnd(1);
    EXPECT_EQ(services.count("countBackupFailure: Backup failed"), 1);
    EXPECT_EQ(services.count("reports:   "), 1);
    EXPECT_TRUE(services.calls.filter("desktopNotification").isEmpty());
    EXPECT_TRUE(state.isFailureMessage);

    // Files done: the desktop notice (when wanted) carries the counts, no failure is counted.
    RecordingServices other;
    DriverState done;
    done.mTotalFileCount = 4;
    done.mSuccessCount = 3;
    done.mFailureCount = 1;
    done.shouldDisplayDesktopNotificationForEnterpriseAccount = true;
    DriverJobEnds(done, other).completionEnd(1);
    EXPECT_EQ(other.count("countBackupFailure: Backup failed"), 0);
    EXPECT_EQ(other.calls.filter("desktopNotification").size(), 1);
    EXPECT_EQ(other.count("session: \nBackup completed successfully"), 0) << "a failed file is no success";
}

TEST_F(DriverJobEndsTest, CleanUpActsOncePerJobAndReportsByFirstMatch)
{
    struct Case {
        const char *name;
        std::function<void(DriverState &)> set;
        QString report;
    };
    const std::vector<Case> cases = {
        {"success", [](DriverState &s) { s.mTotalFileCount = 2, s.mSuccessCount = 2; }, "Completed Successfully"},
        {"nothing to back up", [](DriverState &) {},
         "\nUnable to perform the Backup operation. \nReason : There are no files to backup"},
        {"failed files", [](DriverState &s) { s.mTotalFileCount = 2, s.mSuccessCount = 1, s.mFailureCount = 1; }, "  "},
        {"maintenance", [](DriverState &s) { s.mAccountUnderMaintananceErrFlag = true; },
         "Backup operation stopped. Reason: Account is under maintenance"},
        {"cancel", [](DriverState &s) { s.mIsBackupCancel = true; }, " The scheduled backup has been cancelled."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverState s;
        RecordingServices rec;
        c.set(s);
        DriverJobEnds jobEnds(s, rec);
        jobEnds.cleanUpSection();
        jobEnds.cleanUpSection();
        EXPECT_EQ(rec.calls.filter("reports:"), QStringList{"reports: " + c.report});
        EXPECT_EQ(rec.count("deleteProcessFiles"), 1);
        EXPECT_TRUE(s.isCleanUpCalledOnce);
    }
}

// An rsync account's list that was cut to the remaining quota ends the job over quota: the
// quota notice instead of a success, in the normal end and in the final clean-up alike.
TEST_F(DriverJobEndsTest, AListCutToTheQuotaEndsTheJobOverQuota)
{
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "list cut" : "list fitted");
        DriverState s;
        s.mIsBackupRunning = true;
        s.mTotalFileCount = 3;
        s.mSuccessCount = 3;
        s.bNoBackup2GBLimit = cut;
        RecordingServices rec;
        DriverJobEnds jobEnds(s, rec);
        jobEnds.completionEnd(1);
        EXPECT_EQ(rec.count("quotaExceededNotice"), cut ? 1 : 0);
        EXPECT_EQ(rec.count("session: \nBackup completed successfully"), cut ? 0 : 1);
        EXPECT_EQ(s.isFailureMessage, cut);

        RecordingServices cleanUp;
        DriverJobEnds(s, cleanUp).cleanUpSection();
        EXPECT_EQ(cleanUp.count("quotaExceededNotice"), cut ? 1 : 0);
        EXPECT_EQ(cleanUp.count("reports: Completed Successfully"), cut ? 0 : 1);

        // A run that ends only through the clean-up is no success either.
        DriverState only;
        only.mIsBackupRunning = true;
        only.mTotalFileCount = 3;
        only.mSuccessCount = 3;
        only.bNoBackup2GBLimit = cut;
        RecordingServices alone;
        DriverJobEnds(only, alone).cleanUpSection();
        EXPECT_EQ(only.isFailureMessage, cut);
        EXPECT_EQ(alone.count("session: \nBackup completed successfully"), cut ? 0 : 1);
    }
}

// The desktop report of a database-fed run carries the run's counts, and no failure count when
// no file failed.
TEST_F(DriverJobEndsTest, TheDatabaseRunsDesktopReportLeavesOutANoughtFailureCount)
{
    struct Capturing : RecordingServices {
        QVariantMap details;
        void sendDesktopNotification(const QVariantMap &sent) override { details = sent; }
    };
    for (const qint32 failures : {0, 2}) {
        SCOPED_TRACE(failures);
        Capturing capture;
        DriverState run;
        run.mSuccessCount = 3;
        run.mFailureCount = failures;
        run.mFileInSyncCount = 1;
        run.mTotalFileCount = 6;
        run.mSessionFilePath = "/logs/session.log";
        DriverJobEnds(run, capture).showDesktopNotificationUponDBQuery();
        EXPECT_EQ(capture.count("progress Success"), 1);
        EXPECT_EQ(capture.details.value("ScheduledType").toString(), "Backup");
        EXPECT_EQ(capture.details.value("SuccessCount").toString(), "3");
        EXPECT_EQ(capture.details.value("SyncFileCount").toString(), "1");
        EXPECT_EQ(capture.details.value("TotalCount").toString(), "6");
        EXPECT_EQ(capture.details.value("SessionLogPath").toString(), "/logs/session.log");
        EXPECT_EQ(capture.details.contains("FailureCount"), failures > 0);
        EXPECT_TRUE(run.mIsScheduleJobFinished);
    }
}

// A list gone when its engine is to start ends the run as failed, once, and only after both
// engines stopped and the list walk finished; a restore keeps the destination's listing.
TEST_F(DriverJobEndsTest, AMissingListEndsTheRunOnceBothEnginesStopped)
{
    state.mRetryCountEngine1 = 2;
    state.mISCDPBackupRunning = true;
    services.running[1] = true;
    state.mFilesEnumerationDone = true;
    ends.clearTheBackupStatusDueToErrors(1);
    services.running[1] = false;
    state.mFilesEnumerationDone = false;
    ends.clearTheBackupStatusDueToErrors(1);
    EXPECT_TRUE(services.calls.isEmpty());

    state.mFilesEnumerationDone = true;
    ends.clearTheBackupStatusDueToErrors(1);
    const QString line =
        "Unable to continue backup operation. Verify the log information above for more details.";
    EXPECT_EQ(services.calls,
              (QStringList{"parseErrorSummary", "postScheduleSettings", "daemonSession: " + line,
                           "session: " + line, "logTransferCounts", "schedulerState 0", "flushListing 1",
                           "notifyListing bckp", "logoutLine", "closeProgressWindow",
                           "clearSchedulerBackupStatus", "cleanExecutables", "deleteProcessFiles",
                           "cdpOff"}));
    EXPECT_EQ(services.traces, (QStringList{"Start of clearTheBackupStatusDueToErrors",
                                            "End of clearTheBackupStatusDueToErrors"}));
    EXPECT_FALSE(state.isRunning());
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_EQ(state.mRetryCountEngine1, 0);
    EXPECT_EQ(state.mSchedulerState, "0");
    EXPECT_TRUE(state.mIsProgressClosedFlag);

    services.calls.clear();
    ends.clearTheBackupStatusDueToErrors(2);
    EXPECT_TRUE(services.calls.isEmpty());

    DriverState restore;
    RecordingServices rec;
    restore.isRestore = restore.mFilesEnumerationDone = true;
    DriverJobEnds(restore, rec).clearTheBackupStatusDueToErrors(2);
    EXPECT_TRUE(rec.calls.contains(
        "session: Unable to continue restore operation. Verify the log information above for more details."));
    EXPECT_EQ(rec.calls.filter("Listing").size(), 0);
}
