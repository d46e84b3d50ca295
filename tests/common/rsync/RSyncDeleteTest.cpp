#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "common/rsync/RSyncDeleteController.h"

#include <gtest/gtest.h>

TEST(RSyncDelete, BatchesFormsAndReplies)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    QStringList set;
    for (int i = 0; i < 26; ++i)
        set.append(QStringLiteral("docs/f%1").arg(i));
    EXPECT_EQ(RSyncDeleteController::nextBatch(set).size(), 24);
    EXPECT_EQ(RSyncDeleteController::nextBatch(set.mid(0, 25)).size(), 25);
    EXPECT_EQ(RSyncDeleteController::nextBatch(set.mid(24)).size(), 2);

    EXPECT_EQ(RSyncDeleteController::paramenterForUser("alice", "pw", {"a+b&c", ".", "x;y", "d e"}, 8000),
              "user=alice&password=pw&path1=aplus_encode_macband_encode_macc&path2=d%20e");
    // Paths that would bring the escaped form to the limit stay for a later batch.
    const QString longPath(4000, QLatin1Char('a'));
    EXPECT_EQ(RSyncDeleteController::paramenterForUser("alice", "pw", {longPath, longPath}, 8000).count("&path"), 1);
    for (const char *refused : {"", ".", "..", "./", "././", "./.", "a;b"})
        EXPECT_FALSE(RSyncDeleteController::canDeleteFile(refused)) << refused;
    EXPECT_EQ(RSyncDeleteController::escapePath("a*b", true), "astar_encode_macb");

    QStringList pending{"docs", "docs/a.txt"};
    bool invalid = false;
    const QVariantList results = RSyncDeleteController::parseOutput(
        "unlink /alice/docs/a.txt\nrmdir /alice/docs\nInvalid path.\n", "alice", &pending, &invalid);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_TRUE(invalid);
    EXPECT_EQ(results, QVariantList({QVariantMap{{"FilePath", "/docs/a.txt"}, {"FileType", "File"}},
                                     QVariantMap{{"FilePath", "/docs"}, {"FileType", "Folder"}}}));

    User::sharedUser()->setWebServerIP("web1.example");
    EXPECT_EQ(RSyncDeleteController::hosts(), std::make_pair(QString("app1.example"), QString("web1.example")));
    User::sharedUser()->setWebServerIP("web.zephane.example");
    EXPECT_EQ(RSyncDeleteController::hosts(),
              std::make_pair(QString("app.zephane.example"), QString("webalt.zephane.example")));
}

#include "common/rsync/RSyncRequests.h"

TEST(RSyncRequests, SnapshotRepliesSizesAndListingForms)
{
    TestBundle bundle{MainBundle::Application::Windowed};
    EXPECT_TRUE(RSyncSnapshotsController::failureForReply("N").startsWith("Snapshots are not configured"));
    EXPECT_EQ(RSyncSnapshotsController::failureForReply("FAILED: No"),
              "Failed to enable/disable 'Snapshots'. Try again later.");
    EXPECT_TRUE(RSyncSnapshotsController::failureForReply("ok yes").isNull());

    EXPECT_EQ(RsyncFolderSizeController::answerForReply("4096\n /docs"), QVariantMap({{"fileSize", "4096"}}));
    EXPECT_TRUE(RsyncFolderSizeController::answerForReply("4096").isEmpty());
    EXPECT_TRUE(RsyncFolderSizeController::answerForReply("Invalid account.").isEmpty());

    User::sharedUser()->setLoggedUserName("alice");
    User::sharedUser()->setLoggedPassword("p&w=1");
    User::sharedUser()->setWebServerIP("web.zephane.example");
    RSyncListingController listing;
    listing.setPathRoot("a*b");
    EXPECT_EQ(listing.requestForm(), "user=alice&passwd=p%26w%3D1&path=/astar_encode_macb");
    EXPECT_EQ(listing.requestURL(), "https://app.zephane.example/cgi-bin/list_files_mac_new_long.cgi");
}
