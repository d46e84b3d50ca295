#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestFiles.h"

#include "engine/driver/DriverEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace {

// A child stands in for the engine: it writes one output line and, from its environment, one
// error line into the files the runner reads, then ends with status 3.
TEST(DriverEngine, OutputErrorsAndTheEndReachTheDriver)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    DriverTestWorld world;
    const QString out = world.root() + "/OutData_2.txt";
    const QString err = world.root() + "/ErrorData_2.txt";

    QStringList lines, errors;
    QList<int> statuses, finished;
    DriverEngine::Parts parts;
    parts.number = 2;
    parts.profile = world.profile();
    parts.output = [&](const QString &text, int engine) { lines << QString::number(engine) + ":" + text; };
    parts.error = [&](const QString &text, int engine, int status) {
        errors << QString::number(engine) + ":" + text;
        statuses << status;
    };
    parts.finished = [&](int engine) { finished << engine; };
    parts.timings.readInterval = std::chrono::milliseconds(50);
    parts.timings.settlePause = std::chrono::milliseconds(10);
    parts.timings.completionPause = std::chrono::milliseconds(10);
    DriverEngine engine(parts);

    DriverVornLauncher::Start start;
    start.engine = 2;
    start.arguments = {"/bin/sh", "-c",
                       "printf 'line one\\n' > \"$1\"; printf 'failed: %s\\n' \"$VORN_PASSWORD\" > \"$2\"; exit 3",
                       "sh", out, err};
    start.environment = {{"PATH", "/usr/bin:/bin"}, {"VORN_PASSWORD", "pw-from-env"}};
    start.outputData = out;
    start.errorData = err;
    ASSERT_TRUE(engine.start(start));
    EXPECT_FALSE(engine.start(start)) << "a second start while a run goes";

    QDeadlineTimer deadline(30000);
    while (finished.isEmpty() && !deadline.hasExpired())
        zptest::serveEvents();
    ASSERT_EQ(finished, QList<int>{2});
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(lines, QStringList{"2:line one\n"});
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.join("").contains("failed: pw-from-env"));
    EXPECT_EQ(engine.runner().terminationStatus(), 3);

    DriverEngine noProfile({});
    EXPECT_FALSE(noProfile.start(start)) << "never run without a profile's user";
}

} // namespace
