#include "common/vorn/VideoCGICallController.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(VideoCollectorTest, OnlyVideoExtensionsInAnyCaseAreCollected)
{
    VideoCGICallController collector;
    const struct {
        const char *path;
        bool video;
    } cases[] = {
        {"/m/trip.MOV", true},  {"/m/call.3GPP", true}, {"/m/a.mp4", true}, {"/m/film.mkv", false},
        {"/m/noextension", false}, {"/m/ends.", false},  {"/m/x.mov.txt", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(collector.isSupportedVideoFile(QString::fromLatin1(c.path)), c.video);
        collector.addFiles(QString::fromLatin1(c.path));
    }
    EXPECT_EQ(collector.fileList(),
              (QStringList{QStringLiteral("/m/trip.MOV"), QStringLiteral("/m/call.3GPP"), QStringLiteral("/m/a.mp4")}));

    // The send step changes nothing.
    const QVariantMap details{{QStringLiteral("username"), QStringLiteral("alice")}};
    collector.setUserDetails(details);
    collector.makeVideoCGICall();
    EXPECT_EQ(collector.userDetails(), details);
    EXPECT_EQ(collector.fileList().size(), 3);
}

TEST(VideoCollectorTest, FilesMayBeAddedFromManyThreads)
{
    VideoCGICallController collector;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&collector, t] {
            for (int i = 0; i < 250; ++i)
                collector.addFiles(QStringLiteral("/v/%1-%2.avi").arg(t).arg(i));
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(collector.fileList().size(), 1000);
}
