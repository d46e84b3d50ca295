#include "engine/legacy/LegacyJobSessionServices.h"
#include "engine/legacy/LegacyJobStatus.h"

#include <gtest/gtest.h>

namespace {

struct NoServices : LegacyJobSessionServices {
    void startJob() override {}
    void setJobTotals(const JobTotals &) override {}
    void logFileTransferCounts() override {}
    void logoutStr() override {}
    void closeBackupProgressWindow() override {}
    QString uploadSessionLog(const QString &) override { return {}; }
    void sendNotificationReports(const QString &) override {}
    void recordScheduledJobFailure(const QuarvelScheduleItem &, const QString &) override {}
};

} // namespace

// A job never reaches services whose owner (the engine shell) let them go.
TEST(LegacyJobSessionServices, InstalledOnlyWhileItsOwnerKeepsIt)
{
    auto services = std::make_shared<NoServices>();
    LegacyJobSessionServices::install(services);
    EXPECT_EQ(LegacyJobSessionServices::installed(), services);
    services.reset();
    EXPECT_FALSE(LegacyJobSessionServices::installed());
}

// A backup that failed with a few failed files counts as a success with failures up to the
// account's allowed share; no failed file, a larger share or a server out of reach is a failure.
TEST(LegacyJobStatus, AFailedBackupsWordComesFromItsShareOfFailedFiles)
{
    struct Case {
        qint32 failed, backedUp;
        const char *text;
        int allowed;
        const char *word;
    };
    const Case cases[] = {
        {3, 97, "Unexpected error", 5, "Success*"},
        {5, 95, "Unexpected error", 5, "Success*"},
        {6, 94, "Unexpected error", 5, "Failure"},
        {6, 94, "Unexpected error", 10, "Success*"},
        {0, 10, "Unexpected error", 5, "Failure"},
        {1, 99, "connection failed. unable to connect to the server. try later", 5, "Failure"},
        {1, 0, "", 100, "Success*"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            LegacyJobStatus::failedBackupWord(c.failed, c.backedUp, QString::fromLatin1(c.text), c.allowed),
            QString::fromLatin1(c.word))
            << c.failed << "/" << c.backedUp << " " << c.text << " " << c.allowed;
    EXPECT_EQ(LegacyJobStatus::remoteStatus("Success*"), 0);
    EXPECT_EQ(LegacyJobStatus::remoteStatus("Cancelled"), 2);
    EXPECT_EQ(LegacyJobStatus::remoteStatus("Failure"), 1);
}
