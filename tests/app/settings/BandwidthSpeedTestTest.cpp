#include "app/settings/BandwidthSpeedTest.h"

#include "tests/support/TestBundle.h"

#include <gtest/gtest.h>

namespace {

TEST(BandwidthSpeedTest, RatesGiveTheSpeedAndTheTimePerGigabyte)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    struct Case {
        const char *rate, *speed, *time;
    } cases[] = {
        {"512.00kb/s", "4.00 Mb/sec", "34 mins 8 sec"},   {"2.00mb/s", "16.00 Mb/sec", "8 mins 32 sec"},
        {"0.00kb/s", "0.01 Mb/sec", "291 hours 16 mins"}, {"1024.00kb/s", "8.00 Mb/sec", "17 mins 4 sec"},
        {"17200.00kb/s", "134.38 Mb/sec", "1 mins"},      {"290.00kb/s", "2.27 Mb/sec", "1 hours"},
        {"1048576.00kb/s", "8192.00 Mb/sec", "1 sec"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BandwidthSpeedTest::speedText(c.rate), QString::fromUtf8(c.speed)) << c.rate;
        EXPECT_EQ(BandwidthSpeedTest::timePerGB(c.rate), QString::fromUtf8(c.time)) << c.rate;
    }
    EXPECT_EQ(BandwidthSpeedTest::timeText("2.00mb/s", BandwidthSpeedTest::Direction::Download),
              QStringLiteral("It will take 8 mins 32 sec to download 1GB of data"));
}

TEST(BandwidthSpeedTest, TheLastRateLineWinsAndErrorsPickTheirMessage)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    EXPECT_EQ(BandwidthSpeedTest::lastRate("noise\n<item trf_type=\"U\" trf_rate=\"512.00kb/s\"/>\n"
                                           "<item trf_type=\"U\" trf_rate=\"2.00mb/s\"/>\n"),
              QStringLiteral("2.00mb/s"));
    EXPECT_TRUE(BandwidthSpeedTest::lastRate("no rate here\n").isEmpty());
    const QString site = QStringLiteral("https://example.invalid/");
    EXPECT_EQ(BandwidthSpeedTest::errorMessage("x: account is under maintenance", site),
              QStringLiteral("Your account is under maintenance. Try later."));
    EXPECT_EQ(BandwidthSpeedTest::errorMessage("encryption verification failed", site),
              QStringLiteral("Enter a valid encryption Key"));
    EXPECT_TRUE(BandwidthSpeedTest::errorMessage("@ERROR: protocol version mismatch", site).endsWith(site));
    EXPECT_EQ(BandwidthSpeedTest::errorMessage("Account Is Under Maintenance", site),
              QStringLiteral("Unable to retrieve the information. Try later.")) << "case-sensitive";
}

TEST(BandwidthSpeedTest, UploadAndDownloadArgumentsInTheirOrders)
{
    const BandwidthSpeedTest::Account account{"Ann@X.com", "pw", "key", "--port=4437", "127.0.0.1"};
    EXPECT_EQ(BandwidthSpeedTest::arguments(BandwidthSpeedTest::Direction::Upload, account),
              (QStringList{"--encode", "--password-file=pw", "--xml-output", "--pvt-key=key", "--trf-uprate",
                           "--port=4437", "ann@x.com@127.0.0.1::home/"}));
    EXPECT_EQ(BandwidthSpeedTest::arguments(BandwidthSpeedTest::Direction::Download, account),
              (QStringList{"--xml-output", "--encode", "--pvt-key=key", "--port=4437", "--password-file=pw",
                           "--trf-downrate", "ann@x.com@127.0.0.1::home/"}));
}

} // namespace
