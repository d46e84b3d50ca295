// An older-path backup feeds the account's listing updater as a newer-path backup does: the
// updater reads the job's account and operation, gets each finished file, and the end writes what
// is queued before the job reports it.
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/legacy/LegacyJobListing.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A drive's updater, which also stands for an online one: every call is recorded.
struct RecordingUpdater : LocalQuarvelDBManager {
    QStringList calls;
    QString account;
    QString drive;
    void setIsDedupServer(bool) override {}
    void setCoreOperationUserObject(const ListingJobDetails *job) override
    {
        account = job->userObject()->userName();
        drive = job->operationData()->localBackupDrivePath();
        calls << "job " + job->profile();
    }
    void setMDBOperationDone(bool done) override { calls << QStringLiteral("done %1").arg(done); }
    void setIsCDP(bool cdp) override { calls << QStringLiteral("cdp %1").arg(cdp); }
    void addBackedUpFile(const QString &path) override { calls << "file " + path; }
    void addBackedUpFile(const QVariantMap &file) override { calls << "record " + file.value("filename").toString(); }
    void setIsOperationFinished(bool finished) override { calls << QStringLiteral("finished %1").arg(finished); }
    void updateDBinBackground() override { calls << "background"; }
    void updateDataIntoMainDB() override { calls << "main"; }
    bool waitForQueuedWrites(std::chrono::milliseconds) override
    {
        calls << "wait";
        return true;
    }
    void setMIsLocalBackupRunning(bool running) override { calls << QStringLiteral("running %1").arg(running); }
    void setMIsWifiDevice(bool wifi) override { calls << QStringLiteral("wifi %1").arg(wifi); }
    void stopDBOperation() override { calls << "stop"; }
    void backupOperationFinished() override { calls << "backupFinished"; }
    void addFilesToDB() override { calls << "toDB"; }
};

std::shared_ptr<RecordingUpdater> run(qint32 type, qint32 serverType, bool cancelled)
{
    auto updater = std::make_shared<RecordingUpdater>();
    auto account = std::make_shared<QuarvelUserData>();
    account->setUserName("ann");
    auto operation = std::make_shared<QuarvelOperationDataModel>();
    operation->setOperationType(type);
    operation->setServerType(serverType);
    operation->setLocalBackupDrivePath("/media/ann/Drive");
    LegacyJobListing listing(updater, {account, "ann", operation});
    listing.started();
    listing.fileRecord({{"filename", "/home/ann/half"}, {"currentFilePercent", "40"}});
    listing.fileRecord({{"filename", "/home/ann/done"}, {"currentFilePercent", "100"}});
    listing.ended(cancelled);
    // A record after the end comes too late for the listing.
    listing.fileRecord({{"filename", "/home/ann/late"}, {"currentFilePercent", "100"}});
    listing.ended(cancelled);
    return updater;
}

} // namespace

TEST(LegacyJobListing, EachKindOfBackupFeedsItsUpdaterAndWritesItsQueueAtTheEnd)
{
    const auto online = QuarvelOperationDataModel::OnlineBackup;
    const auto local = QuarvelOperationDataModel::LocalBackup;
    const struct {
        const char *name;
        qint32 type;
        qint32 serverType;
        bool cancelled;
        QStringList calls;
    } cases[] = {
        {"storage account", online, 0, false,
         {"job ann", "done 0", "cdp 0", "file /home/ann/done", "finished 1", "background", "main", "wait"}},
        {"cancelled storage backup: queued files still marked, no finish", online, 0, true,
         {"job ann", "done 0", "cdp 0", "file /home/ann/done", "background", "main"}},
        {"rsync account: its journal rows need no database pass", online, 3, false,
         {"job ann", "done 0", "cdp 0", "file /home/ann/done", "finished 1", "wait"}},
        {"drive: the whole record, and the completing hand-over after the running flag", local, 0, false,
         {"job ann", "running 1", "wifi 0", "record /home/ann/done", "running 0", "toDB", "backupFinished"}},
        {"cancelled drive backup keeps what was copied", local, 0, true,
         {"job ann", "running 1", "wifi 0", "record /home/ann/done", "running 0", "toDB", "backupFinished"}},
    };
    for (const auto &c : cases) {
        const auto updater = run(c.type, c.serverType, c.cancelled);
        EXPECT_EQ(updater->calls, c.calls) << c.name;
        // What the updater reads of the job: its account, and the drive a local listing lies on.
        EXPECT_EQ(updater->account, "ann") << c.name;
        EXPECT_EQ(updater->drive, "/media/ann/Drive") << c.name;
    }
}
