// The rsync-kind account's argument lists of the older path: the vectors of first runs, restarts
// and size runs, direct or through the tunnel, the bandwidth limit, a backup and its restore
// through the stand-in engine and Debian's rsync daemon, and a size run naming what a list would
// send without sending it.
#include "tests/support/QtPrinters.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "standins/qvornutil/QvornRsyncFront.h"
#include "engine/legacy/LegacyRsyncCommandLine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

LegacyRsyncRun baseRun(bool restore, bool ssl, const QString &throttle = {})
{
    LegacyRsyncRun r;
    r.restore = restore;
    r.ssl = ssl;
    r.executable = "/bin/engine";
    r.user = "Carol";
    r.serverIP = "10.1.2.3";
    r.listFile = "/op/SourceA";
    r.errorFile = "/op/ErrorA";
    r.cancelFile = "/op/intCancel";
    r.throttleFile = throttle;
    r.destinationPath = "/MyMac";
    r.parentFolder = "/MyMac/Users/c/Docs";
    r.restoreFolder = "/tmp/into";
    return r;
}

const QStringList kTail{"--e=/op/ErrorA", "--progress", "--block-size=30720", "--files-from=/op/SourceA",
                        "--chk-cancel=/op/intCancel"};

// The stand-in engine against Debian's rsync daemon, its module writable.
class LegacyRsyncThroughTheDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QvornRsyncFront::rsyncProgram().isEmpty())
            GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
        QDir().mkpath(module);
        ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.root(), module, RsyncDaemon::Options::writable()))
            << daemon.errorText().toStdString();
    }

    // A direct backup of engine `letter` ("A" or "B") to "/MyMac" of the module; its list, error,
    // cancel and bandwidth files in `folder`.
    LegacyRsyncRun directRun(const QString &folder, const QString &letter) const
    {
        LegacyRsyncRun run;
        run.executable = StandinHarness::binary("qvornutil");
        run.user = "carol";
        run.serverIP = "127.0.0.1";
        run.directPort = daemon.port();
        run.listFile = folder + "/Source" + letter;
        run.errorFile = folder + "/Error" + letter;
        run.cancelFile = folder + "/intCancel";
        TestFiles::write(run.cancelFile, "1");
        run.throttleFile = folder + "/ZPThrottle";
        TestFiles::write(run.throttleFile, "100");
        run.destinationPath = "/MyMac";
        return run;
    }

    // The engine's exit code for a run with the daemon password in its environment.
    static int runEngine(const QStringList &arguments, const QString &password = "pw")
    {
        QProcess engine;
        engine.setProcessEnvironment(LegacyRsyncCommandLine::environment(password));
        engine.start(arguments.first(), arguments.mid(1));
        EXPECT_TRUE(engine.waitForFinished(60000));
        return engine.exitCode();
    }

    StandinHarness h;
    TestBundle bundle;
    const QString module = h.path("module");
    RsyncDaemon daemon;
};

} // namespace

TEST(LegacyRsyncCommandLine, VectorsForEachKindOfRun)
{
    QTemporaryDir dir;
    const QString throttle = dir.path() + "/ZPThrottle";
    TestFiles::write(throttle, "100");
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"backup, direct", LegacyRsyncCommandLine::firstRun(baseRun(false, false, throttle)),
         QStringList{"/bin/engine", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--relative",
                     "--timeout=900", "--port=65368"} +
             kTail + QStringList{"/", "Carol@10.1.2.3::zephane/MyMac"}},
        {"backup, tunnel", LegacyRsyncCommandLine::firstRun(baseRun(false, true, throttle)),
         QStringList{"/bin/engine", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--relative",
                     "--timeout=900", "--port=43720"} +
             kTail + QStringList{"/", "Carol@localhost::zephane/MyMac"}},
        {"backup restart, direct", LegacyRsyncCommandLine::nextBatch(baseRun(false, false, throttle)),
         QStringList{"/bin/engine", "--compress", "-v", "-t", "--inplace", "--relative", "--bwlimit=32765",
                     "--timeout=900", "--port=65368"} +
             kTail + QStringList{"/", "Carol@10.1.2.3::zephane///MyMac"}},
        {"backup restart, tunnel", LegacyRsyncCommandLine::nextBatch(baseRun(false, true, throttle)),
         QStringList{"/bin/engine", "--compress", "-v", "-t", "--inplace", "--relative", "--bwlimit=32765",
                     "--timeout=900", "--port=43720"} +
             kTail + QStringList{"/", "Carol@localhost::zephane///MyMac/"}},
        {"restore, direct", LegacyRsyncCommandLine::firstRun(baseRun(true, false)),
         QStringList{"/bin/engine", "--compress", "-v", "-t", "--timeout=900", "--port=65368"} + kTail +
             QStringList{"Carol@10.1.2.3::zephane/MyMac/Users/c/Docs/", "/tmp/into"}},
        {"restore restart, direct", LegacyRsyncCommandLine::nextBatch(baseRun(true, false)),
         QStringList{"/bin/engine", "--compress", "-v", "-t", "--timeout=900", "--port=65368"} + kTail +
             QStringList{"Carol@10.1.2.3::zephane/MyMac/Users/c/Docs", "/tmp/into"}},
        {"restore restart, tunnel", LegacyRsyncCommandLine::nextBatch(baseRun(true, true)),
         QStringList{"/bin/engine", "--compress", "-v", "-t", "--timeout=900", "--port=43720"} + kTail +
             QStringList{"Carol@localhost::zephane/MyMac/Users/c/Docs/", "/tmp/into"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.arguments, c.expected) << c.name;

    // The size run: an argument vector (no shell line), "-j" for engine one and "-J" for engine two.
    const QStringList sizeHead{"/bin/engine", "-v", "-t"};
    const QStringList sizeOptions{"--compress", "--inplace"};
    const QStringList sizeTail{"--timeout=90", "--block-size=30720", "--progress", "--relative",
                               "--files-from=/op/SourceA", "/"};
    EXPECT_EQ(LegacyRsyncCommandLine::sizeRun(baseRun(false, false, throttle), 1),
              sizeHead + QStringList{"-j"} + sizeOptions + QStringList{"--port=65368"} + sizeTail +
                  QStringList{"Carol@10.1.2.3::zephane//MyMac"});
    EXPECT_EQ(LegacyRsyncCommandLine::sizeRun(baseRun(false, true, throttle), 2),
              sizeHead + QStringList{"-J"} + sizeOptions + QStringList{"--port=43720"} + sizeTail +
                  QStringList{"Carol@localhost::zephane//MyMac"});

    // An empty destination is the account's top folder.
    LegacyRsyncRun top = baseRun(false, false, throttle);
    top.destinationPath.clear();
    EXPECT_EQ(LegacyRsyncCommandLine::firstRun(top).last(), "Carol@10.1.2.3::zephane/");
}

TEST(LegacyRsyncCommandLine, BandwidthLimitAndPasswordOnlyInTheChildsEnvironment)
{
    QTemporaryDir dir;
    const QString throttle = dir.path() + "/ZPThrottle";
    const std::vector<std::pair<const char *, const char *>> values{
        {"100", "--bwlimit=32765"}, {"-1", "--bwlimit=-327"}, {"50", "--bwlimit=16383"}, {"1", "--bwlimit=328"}};
    for (const auto &[value, expected] : values) {
        TestFiles::write(throttle, value);
        EXPECT_EQ(LegacyRsyncCommandLine::firstRun(baseRun(false, false, throttle)).at(5), expected) << value;
    }
    const QProcessEnvironment env = LegacyRsyncCommandLine::environment("s3cret", QProcessEnvironment());
    EXPECT_EQ(env.value("RSYNC_PASSWORD"), "s3cret");
    EXPECT_EQ(env.value("SHELL"), "/bin/sh");
    EXPECT_FALSE(LegacyRsyncCommandLine::firstRun(baseRun(false, false, throttle)).join(' ').contains("s3cret"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("RSYNC_PASSWORD"));
}

TEST_F(LegacyRsyncThroughTheDaemon, ABackupAndItsRestore)
{
    const QString src = h.path("src");
    const QStringList names{"a.txt", "deep/b c.bin", "deep/er/\u00e9.txt"};
    QStringList absolute;
    for (int i = 0; i < names.size(); ++i) {
        TestFiles::write(src + "/" + names[i], QByteArray(300 * (i + 1), char('k' + i)));
        absolute << src + "/" + names[i];
    }
    LegacyRsyncRun backup = directRun(h.root(), "A");
    TestFiles::write(backup.listFile, absolute.join('\n').toUtf8());
    // A wrong password moves nothing.
    EXPECT_NE(runEngine(LegacyRsyncCommandLine::firstRun(backup), "wrong"), 0);
    EXPECT_FALSE(QFile::exists(module + "/MyMac" + absolute[0]));
    ASSERT_EQ(runEngine(LegacyRsyncCommandLine::firstRun(backup), "pw"), 0) << TestFiles::read(backup.errorFile).constData();
    for (const QString &file : absolute)
        EXPECT_EQ(TestFiles::readOrMissing(module + "/MyMac" + file), TestFiles::read(file)) << file.toStdString();

    if (const QString why = RsyncDaemon::chrootUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "the restore " << why.toStdString();
    LegacyRsyncRun restore = backup;
    restore.restore = true;
    restore.parentFolder = "/MyMac" + src;
    restore.restoreFolder = h.path("restored");
    QDir().mkpath(restore.restoreFolder);
    TestFiles::write(restore.listFile, names.join('\n').toUtf8());
    ASSERT_EQ(runEngine(LegacyRsyncCommandLine::firstRun(restore), "pw"), 0) << TestFiles::read(restore.errorFile).constData();
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(TestFiles::readOrMissing(restore.restoreFolder + "/" + names[i]), TestFiles::read(absolute[i]))
            << names[i].toStdString();
}

TEST_F(LegacyRsyncThroughTheDaemon, ASizeRunNamesWhatWouldGoWholeAndInPartAndSendsNothing)
{
    const QString src = h.path("src");
    const QString same = src + "/same.txt";
    const QString grown = src + "/grown.bin";
    const QString fresh = src + "/new dir/fresh.txt";
    TestFiles::write(same, "unchanged");
    TestFiles::write(grown, QByteArray(1000, 'g'));

    const LegacyRsyncRun run = directRun(h.path("op"), "B");
    TestFiles::write(run.listFile, (same + "\n" + grown).toUtf8());
    ASSERT_EQ(runEngine(LegacyRsyncCommandLine::firstRun(run)), 0) << TestFiles::read(run.errorFile).constData();

    TestFiles::write(grown, QByteArray(3000, 'h'));
    TestFiles::write(fresh, QByteArray(500, 'f'));
    TestFiles::write(run.listFile, (same + "\n" + grown + "\n" + fresh).toUtf8());
    ASSERT_EQ(runEngine(LegacyRsyncCommandLine::sizeRun(run, 2)), 0) << TestFiles::read(run.errorFile).constData();
    const QString op = h.path("op");
    // Entries as the list names them below "/", separated by carriage returns.
    EXPECT_EQ(TestFiles::read(op + "/ApplicationFilePathInteractiveBackupListB.txt"), fresh.mid(1).toUtf8());
    EXPECT_EQ(TestFiles::read(op + "/ApplicationFilePathInteractiveBackupIncListB.txt"), grown.mid(1).toUtf8());
    EXPECT_EQ(TestFiles::read(op + "/ApplicationFilePathInteractiveBackupSizeB.txt"), "3500");
    EXPECT_FALSE(QFile::exists(op + "/ApplicationFilePathInteractiveBackupSizeA.txt")) << "engine two's files only";
    EXPECT_FALSE(QFile::exists(module + "/MyMac" + fresh)) << "a size run sends nothing";
    EXPECT_EQ(TestFiles::read(module + "/MyMac" + grown), QByteArray(1000, 'g'));

    // Two new files: both whole, one carriage return between them.
    const QString second = src + "/second.txt";
    TestFiles::write(second, "22");
    TestFiles::write(run.listFile, (fresh + "\n" + second).toUtf8());
    ASSERT_EQ(runEngine(LegacyRsyncCommandLine::sizeRun(run, 1)), 0);
    QStringList whole = QString::fromUtf8(TestFiles::read(op + "/ApplicationFilePathInteractiveBackupListA.txt"))
                            .split(QLatin1Char('\r'));
    whole.sort();
    EXPECT_EQ(whole, (QStringList{fresh.mid(1), second.mid(1)}));
    EXPECT_EQ(TestFiles::read(op + "/ApplicationFilePathInteractiveBackupIncListA.txt"), "");
    EXPECT_EQ(TestFiles::read(op + "/ApplicationFilePathInteractiveBackupSizeA.txt"), "502");
}
