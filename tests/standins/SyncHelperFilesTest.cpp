// The sync helper stand-in's files: pause and quota written into the sync details, the
// selective-sync file applied to the sync folder, and the request files left for the monitor.
#include "standins/synchelper/SyncHelperFiles.h"
#include "tests/support/EventWait.h"
#include "standins/synchelper/SyncHelperWire.h"

#include "common/platform/PropertyList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SyncHelperFiles, PauseQuotaAndSelectiveSyncFollowTheFiles)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Cloud-Drive");
    const QString outside = dir.filePath("outside");
    for (const char *path : {"A/a1", "B", "B2", "C"})
        ASSERT_TRUE(QDir().mkpath(folder + "/" + path));
    ASSERT_TRUE(QDir().mkpath(outside + "/keep"));
    ASSERT_TRUE(QFile::link(outside, folder + "/L"));
    const QString details = dir.filePath("SyncDetails.plist");
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"Sync container path", folder}, {"DedavirOrod username", "u"}}));
    const QString selective = dir.filePath("SelectiveSync.plist");
    // "B" is no prefix of "B2"; a way out through ".." or through a link is refused.
    ASSERT_TRUE(PropertyList::write(selective, QVariantMap{{"/A", "1"}, {"/A/a1", "0"}, {"/B", "0"}, {"/B2", "1"},
                                                           {"/../outside", "0"}, {"/L/keep", "0"}, {"/C", "-1"}}));

    SyncHelperFiles files(details, selective);
    ASSERT_TRUE(files.setPaused(true));
    EXPECT_EQ(files.details().value("Pause").toString(), "1");
    ASSERT_TRUE(files.setPaused(false));
    EXPECT_EQ(files.details().value("Pause").toString(), "0");
    ASSERT_TRUE(files.writeQuota());
    EXPECT_EQ(files.details().value("USEDQUOTASIZE").toDouble(), 1536);
    EXPECT_EQ(files.details().value("TOTALQUOTASIZE").toDouble(), 4096);
    EXPECT_EQ(files.details().value("DedavirOrod username").toString(), "u") << "other entries are kept";

    QStringList removed = files.applySelectiveSync();
    removed.sort();
    EXPECT_EQ(removed, (QStringList{"/A/a1", "/B"}));
    EXPECT_TRUE(QDir(folder + "/A").exists());
    EXPECT_FALSE(QDir(folder + "/A/a1").exists());
    EXPECT_FALSE(QDir(folder + "/B").exists());
    EXPECT_TRUE(QDir(folder + "/B2").exists());
    EXPECT_TRUE(QDir(folder + "/C").exists());
    EXPECT_TRUE(QDir(outside + "/keep").exists());
}

TEST(SyncHelperFiles, RequestsAreOwnerOnlyArrays)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("requests/SyncShareDetails.plist");
    ASSERT_TRUE(SyncHelperFiles::writeRequest(file, {"user@example.com", "secret", "/Docs/a.txt", false}));
    EXPECT_EQ(PropertyList::read(file).toList(), (QVariantList{"user@example.com", "secret", "/Docs/a.txt", false}));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
}

// The stand-in's program: the monitor's 513 makes it apply the selective-sync file and answer 514.
TEST(SyncHelperFiles, TheHelperAppliesTheSelectiveSyncFileWhenTheMonitorSaysSo)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "standins_tests";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    const QString program = (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                            QStringLiteral("/bin/synchelper");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "build the synchelper target first";
    QTemporaryDir dir;
    const QString folder = dir.filePath("Cloud-Drive");
    ASSERT_TRUE(QDir().mkpath(folder + "/Gone"));
    ASSERT_TRUE(QDir().mkpath(folder + "/Kept"));
    const QString details = dir.filePath("SyncDetails.plist");
    const QString selective = dir.filePath("SelectiveSync.plist");
    // The shared files key the account, lower-cased; the folder reference names the folder kept in
    // step, not the details' older path.
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"Sync container path", dir.filePath("Old-Drive")}}));
    ASSERT_TRUE(PropertyList::write(selective, QVariantMap{{"/Gone", "0"}, {"/Kept", "1"}}));
    const QString state = dir.filePath("state/SyncEnableState.plist");
    const QString reference = dir.filePath("state/SyncFolderReference.plist");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("state")));
    ASSERT_TRUE(PropertyList::write(state, QVariantMap{{"tester@example.com", false}}));
    ASSERT_TRUE(PropertyList::write(reference, QVariantMap{{"tester@example.com", folder}}));
    const SyncHelperWire::Names names{dir.filePath("ports"), "M1", "tester"};
    // The helper takes only a private folder for its sockets.
    ASSERT_TRUE(QDir().mkdir(names.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The monitor's port: acknowledges and keeps the codes it gets.
    QLocalServer monitor;
    ASSERT_TRUE(monitor.listen(names.path(names.monitor())));
    QStringList codes;
    QStringList statuses;
    QObject::connect(&monitor, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *socket = monitor.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &codes, &statuses] {
                QByteArray buffer = socket->readAll();
                bool broken = false;
                while (const auto message = SyncHelperWire::take(buffer, &broken)) {
                    socket->write(QByteArray(1, SyncHelperWire::kAcknowledgement));
                    codes << message->at(1).toString();
                    if (codes.last() == "500")
                        statuses << message->at(0).toString();
                }
            });
        }
    });

    const QStringList arguments{"serve", "--user", names.user, "--machine-id", names.machineId, "--journal",
                                dir.filePath("journal.txt"), "--folder", names.folder, "--details", details,
                                "--selective", selective, "--enable-state", state, "--folder-reference", reference,
                                "--account", "Tester@Example.com"};
    // Sync switched off for the account: the helper does not run.
    QProcess refused;
    refused.start(program, arguments);
    ASSERT_TRUE(refused.waitForFinished(10000));
    EXPECT_NE(refused.exitCode(), 0);
    EXPECT_TRUE(QDir(folder + "/Gone").exists());

    ASSERT_TRUE(PropertyList::write(state, QVariantMap{{"tester@example.com", true}}));
    QProcess helper;
    helper.start(program, arguments);
    ASSERT_TRUE(helper.waitForReadyRead(10000));
    QLocalSocket socket;
    socket.connectToServer(names.path(names.helper()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(SyncHelperWire::encode(QString(), 513, names.monitor(), names.helper()));
    QDeadlineTimer deadline(20000);
    while (!codes.contains("514") && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_TRUE(codes.contains("514"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Gone"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Kept"));
    EXPECT_FALSE(codes.contains("512")) << "a folder removed inside is no vanished sync folder";

    // Once its port was up the helper spoke first, so a 510 the monitor sent before then (it goes
    // before the helper's unit starts) costs the monitor nothing: it hears 515 and the status text.
    ASSERT_GE(codes.size(), 2);
    EXPECT_EQ(codes.mid(0, 2), (QStringList{"515", "500"}));

    // Pausing is told as a status text before the 503.
    socket.write(SyncHelperWire::encode(QString(), 502, names.monitor(), names.helper()));
    while (!statuses.contains("T1002") && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_EQ(statuses, (QStringList{"T1001", "T1002"}));

    // The sync folder vanishes: 512, once.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    while (!codes.contains("512") && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_EQ(codes.count("512"), 1);

    // Switched off: the helper ends.
    ASSERT_TRUE(PropertyList::write(state, QVariantMap{{"tester@example.com", false}}));
    EXPECT_TRUE(helper.waitForFinished(20000));
    QFile journal(dir.filePath("journal.txt"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().contains("disabled\n"));
    helper.kill();
    helper.waitForFinished();
}

TEST(SyncHelperFiles, AnUnlinkedAccountsFolderIsLeftAlone)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Cloud-Drive");
    ASSERT_TRUE(QDir().mkpath(folder + "/Gone"));
    const QString details = dir.filePath("SyncDetails.plist");
    const QString selective = dir.filePath("SelectiveSync.plist");
    const QString unlink = dir.filePath("SyncUnlink.plist");
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"Sync container path", folder}}));
    ASSERT_TRUE(PropertyList::write(selective, QVariantMap{{"/Gone", "0"}}));
    ASSERT_TRUE(PropertyList::write(unlink, QVariantMap{{"tester", true}, {"other", false}}));
    SyncHelperFiles files(details, selective);
    files.setAccountFiles({"Tester", QString(), unlink, dir.filePath("missing.plist")});
    EXPECT_TRUE(files.isEnabled()) << "no enable-state file given";
    EXPECT_TRUE(files.isUnlinked());
    EXPECT_EQ(files.syncFolder(), folder) << "no reference entry: the details' folder";
    EXPECT_TRUE(files.applySelectiveSync().isEmpty());
    EXPECT_TRUE(QDir(folder + "/Gone").exists());
    files.setAccountFiles({"other", QString(), unlink, QString()});
    EXPECT_EQ(files.applySelectiveSync(), QStringList{"/Gone"});
}
