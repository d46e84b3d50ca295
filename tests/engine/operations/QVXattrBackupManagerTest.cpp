// Extended attributes of a Time Machine folder go into side files, up to the account with the
// stand-in engine and service, back down as a restore brings them, and onto the restored entries.
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/Backup.h"
#include "engine/operations/QVXattrBackupManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/QVXattrWrapper.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
const QString kDatabase = QStringLiteral("/Volumes/TM/Backups.backupdb");

// Makes the Time Machine folder's entries: machine folder M with snapshots S1 and S2, file X.
void makeEntries(const QString &database)
{
    QDir().mkpath(database + QStringLiteral("/M/S1"));
    QDir().mkpath(database + QStringLiteral("/M/S2"));
    TestFiles::write(database + QStringLiteral("/X"), "x");
}

struct TimeMachineAttributes : ::testing::Test {
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("correct horse"));
        bundle = std::make_unique<TestBundle>();
        TestFiles::write(Backup::keyFolderForUser(QStringLiteral("alice")) + QStringLiteral("/P2G8F6V6O4J0X6N3TRUX"),
                         encryptedString(QStringLiteral("unused")).toUtf8());
        source = h.path(QStringLiteral("src")) + kDatabase;
        makeEntries(source);
        if (!QVXattrWrapper::setData("probe", QStringLiteral("user.zp.probe"), source + QStringLiteral("/X"), false))
            GTEST_SKIP() << "the temporary file system takes no user extended attributes";
        QVXattrWrapper::removeXAttribute(QStringLiteral("user.zp.probe"), source + QStringLiteral("/X"), false);
    }

    ClientQVXattrBackupManager::Account account() const
    {
        ClientQVXattrBackupManager::Account a;
        a.userName = QStringLiteral("alice");
        a.encodedPassword = QStringLiteral("QVE1") + QString::fromLatin1(QByteArray("correct horse").toBase64());
        a.storageServer = QStringLiteral("127.0.0.1");
        a.port = QStringLiteral("--port=%1").arg(h.port());
        a.isDefaultKey = true;
        a.executable = StandinHarness::binary(QStringLiteral("qvornutil"));
        return a;
    }

    StandinHarness h;
    std::unique_ptr<TestBundle> bundle;
    QString source;
};
} // namespace

TEST_F(TimeMachineAttributes, RoundTripThroughABackupAndARestore)
{
    const QMap<QString, QMap<QString, QByteArray>> attributes{
        {QStringLiteral("M"), {{QStringLiteral("user.com.apple.backupd.HostUUID"), "ABCD-1234"}}},
        {QStringLiteral("M/S1"), {{QStringLiteral("user.com.apple.backupd.SnapshotState"), QByteArray("\x00\x01\xff", 3)}}},
        {QStringLiteral("M/S2"), {{QStringLiteral("user.a"), "1"}, {QStringLiteral("user.b"), QByteArray()}}},
        {QStringLiteral("X"), {{QStringLiteral("user.finder"), "brokMACS"}}},
    };
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        ASSERT_TRUE(QVXattrWrapper::setAllXattributes(it.value(), source + QLatin1Char('/') + it.key(), false));
    EXPECT_TRUE(QVXattrWrapper::isTemporaryFile(source + QStringLiteral("/X"), false));
    EXPECT_FALSE(QVXattrWrapper::isTemporaryFile(source + QStringLiteral("/M"), false));

    QVXattrBackupManager saver;
    saver.setAccount(account());
    const QString working = h.path(QStringLiteral("working"));
    QDir().mkpath(working);
    TestFiles::write(working + QStringLiteral("/stray.txt"), "not a side file");
    saver.storeXattributesForTimeMachine(source, working);
    const QVariantMap sideM = PropertyList::read(working + QStringLiteral("/.__M.idxlist")).toMap();
    EXPECT_EQ(sideM.keys(), (QStringList{QStringLiteral("M"), QStringLiteral("S1"), QStringLiteral("S2")}));
    EXPECT_EQ(PropertyList::read(working + QStringLiteral("/.__X.idxlist")).toMap().keys(), QStringList{QStringLiteral("X")});

    saver.backupFile(working, QStringLiteral("/MyMac") + kDatabase);
    EXPECT_EQ(TestFiles::read(working + QStringLiteral("/source.txt")), ".__M.idxlist\n.__X.idxlist");

    // The restore brings the entries back without attributes and the side files beside them.
    const QString restored = h.path(QStringLiteral("restore"));
    makeEntries(restored + kDatabase);
    const StandinHarness::EngineRun run = h.runEngine(
        {QStringLiteral("--files-from=") +
             h.writeList(QStringLiteral("fetch"),
                         {kDatabase + QStringLiteral("/.__M.idxlist"), kDatabase + QStringLiteral("/.__X.idxlist")}),
         QStringLiteral("--xml-output"), QStringLiteral("--encode"),
         QStringLiteral("--password-file=") + h.secretFile(QStringLiteral("pw"), QStringLiteral("correct horse")),
         QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("alice@127.0.0.1::home/MyMac"), restored});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();

    ASSERT_TRUE(QVXattrBackupManager::SharedQVXattrBackupManager().resetXattributesForTimeMachine(
        restored + kDatabase, restored));
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        EXPECT_EQ(QVXattrWrapper::allXattributes(restored + kDatabase + QLatin1Char('/') + it.key(), false), it.value())
            << it.key().toStdString();
    EXPECT_FALSE(QFile::exists(restored + kDatabase + QStringLiteral("/.__M.idxlist")));
    EXPECT_FALSE(QFile::exists(restored + kDatabase + QStringLiteral("/.__X.idxlist")));
}

// Side files are read only at or below the restore folder, reached without a link; names outside
// the user namespace in a side file are never set; a folder without side files stays as it is.
TEST_F(TimeMachineAttributes, RestoreStaysBelowTheRestoreFolderAndInTheUserNamespace)
{
    const QString root = h.path(QStringLiteral("restore"));
    const QString database = root + kDatabase;
    makeEntries(database);
    PropertyList::write(database + QStringLiteral("/.__X.idxlist"),
                        QVariantMap{{QStringLiteral("X"), QVariantMap{{QStringLiteral("user.ok"), QByteArray("1")},
                                                                      {QStringLiteral("trusted.evil"), QByteArray("1")},
                                                                      {QStringLiteral("security.capability"), QByteArray("1")}}}});
    EXPECT_FALSE(QVXattrBackupManager::SharedQVXattrBackupManager().resetXattributesForTimeMachine(
        database, h.path(QStringLiteral("elsewhere"))));
    EXPECT_TRUE(QFile::exists(database + QStringLiteral("/.__X.idxlist")));

    const QString linkedRoot = h.path(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(root, linkedRoot));
    EXPECT_FALSE(QVXattrBackupManager::SharedQVXattrBackupManager().resetXattributesForTimeMachine(
        h.path(QStringLiteral("linked")) + kDatabase, h.path(QString())));
    EXPECT_TRUE(QFile::exists(database + QStringLiteral("/.__X.idxlist")));

    ASSERT_TRUE(
        QVXattrBackupManager::SharedQVXattrBackupManager().resetXattributesForTimeMachine(database, root));
    EXPECT_EQ(QVXattrWrapper::allXattributes(database + QStringLiteral("/X"), false),
              (QMap<QString, QByteArray>{{QStringLiteral("user.ok"), "1"}}));
    EXPECT_TRUE(QVXattrWrapper::allXattributes(database + QStringLiteral("/M"), false).isEmpty());
    EXPECT_FALSE(QFile::exists(database + QStringLiteral("/.__X.idxlist")));
}
