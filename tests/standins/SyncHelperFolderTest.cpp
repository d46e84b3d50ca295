// The sync helper stand-in's socket folder: only a private folder of its own user, as the
// product's own runtime folder. One someone else made first, a link, or one open to others would
// let them take its socket or receive the user's messages in the monitor's name.
#include "tests/standins/StandinHarness.h"
#include "standins/synchelper/SyncHelperWire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(SyncHelperFolder, AFolderThatIsNotTheUsersOwnAndPrivateIsRefusedBothWays)
{
    StandinHarness::ensureApplication();
    const QString program = StandinHarness::binary(QStringLiteral("synchelper"));
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "build the synchelper target first";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *what;
        std::function<bool(const QString &)> make;
        bool needsRoot;
    };
    const Case cases[] = {
        {"open to others", [](const QString &f) { return QDir().mkdir(f) && ::chmod(QFile::encodeName(f), 0777) == 0; },
         false},
        {"a link to a private folder",
         [&](const QString &f) {
             const QString target = f + QStringLiteral("-target");
             return QDir().mkdir(target) && ::chmod(QFile::encodeName(target), 0700) == 0 &&
                    QFile::link(target, f);
         },
         false},
        {"another user's", [](const QString &f) {
             return QDir().mkdir(f) && ::chmod(QFile::encodeName(f), 0700) == 0 &&
                    ::chown(QFile::encodeName(f), 65534, 65534) == 0;
         },
         true},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped (%s): making another user's folder needs root\n", c.what);
            continue;
        }
        const SyncHelperWire::Names names{dir.filePath(QStringLiteral("ports%1").arg(++number)), QStringLiteral("M1"),
                                          QStringLiteral("tester")};
        ASSERT_TRUE(c.make(names.folder));
        // Its monitor port there already, as the one who made the folder would set it up.
        QLocalServer monitor;
        ASSERT_TRUE(monitor.listen(names.path(names.monitor())));

        QProcess serve;
        serve.start(program, {QStringLiteral("serve"), QStringLiteral("--user"), names.user, QStringLiteral("--machine-id"),
                              names.machineId, QStringLiteral("--journal"), dir.filePath(QStringLiteral("journal.txt")),
                              QStringLiteral("--folder"), names.folder});
        ASSERT_TRUE(serve.waitForFinished(10000));
        EXPECT_EQ(serve.exitCode(), 1);
        EXPECT_TRUE(serve.readAllStandardError().contains("the socket folder is refused"));
        EXPECT_FALSE(QFileInfo::exists(names.path(names.helper())));

        QProcess send;
        send.start(program, {QStringLiteral("send"), QStringLiteral("--user"), names.user, QStringLiteral("--machine-id"),
                             names.machineId, QStringLiteral("--code"), QStringLiteral("500"), QStringLiteral("--payload"),
                             QStringLiteral("status of the user"), QStringLiteral("--folder"), names.folder});
        ASSERT_TRUE(send.waitForFinished(10000));
        EXPECT_EQ(send.exitCode(), 1);
        // The send has ended: a connection it had made would be pending by now.
        QCoreApplication::processEvents();
        EXPECT_FALSE(monitor.hasPendingConnections());
    }
}
