#include "legacy/LegacyJobSessionServices.h"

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
