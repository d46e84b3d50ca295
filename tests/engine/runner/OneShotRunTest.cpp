// The short runs of the transfer engine that a user's backup waits on (the dedup flows' index
// check): an engine that writes nothing is told to the caller after the pacing's quiet time, as
// the engine pool's runs are, while it is still running.
#include "tests/engine/runner/RunnerTestSupport.h"

#include "engine/runner/QuarvelEngineOneShotRun.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(OneShotRun, ASilentEngineIsToldToItsCallerWhileItRuns)
{
    RunnerBundle world;
    writeTextFile(world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath")),
                  "<plist version=\"1.0\"><dict><key>EngineQuietNotice</key><integer>300</integer></dict></plist>");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QuarvelEngineOneShotRun run(QString::fromLocal8Bit(getpwuid(getuid())->pw_name));
    std::atomic<int> notices{0};
    std::atomic<qint64> heardAt{-1};
    QElapsedTimer timer;
    run.setQuietNotice([&](std::chrono::seconds) {
        ++notices;
        heardAt = timer.elapsed();
    });
    timer.start();
    const QString failure = run.run({QStringLiteral("/bin/sleep"), QStringLiteral("3")}, dir.filePath(QStringLiteral("out")),
                                    dir.filePath(QStringLiteral("err")));
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_EQ(notices.load(), 1) << "once for the one silence";
    EXPECT_GE(heardAt.load(), 0);
    EXPECT_LT(heardAt.load(), 2500) << "heard while the engine still ran";
}
