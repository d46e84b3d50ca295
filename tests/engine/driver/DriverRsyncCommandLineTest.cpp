#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverRsyncCommandLine.h"
#include "engine/driver/DriverVornCommandLine.h"

#include <gtest/gtest.h>

namespace {

DriverRsyncLaunch launch(int engine, bool restore, bool tunnel)
{
    DriverRsyncLaunch l;
    l.engine = engine;
    l.restore = restore;
    l.tunnel = tunnel;
    l.executable = "/opt/engine";
    l.errorFile = "/run/Engine1Error";
    l.listFile = "/run/SourceA";
    l.cancelFile = "/home/pat/cancel";
    l.tunnelPort = "43720";
    l.plainPort = "65368";
    l.user = "Pat.Smith";
    l.server = "127.0.0.1";
    l.restoreFolder = "/Users/pat";
    l.restoreDestination = "/home/pat/Zephane Downloads";
    return l;
}

TEST(DriverRsyncCommandLine, BackupVectorsByEngineTunnelAndComputerFolder)
{
    const QStringList head{"/opt/engine", "--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765",
                           "--timeout=900"};
    const QStringList middle{"--errlog-from=/run/Engine1Error", "--progress", "--block-size=30720",
                             "--files-from=/run/SourceA", "/"};
    struct Case {
        int engine;
        bool tunnel;
        bool multiple;
        QString destination;
        QString port;
        QString target;
        bool restart = false;
        bool dedup = false;
    };
    const QList<Case> cases{
        {1, false, false, "", "--port=65368", "pat.smith@127.0.0.1::zephane"},
        {2, false, false, "", "--port=65368", "Pat.Smith@127.0.0.1::zephane"},
        {1, true, false, "", "--port=43720", "Pat.Smith@localhost::zephane"},
        {1, false, true, "MYMAC_MAC", "--port=65368", "pat.smith@127.0.0.1::zephane/MYMAC_MAC"},
        {1, false, true, "", "--port=65368", "pat.smith@127.0.0.1::zephane"},
        {2, false, false, "MYMAC_MAC", "--port=65368", "Pat.Smith@127.0.0.1::zephane"},
        // Restarts: a trailing "/" and the name lower-cased by either engine without the tunnel.
        {2, false, false, "", "--port=65368", "pat.smith@127.0.0.1::zephane/", true},
        {2, true, false, "", "--port=43720", "Pat.Smith@localhost::zephane/", true},
        {1, false, true, "MYMAC_MAC", "--port=65368", "pat.smith@127.0.0.1::zephane/MYMAC_MAC/", true},
        {1, false, true, "MYMAC_MAC", "--port=65368", "pat.smith@127.0.0.1::zephane/", true, true},
        {1, true, true, "MYMAC_MAC", "--port=43720", "Pat.Smith@localhost::zephane/MYMAC_MAC/", true, true},
    };
    for (const Case &c : cases) {
        DriverRsyncLaunch l = launch(c.engine, false, c.tunnel);
        l.multipleComputers = c.multiple;
        l.destinationPath = c.destination;
        l.restart = c.restart;
        l.dedup = c.dedup;
        EXPECT_EQ(DriverRsyncCommandLine::arguments(l), head + QStringList{c.port} + middle + QStringList{c.target})
            << c.target.toStdString();
    }
}

TEST(DriverRsyncCommandLine, RestoreVectorsAndTheEnvironment)
{
    const QStringList head{"/opt/engine", "--compress", "-v", "-t", "--timeout=900"};
    const QStringList middle{"--errlog-from=/run/Engine1Error", "--progress", "--block-size=30720",
                             "--files-from=/run/SourceA", "--chk-cancel=/home/pat/cancel"};
    const QString destination = "/home/pat/Zephane Downloads";
    const auto expected = [&](const QString &port, const QString &source) {
        return head + QStringList{port} + middle + QStringList{source, destination};
    };
    EXPECT_EQ(DriverRsyncCommandLine::arguments(launch(1, true, true)),
              expected("--port=43720", "pat.smith@127.0.0.1::zephane//Users/pat"));
    EXPECT_EQ(DriverRsyncCommandLine::arguments(launch(2, true, true)),
              expected("--port=43720", "Pat.Smith@127.0.0.1::zephane/Users/pat/"));
    EXPECT_EQ(DriverRsyncCommandLine::arguments(launch(1, true, false)),
              expected("--port=65368", "Pat.Smith@127.0.0.1::zephane/Users/pat/"));
    // A restart of engine one through the tunnel uses engine two's source form.
    DriverRsyncLaunch restart = launch(1, true, true);
    restart.restart = true;
    EXPECT_EQ(DriverRsyncCommandLine::arguments(restart),
              expected("--port=43720", "Pat.Smith@127.0.0.1::zephane/Users/pat/"));

    const auto environment = DriverVornCommandLine::environment(false, "secret");
    EXPECT_EQ(environment.value("RSYNC_PASSWORD"), "secret");
    EXPECT_FALSE(environment.contains("VORN_PASSWORD"));
    for (const bool restore : {false, true})
        EXPECT_FALSE(DriverRsyncCommandLine::arguments(launch(1, restore, false)).join(" ").contains("secret"));
}

TEST(DriverRsyncCommandLine, ElapsedTime)
{
    EXPECT_EQ(DriverRsyncCommandLine::elapsedTime(3725.9), "01:02:05");
    EXPECT_EQ(DriverRsyncCommandLine::elapsedTime(-5), "00:00:00");
}

} // namespace
