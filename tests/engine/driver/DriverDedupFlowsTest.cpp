#include "tests/engine/driver/DriverEndsTestSupport.h"
#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverCriticalErrors.h"
#include "engine/driver/DriverDedupFlows.h"
#include "engine/driver/DriverDedupUploads.h"
#include "engine/driver/DriverJobEnds.h"
#include "common/platform/OperationQueue.h"

#include <QTemporaryDir>

#include <atomic>
#include <gtest/gtest.h>

using namespace drivertest;

namespace {
QVariantMap record(const QString &path, qint64 size, const QVariant &status = {}, const QString &checksum = {})
{
    QVariantMap made{{"FILE_PATH", path}, {"FILE_SIZE", size}};
    if (status.isValid())
        made.insert("BACKUP_STATUS", status);
    if (!checksum.isEmpty()) {
        made.insert("CHECKSUM_VALUE", checksum);
        made.insert("CHECKSUM_FILELMD", "12-15-2026 10:00:00");
        made.insert("CHECKSUM_FILESEEKID", "7");
        made.insert("CHECKSUM_FOLDERSEEKID", "8");
        made.insert("CHECKSUM_FULLPATHSEEKID", "9");
    }
    return made;
}

class DriverDedupFlowsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DriverListFiles files{{dir.path(), dir.path() + "/List_%ld", dir.path() + "/Small_%ld", self()}, true};
    DriverState state;
    std::vector<std::pair<int, QString>> starts;
    QList<QVariantMap> synced;

    DriverDedupUploads uploads(int type)
    {
        return DriverDedupUploads(state, files, type,
                                  {[] { return false; },
                                   [this](int engine, const QString &list) { starts.emplace_back(engine, list); },
                                   [this](const QVariantMap &r) { synced << r; }});
    }
};
} // namespace

TEST_F(DriverDedupFlowsTest, RecordsAlternateBetweenTheEnginesAndBackedUpOnesCountInSync)
{
    state.fileExists = true;
    {
        auto single = uploads(0);
        single.writeForUpload({record("/a", 1)});
    }
    EXPECT_EQ(starts, (std::vector<std::pair<int, QString>>{{1, files.listPath(0)}})) << "one record: engine one only";
    EXPECT_EQ(readAll(files.listPath(0)), "/a");

    auto dedup = uploads(1);
    dedup.writeForUpload({record("/done", 40, 0), record("/b", 2, 1, "c1"), record("/c", 3, 1), record("/d", 4)});
    EXPECT_EQ(readAll(files.listPath(1)), QString("/b:c1$%1$00000000000000000002$7$8$9\n/d")
                                              .arg(QString::number(QDateTime::fromString("12-15-2026 10:00:00",
                                                                                         "MM-dd-yyyy HH:mm:ss")
                                                                       .toSecsSinceEpoch())
                                                       .rightJustified(20, '0')));
    EXPECT_EQ(readAll(files.listPath(2)), "/c");
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts.back(), (std::pair<int, QString>{2, files.listPath(2)}));
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced[0].value("transferMode"), "[Sync File]");
    EXPECT_EQ(state.fileInSyncCount, 1);
    EXPECT_EQ(state.mTotalSyncSize, 40u);
    EXPECT_EQ(state.totaFileCount, 5u);
    EXPECT_EQ(state.mTotalBytes, 9);
    EXPECT_FALSE(state.fileExists);
}

TEST_F(DriverDedupFlowsTest, TheLinkQueueRunsFourAtOnceAndRemainingFilesNeverGoNegative)
{
    auto dedup = uploads(1);
    EXPECT_EQ(dedup.linkQueue().maxConcurrentOperationCount(), DriverDedupUploads::kLinkQueueWidth);
    std::atomic<int> running{0}, most{0};
    std::mutex gate;
    std::condition_variable wake;
    bool open = false;
    for (int i = 0; i < 8; ++i)
        dedup.linkQueue().addOperation([&] {
            const int now = ++running;
            int seen = most;
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::unique_lock lock(gate);
            // Bounded: a queue narrower than four fails the count below instead of hanging.
            wake.wait_for(lock, std::chrono::seconds(10), [&] { return open || running == 4; });
            open = true;
            wake.notify_all();
            --running;
        });
    dedup.linkQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(most, 4);

    state.mTotalFileCount = 3;
    state.totaFileCount = 2;
    state.mSuccessCount = 4;
    EXPECT_EQ(DriverDedupUploads::remainingFiles(DriverDedupUploads::rawRemainingFiles(state)), 0);
    state.mSuccessCount = 1;
    EXPECT_EQ(DriverDedupUploads::remainingFiles(DriverDedupUploads::rawRemainingFiles(state)), 2);
}

TEST(DriverCriticalErrors, CriticalTextsNameTheirReasonAndTheClientsMessage)
{
    struct Case {
        QString text;
        QString reason;
        QString message;
    };
    const QList<Case> cases = {
        {"@ERROR: account has been cancelled", "Unable to connect to the server.\nReason: Account 'acct' has been canceled.", ""},
        {"ERROR: password mismatch", "Unable to login to account 'acct'.\nReason: Password mismatch.", ""},
        {"Invalid device id", "Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information",
         "InvalidDeviceId"},
        {"encryption verification failed", "Unable to perform backup operation.\nReason: encryption verification failed",
         "IncorrectEncryptionKey"},
        {"ERROR: device is deleted/removed.",
         "Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed", "DeviceIsDeleted"},
        {"account is under maintenance", "Unable to perform backup operation.\nReason: Account is under maintenance.", ""},
        {"Invalid device id; encryption verification failed",
         "Unable to perform backup operation.\nReason: encryption verification failed",
         "IncorrectEncryptionKey,InvalidDeviceId"},
    };
    for (const Case &c : cases) {
        const auto outcome = DriverCriticalErrors::classify(c.text, "acct", false);
        ASSERT_TRUE(outcome) << c.text.toStdString();
        EXPECT_EQ(outcome->reason, c.reason);
        EXPECT_EQ(outcome->clientMessages.join(','), c.message) << c.text.toStdString();
    }
    EXPECT_FALSE(DriverCriticalErrors::classify("Connection refused", "acct", false));
    EXPECT_FALSE(DriverCriticalErrors::classify("PASSWORD MISMATCH", "acct", false)) << "phrases match with case";
}

TEST(DriverCriticalErrors, ADeletedDeviceEndsTheJobAtOnce)
{
    DriverState state;
    RecordingServices services;
    DriverJobEnds ends(state, services);
    state.mIsBackupRunning = true;
    state.mISScheduleBackup = true;
    state.setRunning(true);
    ends.criticalErrorEnd(*DriverCriticalErrors::classify("device is deleted/removed.", "acct", false));
    EXPECT_EQ(services.count("clientMessage DeviceIsDeleted"), 1);
    EXPECT_EQ(services.count("reports: Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed"), 1);
    EXPECT_EQ(services.count("countBackupFailure: Backup failed"), 1);
    EXPECT_FALSE(state.isRunning());
    EXPECT_TRUE(state.mCleanupCalledOnce) << "no clean-up runs after it";
    ends.cleanUpSection();
    EXPECT_EQ(services.count("deleteProcessFiles"), 1);
}

// The flows' answer to a critical text goes through the job's one critical end: the run is marked
// failed, the password notice reaches the desktop only for an enterprise account, and a
// continuous run reports only the texts that keep its day's log.
TEST(DriverCriticalErrors, TheFlowsEndTheJobThroughTheOneCriticalEnd)
{
    struct Case {
        QString text;
        bool continuous;
        bool enterprise;
        int desktop;
        int reports;
        int keptLogs;
    };
    const QList<Case> cases = {
        {"ERROR: password mismatch", false, false, 0, 1, 0},
        {"ERROR: password mismatch", false, true, 1, 1, 0},
        {"ERROR: password mismatch", true, true, 1, 1, 1},
        {"@ERROR: account has been expired", true, false, 0, 0, 0},
        {"@ERROR: account has been expired", false, false, 0, 1, 0},
    };
    for (const Case &c : cases) {
        const QString name = QStringLiteral("%1 continuous=%2 enterprise=%3").arg(c.text).arg(c.continuous).arg(c.enterprise);
        QTemporaryDir dir;
        DriverListFiles files{{dir.path(), dir.path() + "/List_%ld", dir.path() + "/Small_%ld", self()}, true};
        DriverState state;
        RecordingServices services;
        DriverJobEnds ends(state, services);
        state.mIsBackupRunning = true;
        state.mISCDPBackupRunning = c.continuous;
        state.shouldDisplayDesktopNotificationForEnterpriseAccount = c.enterprise;
        state.setRunning(true);
        DriverDedupFlows flows({.state = state, .services = services, .ends = ends, .files = files, .account = "acct"});
        EXPECT_FALSE(flows.criticalErrorHandling("Connection refused")) << name.toStdString();
        ASSERT_TRUE(flows.criticalErrorHandling(c.text)) << name.toStdString();
        EXPECT_TRUE(state.isFailureMessage) << name.toStdString();
        EXPECT_EQ(services.calls.filter("desktopNotification").size(), c.desktop) << name.toStdString();
        EXPECT_EQ(services.calls.filter("reports: ").size(), c.reports) << name.toStdString();
        EXPECT_EQ(services.count("keepContinuousLog"), c.keptLogs) << name.toStdString();
        EXPECT_EQ(services.count("countBackupFailure: Backup failed"), 1) << name.toStdString();
        EXPECT_FALSE(state.isRunning()) << name.toStdString();
    }
}
