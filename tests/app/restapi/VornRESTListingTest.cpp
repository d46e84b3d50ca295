#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "app/restapi/VornRESTListingController.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class VornRESTListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        User *user = User::sharedUser();
        user->setUserName("Alice");
        user->setPassword("p&w d");
        user->setPrivateKey("k=1");
    }
    TestBundle bundle{MainBundle::Application::Windowed};
};

} // namespace

TEST_F(VornRESTListing, FormsOfTheThreeRequests)
{
    VornRESTListingController op;
    op.setPathRoot("Docs/a b");
    EXPECT_EQ(op.requestPath(), "/sc/vorn/browseFolder");
    EXPECT_EQ(op.requestForm(), "uid=alice&pwd=p%26w%20d&p=/Docs%2Fa%20b");
    op.setIsDedup(true);
    op.setDeviceId("D 1");
    EXPECT_EQ(op.requestForm(), "uid=alice&pwd=p%26w%20d&pvtkey=k%3D1&device_id=D%201&p=/Docs%2Fa%20b");
    op.setIsSnapshot(true);
    op.setSnapshotEndDate("1700000000");
    EXPECT_EQ(op.requestPath(), "/sc/vorn/snapshot");
    EXPECT_EQ(op.requestForm(),
              "uid=alice&pwd=p%26w%20d&pvtkey=k%3D1&start_date=0&end_date=1700000000&device_id=D%201&p=/Docs%2Fa%20b");
}

TEST_F(VornRESTListing, ItemsOfTheReply)
{
    // East of Pacific time a late evening there is the next morning here.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QVariantMap folder{{"resname", "sub"}, {"ver", "0"}, {"size", "0"}, {"restype", "0"},
                             {"lmd", "2024/01/15 23:30:00"}, {"thumb", "0"}};
    EXPECT_EQ(VornRESTListingController::itemForAttributes("Docs", folder),
              QVariantMap({{"FileName", "Docs/sub"}, {"VersionInfo", "0"}, {"FileSize", "0"}, {"FileType", "D"},
                           {"FileModificationDate", "2024/01/16 08:30:00"}, {"ThumbnailStatus", "0"}}));
    const QVariantMap file{{"resname", "a"}, {"ver", "2"}, {"size", "5"}};
    EXPECT_EQ(VornRESTListingController::itemForAttributes("Docs", file).value("FileType"), "F");
    EXPECT_EQ(VornRESTListingController::itemForAttributes("Docs", {{"resname", "a"}, {"size", "5"}}),
              QVariantMap({{"FileName", "Docs/a"}}));
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
}
