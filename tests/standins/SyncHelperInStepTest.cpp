// The sync helper stand-in keeping its folder in step with the sync account's files in the service
// stand-in, through the real transfer engine: both ways, within the selective-sync file.
#include "standins/service/ServiceAccountBook.h"
#include "tests/support/EventWait.h"
#include "standins/service/ServiceFileStore.h"
#include "standins/service/ServiceWebApi.h"
#include "tests/standins/StandinHarness.h"
#include "standins/synchelper/SyncHelperSync.h"
#include "standins/synchelper/SyncHelperWire.h"
#include "tests/support/TestFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The monitor's port: acknowledges every message and keeps its code and payload.
struct MonitorPort {
    QLocalServer server;
    QList<QPair<QString, QString>> messages;

    bool listen(const QString &path)
    {
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
                    bool broken = false;
                    while (const auto message = SyncHelperWire::take(buffer, &broken)) {
                        socket->write(QByteArray(1, SyncHelperWire::kAcknowledgement));
                        messages.append({message->at(1).toString(), message->at(0).toString()});
                    }
                    socket->setProperty("pending", buffer);
                });
            }
        });
        return server.listen(path);
    }
    QStringList statuses() const
    {
        QStringList texts;
        for (const auto &message : messages)
            if (message.first == QLatin1String("500"))
                texts << message.second;
        return texts;
    }
};

QByteArray storedContent(const QString &store, const QString &user, const QString &path)
{
    ServiceFileStore files(store);
    const ServiceBucket::Entry *entry = files.bucket(user, QStringLiteral("sync")).file(path);
    if (!entry)
        return "(missing)";
    return files.blobs().contentOf(entry->latest().blob).value_or("(no blob)");
}

} // namespace

TEST(SyncHelperInStep, FilesOfTheServiceAreFetchedAndLocalFilesSent)
{
    StandinHarness::ensureApplication();
    const QString helperProgram = StandinHarness::binary(QStringLiteral("synchelper"));
    if (!QFileInfo::exists(helperProgram) || !QFileInfo::exists(StandinHarness::binary(QStringLiteral("qvornutil"))))
        GTEST_SKIP() << "build the synchelper and qvornutil targets first";
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(QStringLiteral("alice"), QStringLiteral("correct horse"), 0,
                    {QStringLiteral("--sync"), QStringLiteral("1")});
    ServiceAccountBook book(h.store());
    ASSERT_TRUE(book.reloadIfChanged());
    ASSERT_NE(book.find(QStringLiteral("alice")), nullptr);
    const QString syncUser = ServiceWebApi::syncName(QStringLiteral("alice"));
    const QString syncPassword = ServiceWebApi::syncPassword(*book.find(QStringLiteral("alice")));

    const QString passwordFile = h.secretFile(QStringLiteral("sync-pw"), syncPassword);
    // The service side: files the sync account holds already, one in a folder left out here.
    const QString elsewhere = h.path(QStringLiteral("other-computer"));
    writeFile(elsewhere + QStringLiteral("/Music/song & dance.txt"), "la la la");
    writeFile(elsewhere + QStringLiteral("/Photos/skipped.jpg"), "not wanted here");
    writeFile(elsewhere + QStringLiteral("/Linked/evil.txt"), "must not leave the folder");
    const StandinHarness::EngineRun seeded = h.runEngine(
        {QStringLiteral("--files-from=") +
             h.writeList(QStringLiteral("seed"), {QStringLiteral("/Music/song & dance.txt"),
                                                  QStringLiteral("/Photos/skipped.jpg"),
                                                  QStringLiteral("/Linked/evil.txt")}),
         QStringLiteral("--relative"), QStringLiteral("--xml-output"),
         QStringLiteral("--password-file=") + passwordFile, elsewhere,
         QStringLiteral("--port=%1").arg(h.port()), syncUser + QStringLiteral("@127.0.0.1::home/")});
    ASSERT_EQ(seeded.exitCode, 0) << seeded.errText().toStdString();

    // This computer: the sync folder with a file of its own, the details as the shell writes them.
    const QString folder = h.path(QStringLiteral("Cloud-Drive"));
    writeFile(folder + QStringLiteral("/Notes/local.txt"), "written here");
    // A hidden file stays here; a link here never leads a fetched file out of the folder.
    writeFile(folder + QStringLiteral("/.cache/scratch"), "local only");
    ASSERT_TRUE(QDir().mkpath(h.path(QStringLiteral("outside"))));
    ASSERT_TRUE(QFile::link(h.path(QStringLiteral("outside")), folder + QStringLiteral("/Linked")));
    const QString details = h.path(QStringLiteral("SyncDetails.plist"));
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("DedavirOrod username"), syncUser},
                                                         {QStringLiteral("DedavirOrod password"),
                                                          encryptedString(syncPassword)},
                                                         {QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                                                         {QStringLiteral("Sync container path"), folder},
                                                         {QStringLiteral("Pause"), QStringLiteral("0")}}));
    const QString selective = h.path(QStringLiteral("SelectiveSync.plist"));
    ASSERT_TRUE(PropertyList::write(selective, QVariantMap{{QStringLiteral("/Photos"), QStringLiteral("0")},
                                                           {QStringLiteral("/Music"), QStringLiteral("1")}}));
    const QString recent = h.path(QStringLiteral("recent/SyncRecentlyModified.plist"));

    const SyncHelperWire::Names names{h.path(QStringLiteral("ports")), QStringLiteral("M1"), QStringLiteral("alice")};
    // The helper takes only a private folder for its sockets.
    ASSERT_TRUE(QDir().mkdir(names.folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    MonitorPort monitor;
    ASSERT_TRUE(monitor.listen(names.path(names.monitor())));
    const QString journal = h.path(QStringLiteral("journal.txt"));
    QProcess helper;
    helper.setProcessEnvironment(QProcessEnvironment());
    helper.start(helperProgram,
                 {QStringLiteral("serve"), QStringLiteral("--user"), names.user, QStringLiteral("--machine-id"),
                  names.machineId, QStringLiteral("--folder"), names.folder, QStringLiteral("--journal"), journal,
                  QStringLiteral("--details"), details, QStringLiteral("--selective"), selective,
                  QStringLiteral("--qvornutil"), StandinHarness::binary(QStringLiteral("qvornutil")),
                  QStringLiteral("--vorn-port"), QString::number(h.port()), QStringLiteral("--recent"), recent,
                  QStringLiteral("--sync-interval"), QStringLiteral("300")});
    ASSERT_TRUE(helper.waitForReadyRead(10000)) << helper.readAllStandardError().toStdString();
    // The secret is in no argument of the helper nor of the engines it starts.
    EXPECT_FALSE(helper.arguments().join(QLatin1Char(' ')).contains(syncPassword));

    const auto journalText = [&] {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QDeadlineTimer deadline(60000);
    while (!(journalText().contains(QStringLiteral("fetched\t/Music/song & dance.txt\n")) &&
             journalText().contains(QStringLiteral("sent\t/Notes/local.txt\n")) &&
             monitor.statuses().contains(QStringLiteral("T1001")) && monitor.statuses().size() > 2) &&
           !deadline.hasExpired())
        zptest::serveEvents();

    EXPECT_EQ(TestFiles::readOrMissing(folder + QStringLiteral("/Music/song & dance.txt")), "la la la")
        << journalText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Photos"))) << "a folder left out stays out";
    EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral("outside/evil.txt"))));
    EXPECT_EQ(storedContent(h.store(), QStringLiteral("alice"), QStringLiteral("/.cache/scratch")), "(missing)");
    EXPECT_EQ(storedContent(h.store(), QStringLiteral("alice"), QStringLiteral("/Notes/local.txt")), "written here");
    EXPECT_FALSE(journalText().contains(QStringLiteral("not moved"))) << journalText().toStdString();

    // The helper spoke first (515, then its status) and told the pass as it went.
    ASSERT_FALSE(monitor.messages.isEmpty());
    EXPECT_EQ(monitor.messages.first().first, QStringLiteral("515"));
    const QStringList statuses = monitor.statuses();
    const QStringList pass{QStringLiteral("T1007||2"), QStringLiteral("T1009||1||1"), QStringLiteral("T1008||1||1"),
                           QStringLiteral("T1001")};
    ASSERT_GE(statuses.size(), 5) << statuses.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(statuses.first(), QStringLiteral("T1001"));
    EXPECT_EQ(statuses.mid(1, 4), pass) << statuses.join(QLatin1Char(',')).toStdString();

    // Newest first, each with the operation the monitor's menu shows after the name.
    const QVariantList recentItems = PropertyList::read(recent).toList();
    ASSERT_EQ(recentItems.size(), 2);
    EXPECT_EQ(recentItems.at(0).toMap().value(QStringLiteral("filename")).toString(),
              QStringLiteral("/Notes/local.txt"));
    EXPECT_EQ(recentItems.at(0).toMap().value(QStringLiteral("operation")).toString(),
              QString::fromLatin1(SyncHelperSync::kSent));
    EXPECT_EQ(recentItems.at(1).toMap().value(QStringLiteral("filename")).toString(),
              QStringLiteral("/Music/song & dance.txt"));

    // A file the service gets later reaches the folder on a later pass.
    writeFile(elsewhere + QStringLiteral("/Music/second.txt"), "again");
    const StandinHarness::EngineRun later = h.runEngine(
        {QStringLiteral("--files-from=") + h.writeList(QStringLiteral("later"), {QStringLiteral("/Music/second.txt")}),
         QStringLiteral("--relative"), QStringLiteral("--password-file=") + passwordFile,
         elsewhere, QStringLiteral("--port=%1").arg(h.port()), syncUser + QStringLiteral("@127.0.0.1::home/")});
    ASSERT_EQ(later.exitCode, 0) << later.errText().toStdString();
    while (!journalText().contains(QStringLiteral("fetched\t/Music/second.txt\n")) && !deadline.hasExpired())
        zptest::serveEvents();
    EXPECT_EQ(TestFiles::readOrMissing(folder + QStringLiteral("/Music/second.txt")), "again");

    helper.kill();
    helper.waitForFinished();
}
