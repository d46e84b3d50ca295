// The stand-in engine's rsync front: runs of an rsync-type account against Debian's rsync daemon on
// loopback, with the arguments the engine's tables give them.
#include "tests/standins/ControlFileReads.h"
#include "standins/qvornutil/QvornRsyncFront.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QMap<QString, QString> typesByName(const QStringList &lines)
{
    QMap<QString, QString> types;
    for (const QString &line : lines) {
        const auto a = StandinHarness::reportAttributes(line);
        types.insert(a.value(QStringLiteral("fname")), a.value(QStringLiteral("trf_type")));
    }
    return types;
}

struct RsyncFront : ::testing::Test {
    StandinHarness h;
    RsyncDaemon daemon;
    quint16 port = 0;
    QString src = h.path(QStringLiteral("src"));
    QString module = h.path(QStringLiteral("module"));
    const QStringList names{QStringLiteral("docs/plain.txt"), QStringLiteral("docs/with space.txt"),
                            QStringLiteral("docs/\"quoted\" 'name'.txt"),
                            QStringLiteral("docs/100% | sure.txt"),
                            QStringLiteral("docs/\u00e9t\u00e9/\u00fcber \u65e5\u672c.txt")};
    int runs = 0;

    void SetUp() override
    {
        if (QvornRsyncFront::rsyncProgram().isEmpty())
            GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
        QDir().mkpath(module);
        for (int i = 0; i < names.size(); ++i)
            TestFiles::write(src + QLatin1Char('/') + names.at(i), QByteArray(100 * (i + 1), char('a' + i)));
        ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.root(), module, RsyncDaemon::Options::writable()))
            << daemon.errorText().toStdString();
        port = daemon.port();
    }

    void TearDown() override { daemon.stop(); }

    // The engine as the pool starts it for an rsync-type account: RSYNC_PASSWORD is all it gets.
    std::unique_ptr<QProcess> start(const QStringList &arguments,
                                    const QString &password = QStringLiteral("pw"))
    {
        ++runs;
        auto engine = std::make_unique<QProcess>();
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("RSYNC_PASSWORD"), password);
        engine->setProcessEnvironment(environment);
        engine->start(StandinHarness::binary(QStringLiteral("qvornutil-dedup")),
                      QStringList{QStringLiteral("--o=") + out(), QStringLiteral("--e=") + err()} +
                          arguments);
        EXPECT_TRUE(engine->waitForStarted());
        return engine;
    }
    QString out() const { return h.path(QStringLiteral("OutData_%1.txt").arg(runs)); }
    QString err() const { return h.path(QStringLiteral("ErrorData_%1.txt").arg(runs)); }

    StandinHarness::EngineRun run(const QStringList &arguments,
                                  const QString &password = QStringLiteral("pw"))
    {
        auto engine = start(arguments, password);
        StandinHarness::EngineRun result;
        EXPECT_TRUE(engine->waitForFinished(60000));
        result.exitCode = engine->exitCode();
        result.outLines = StandinHarness::readLines(out());
        result.errLines = StandinHarness::readLines(err());
        return result;
    }

    // The backup table of an rsync-type account, as the pool orders it.
    QStringList backupArguments(const QString &list, const QString &host = QStringLiteral("127.0.0.1"),
                                const QStringList &extra = {}) const
    {
        return QStringList{QStringLiteral("--files-from=") + list,
                           QStringLiteral("--progress"),
                           QStringLiteral("-v"),
                           QStringLiteral("-t"),
                           QStringLiteral("--compress"),
                           QStringLiteral("--inplace"),
                           QStringLiteral("--bwlimit=0"),
                           QStringLiteral("--xml-output"),
                           QStringLiteral("--timeout=900"),
                           QStringLiteral("--device-id=D1"),
                           QStringLiteral("--nick-name=Mac"),
                           QStringLiteral("--seekid"),
                           QStringLiteral("/"),
                           QStringLiteral("--relative")} +
               extra +
               QStringList{QStringLiteral("--port=%1").arg(port),
                           QStringLiteral("carol@%1::zephane/Mac").arg(host)};
    }

    // The restore table's, with the pool's source.
    QStringList restoreArguments(const QString &list, const QString &into,
                                 const QStringList &extra = {}) const
    {
        return QStringList{QStringLiteral("--files-from=") + list,
                           QStringLiteral("--progress"),
                           QStringLiteral("-v"),
                           QStringLiteral("-t"),
                           QStringLiteral("--compress"),
                           QStringLiteral("--block-size=30720"),
                           QStringLiteral("--bwlimit=0"),
                           QStringLiteral("--xml-output"),
                           QStringLiteral("--device-id=D1"),
                           QStringLiteral("--type")} +
               extra +
               QStringList{QStringLiteral("--port=%1").arg(port),
                           QStringLiteral("carol@localhost::zephane/Mac"), into};
    }

    QStringList absolute() const
    {
        QStringList paths;
        for (const QString &name : names)
            paths << src + QLatin1Char('/') + name;
        return paths;
    }
};

} // namespace

TEST_F(RsyncFront, BacksUpAndRestoresAwkwardNamesThroughTheDaemon)
{
    const auto first = run(backupArguments(h.writeList(QStringLiteral("list"), absolute())));
    EXPECT_EQ(first.exitCode, 0) << first.errLines.join('\n').toStdString();
    QMap<QString, QString> expected;
    for (const QString &path : absolute()) {
        expected.insert(path.mid(1), QStringLiteral("FULL"));
        EXPECT_EQ(TestFiles::readOrMissing(module + QStringLiteral("/Mac") + path),
                  TestFiles::readOrMissing(path))
            << path.toStdString();
    }
    EXPECT_EQ(typesByName(first.outLines), expected);
    const auto line = StandinHarness::reportAttributes(first.outLines.first());
    EXPECT_EQ(line.value(QStringLiteral("per")), QStringLiteral("100"));
    EXPECT_EQ(line.value(QStringLiteral("mpc")), QStringLiteral("Mac"));

    const auto again = run(backupArguments(h.writeList(QStringLiteral("list2"), absolute())));
    EXPECT_EQ(again.exitCode, 0);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        it.value() = QStringLiteral("FILE IN SYNC");
    EXPECT_EQ(typesByName(again.outLines), expected);

    // The restore names the files below the module's computer folder; one is not there.
    QStringList below;
    for (const QString &path : absolute())
        below << path.mid(1);
    const QString into = h.path(QStringLiteral("restored/carol/"));
    const auto restore = run(restoreArguments(
        h.writeList(QStringLiteral("restore"), QStringList(below) << QStringLiteral("gone/missing.txt")),
        into));
    EXPECT_EQ(restore.exitCode, 23);
    for (const QString &name : below)
        EXPECT_EQ(TestFiles::readOrMissing(into + name), TestFiles::readOrMissing(QLatin1Char('/') + name))
            << name.toStdString();
    QMap<QString, QString> restored;
    for (const QString &name : below)
        restored.insert(name, QStringLiteral("FULL"));
    EXPECT_EQ(typesByName(restore.outLines), restored);
    ASSERT_EQ(restore.errLines.size(), 2) << restore.errLines.join('\n').toStdString();
    EXPECT_TRUE(restore.errLines.first().startsWith(QStringLiteral("IOERROR [")));
    EXPECT_TRUE(restore.errLines.first().contains(QStringLiteral("gone/missing.txt")));
    EXPECT_TRUE(restore.errLines.first().contains(QStringLiteral("No such file or directory")));
    EXPECT_EQ(restore.errLines.last(),
              QStringLiteral("qvorn error: some files could not be transferred (code 23)"));
}

TEST_F(RsyncFront, ReportsRefusalsInTheEngineForms)
{
    const QString list = h.writeList(QStringLiteral("list"), absolute());
    struct Case {
        const char *what;
        QStringList arguments;
        QString password;
        int exit;
        const char *error;
    };
    const Case cases[] = {
        {"wrong password", backupArguments(list), QStringLiteral("wrong"), 5, "auth failed"},
        {"host off this machine", backupArguments(list, QStringLiteral("storage.example")),
         QStringLiteral("pw"), 10, "qvorn: getaddrinfo: storage.example"},
    };
    for (const Case &c : cases) {
        const auto result = run(c.arguments, c.password);
        EXPECT_EQ(result.exitCode, c.exit) << c.what;
        EXPECT_TRUE(result.errLines.join('\n').contains(QLatin1String(c.error)))
            << c.what << ": " << result.errLines.join('\n').toStdString();
        EXPECT_TRUE(result.outLines.isEmpty()) << c.what;
    }
    EXPECT_TRUE(QDir(module).isEmpty());
}

TEST_F(RsyncFront, TheCancelFileStopsRsync)
{
    // A large file at a slow limit keeps rsync busy until the cancel.
    QByteArray noise(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    TestFiles::write(src + QStringLiteral("/big.bin"), noise);
    const QString cancel = h.path(QStringLiteral("intCancel"));
    TestFiles::write(cancel, "1");
    QStringList arguments =
        backupArguments(h.writeList(QStringLiteral("list"), {src + QStringLiteral("/big.bin")}),
                        QStringLiteral("127.0.0.1"), {QStringLiteral("--chk-cancel=") + cancel});
    arguments.replaceInStrings(QStringLiteral("--bwlimit=0"), QStringLiteral("--bwlimit=64"));
    auto engine = start(arguments);
    // The run reads the cancel file again while rsync sends: it is under way.
    ControlFileReads watched(cancel);
    ASSERT_TRUE(watched.touchAndWaitForRead());
    ASSERT_FALSE(engine->waitForFinished(0));
    QElapsedTimer timer;
    timer.start();
    TestFiles::write(cancel, "3");
    ASSERT_TRUE(engine->waitForFinished(10000));
    EXPECT_EQ(engine->exitCode(), 20);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(StandinHarness::readLines(out()).isEmpty());
}

TEST(QvornRsyncFrontEscapes, UndoesRsyncsOctalEscapes)
{
    EXPECT_EQ(QvornRsyncFront::decodeEscapes("\\#303\\#251t\\#303\\#251 a\\b \\#011end"),
              QStringLiteral("\u00e9t\u00e9 a\\b \tend"));
    EXPECT_EQ(QvornRsyncFront::decodeEscapes("trailing \\#30"), QStringLiteral("trailing \\#30"));
}
