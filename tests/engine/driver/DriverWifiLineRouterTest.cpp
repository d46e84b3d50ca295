#include "engine/driver/DriverState.h"
#include "engine/driver/DriverWifiLineRouter.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString line(const QString &fname, const QString &per, const QString &type = "INCREMENTAL",
             const QString &extra = QString())
{
    return QStringLiteral("<item trf_type=\"%1\" fname=\"%2\" per=\"%3\" enc_name=\"e1\" folder_id=\"77\" mpc=\"m\" "
                          "file_ver=\"3\" size=\"10\" %4/>")
        .arg(type, fname, per, extra);
}

class DriverWifiLineRouterTest : public ::testing::Test {
protected:
    DriverState state;
    QStringList webDav, archived;
    QList<QVariantMap> listed;

    DriverWifiLineRouter make()
    {
        state.tempDestinationPath = "/stage/Dest";
        return DriverWifiLineRouter(state, {[this](const QString &p, const QString &) { webDav << p; },
                                            [this](const QVariantMap &d) { listed << d; },
                                            [this](const QString &p, const QString &) { archived << p; }});
    }
};

TEST_F(DriverWifiLineRouterTest, FinishedFilesGoToTheZipBatchWithTheirListingRecord)
{
    auto router = make();
    router.route(line("/home/a/x.txt", "100", "FULL", "chk=\"abc\""));
    ASSERT_EQ(archived, QStringList{"/stage/Dest/77/e1"});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].value("LDBFilePath"), "/home/a/x.txt");
    EXPECT_EQ(listed[0].value("tansferMode"), "[Full Backup]");
    EXPECT_EQ(listed[0].value("/home/a/x.txt"), "3");
    EXPECT_EQ(listed[0].value("checkSum"), "abc");
    EXPECT_EQ(listed[0].value("encFilename"), "e1");
    EXPECT_TRUE(webDav.isEmpty());
}

TEST_F(DriverWifiLineRouterTest, TheMakersDeviceTakesFilesOverWebDavAndUnfinishedLinesAreDropped)
{
    auto router = make();
    router.route(line("/home/a/x.txt", "50"));
    router.route(line("(null)", "100"));
    router.route("too short");
    EXPECT_TRUE(archived.isEmpty());
    EXPECT_TRUE(listed.isEmpty());

    state.isQuarvelWifiDevice = true;
    router.route(line("/home/a/y.txt", "100"));
    EXPECT_EQ(webDav, QStringList{"/stage/Dest/77/e1"});
    EXPECT_TRUE(listed.isEmpty()) << "the WebDAV road records its files when the device took them";
}

// The engine's names make the staged path: one spelling of it, and never a place outside the
// staging folder.
TEST_F(DriverWifiLineRouterTest, StagedPathsStayInsideTheStagingFolder)
{
    auto router = make();
    const auto named = [](const QString &folder, const QString &encoded) {
        return QStringLiteral("<item trf_type=\"FULL\" fname=\"/a/x\" per=\"100\" enc_name=\"%1\" "
                              "folder_id=\"%2\" size=\"10\" padding=\"........\"/>")
            .arg(encoded, folder);
    };
    router.route(named("", "/home/a/x.txt"));
    router.route(named("..", "etc/passwd"));
    router.route(named("77", "../../../outside"));
    router.route(named("", ""));
    EXPECT_EQ(archived, QStringList{"/stage/Dest/home/a/x.txt"});
}

} // namespace
