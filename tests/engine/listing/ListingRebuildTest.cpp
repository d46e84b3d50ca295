// The online listing of an older account rebuilt from the stand-in service's listing scripts.
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "common/database/QBDatabase.h"
#include "common/database/QVDatabaseWrapper.h"
#include "engine/listing/ListingRebuild.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

QStringList rowsOf(const QString &file)
{
    QBDatabase db(file);
    QStringList rows;
    if (!db.openWithOutKey())
        return rows;
    auto rs = db.executeQuery(
        QStringLiteral("SELECT FILEPATH, FILE_LMD, FILE_SIZE, SYNC_DATE FROM FILE_TABLE ORDER BY 1"));
    while (rs && rs->next())
        rows.append(QStringList{rs->stringForColumnIndex(0), rs->stringForColumnIndex(1),
                                rs->stringForColumnIndex(2), rs->stringForColumnIndex(3)}
                        .join(QLatin1Char('|')));
    if (rs)
        rs->close();
    db.close();
    return rows;
}

} // namespace

class ListingRebuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("ann"), QStringLiteral("pw"));
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine,
                                              QVariantMap{{QStringLiteral("TrustedCACertificatesPath"),
                                                           h.store() + QStringLiteral("/tls/ca.pem")}});
        bundle->pathForKey(QStringLiteral("DaemonTraceFilePath"));
        details = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBDetailsFilePath")),
                                                    {QStringLiteral("ann")});
        QDir().mkpath(QFileInfo(details).path());
        writeDetails(QStringLiteral("pw"));
        listing = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")),
                                                    {QStringLiteral("ann")}) +
                  QStringLiteral("/ann.zp");
        // The old listing: one file the server no longer has, one the engine recorded locally.
        QVDatabaseWrapper old;
        ASSERT_TRUE(
            old.initializeDatabaseAtPath(QFileInfo(listing).path(), QStringLiteral("ann"), true, nullptr));
        old.insertRecord({QStringLiteral("\\\\gone.txt"), QStringLiteral("d0"), 1, QStringLiteral("NA"),
                          QStringLiteral("NA"), false, QStringLiteral("NA"), QStringLiteral("NA")},
                         false, true, nullptr);
        old.insertRecord({QStringLiteral("\\\\Docs\\it''s.txt"), QStringLiteral("local"), 99,
                          QStringLiteral("NA"), QStringLiteral("NA"), false, QStringLiteral("NA"),
                          QStringLiteral("synced")},
                         false, true, nullptr);
        old.closeDatabase();
        QDir().mkpath(h.store() + QStringLiteral("/listings"));
        QFile server(h.store() + QStringLiteral("/listings/ann.ldb"));
        ASSERT_TRUE(server.open(QIODevice::WriteOnly));
        server.write("x/x/x/x/x/Docs/\n"
                     "-rw-r--r-- 1 ann ann 120 2024/01/02 10:00:00 x it's.txt\n"
                     "-rw-r--r-- 1 ann ann 7 2024/01/02 10:00:00 x two  spaces.txt\n"
                     "drwxr-xr-x 1 ann ann 0 2024/01/02 10:00:00 x sub\n"
                     "\n"
                     "x/x/x/x/x/backup_restore_logs_do_not_delete/\n"
                     "-rw-r--r-- 1 ann ann 5 2024/01/02 10:00:00 x log.xml\n"
                     "\n"
                     "top\n"
                     "-rw-r--r-- 1 ann ann 9 2024/01/03 11:00:00 12345short.txt\n"
                     "-rw-r--r-- 1 ann ann 3 2024/01/03 11:00:00 x filelist_final.ldb\n");
    }

    void writeDetails(const QString &password)
    {
        ASSERT_TRUE(PropertyList::write(
            details,
            QVariantMap{{QStringLiteral("User Name"), QStringLiteral("ann")},
                        {QStringLiteral("Password"), encryptedString(password)},
                        {QStringLiteral("WebDAVServer"), QStringLiteral("127.0.0.1:%1").arg(h.port())}}));
    }

    StandinHarness h;
    std::unique_ptr<TestBundle> bundle;
    QString details;
    QString listing;
};

TEST_F(ListingRebuildTest, TheServersListingReplacesTheOldOneKeepingLocallyRecordedColumns)
{
    ListingRebuild rebuild(QStringLiteral("ann"));
    rebuild.setTimings({std::chrono::milliseconds(0), 1, 2});
    ASSERT_TRUE(rebuild.run()) << rebuild.failure().toStdString();
    EXPECT_EQ(rowsOf(listing), QStringList({QStringLiteral("\\\\Docs\\it''s.txt|local|99|synced"),
                                            QStringLiteral("\\\\Docs\\two  spaces.txt|2024/01/02|7|NA"),
                                            QStringLiteral("\\\\short.txt|2024/01/03|9|NA")}));
    EXPECT_EQ(PropertyList::readDictionary(details).value(QStringLiteral("Is listing done for recalculate")),
              true);
}

TEST_F(ListingRebuildTest, ARefusedRebuildKeepsTheOldListing)
{
    writeDetails(QStringLiteral("wrong"));
    const QStringList before = rowsOf(listing);
    ListingRebuild rebuild(QStringLiteral("ann"));
    rebuild.setTimings({std::chrono::milliseconds(0), 1, 2});
    EXPECT_FALSE(rebuild.run());
    EXPECT_EQ(rowsOf(listing), before);
    EXPECT_EQ(before.size(), 2) << before.join(QLatin1Char('\n')).toStdString();
    // A new file that is no listing never takes the old one's place.
    const QString bogus = bundle->root() + QStringLiteral("/bogus.zp");
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a database at all, not at all");
    file.close();
    EXPECT_FALSE(ListingRebuild::install(bogus, listing));
    EXPECT_FALSE(ListingRebuild::install(bundle->root() + QStringLiteral("/missing.zp"), listing));
    EXPECT_EQ(rowsOf(listing), before);
}

// A listing request that gets no answer is sent six times more, each retry traced, and then the
// rebuild gives up with the old listing in place.
TEST_F(ListingRebuildTest, AFailingListingRequestIsRetriedSixTimesAndTheOldListingStays)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    QVariantMap dead = PropertyList::readDictionary(details);
    dead.insert(QStringLiteral("WebDAVServer"), QStringLiteral("127.0.0.1:%1").arg(deadPort));
    ASSERT_TRUE(PropertyList::write(details, dead));
    const QStringList before = rowsOf(listing);

    ListingRebuild rebuild(QStringLiteral("ann"));
    rebuild.setTimings({std::chrono::milliseconds(0), 1, 2, std::chrono::milliseconds(0), 6});
    EXPECT_FALSE(rebuild.run());
    EXPECT_EQ(rowsOf(listing), before);
    QFile trace(bundle->pathForKey(QStringLiteral("DaemonTraceFilePath")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(trace.readAll());
    for (int retry = 1; retry <= 6; ++retry)
        EXPECT_TRUE(text.contains(QStringLiteral("Listing Retrying : %1").arg(retry))) << retry;
    EXPECT_FALSE(text.contains(QStringLiteral("Listing Retrying : 7")));
}

// A storage-service account's listing comes from a search of its files below this computer's
// folder; a search that did not run, or found nothing while the old listing lists files, keeps the
// old listing.
TEST_F(ListingRebuildTest, AStorageServiceAccountIsRebuiltFromItsSearchAndNeverEmptied)
{
    QVariantMap storage = PropertyList::readDictionary(details);
    storage.insert(QStringLiteral("Account Type"), true);
    ASSERT_TRUE(PropertyList::write(details, storage));
    const QString state = bundle->pathForKey(QStringLiteral("MultiplePCStateFilePath"));
    ASSERT_TRUE(PropertyList::write(
        state,
        QVariantMap{{QStringLiteral("ann"),
                     QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                 {QStringLiteral("MultipleMacFolderName"), QStringLiteral("Desk")}}}}));
    const QStringList before = rowsOf(listing);
    QStringList asked;
    std::optional<QString> answer;
    ListingRebuild rebuild(QStringLiteral("ann"));
    rebuild.setVornSearch([&](const QString &account, const QString &startPath) {
        asked << account + QLatin1Char(' ') + startPath;
        return answer;
    });

    EXPECT_FALSE(rebuild.run()) << "the search did not run";
    EXPECT_EQ(rowsOf(listing), before);
    answer = QString();
    EXPECT_FALSE(rebuild.run()) << "nothing found";
    EXPECT_EQ(rowsOf(listing), before);
    EXPECT_EQ(asked, QStringList(2, QStringLiteral("ann /Desk")));
    EXPECT_NE(PropertyList::readDictionary(details).value(QStringLiteral("Is listing done for recalculate")),
              true);

    answer = QStringLiteral(
        "[01/02/2024 10:00:00][           120][             1][             0][/Desk/Docs/it's.txt\n"
        "[01/02/2024 10:00:00][             0][             1][             0][/Desk/Docs/sub/\n"
        "a line that is no record\n"
        "[01/03/2024 11:00:00][             9][             2][             "
        "0][/Desk/backup_restore_logs_do_not_delete/x\n"
        "[01/03/2024 11:00:00][             7][             2][             0][/Desk/new.txt\n");
    ASSERT_TRUE(rebuild.run()) << rebuild.failure().toStdString();
    EXPECT_EQ(rowsOf(listing),
              QStringList({QStringLiteral("\\\\Desk\\Docs\\it''s.txt|01/02/2024 10:00:00|120|NA"),
                           QStringLiteral("\\\\Desk\\new.txt|01/03/2024 11:00:00|7|NA")}));
    EXPECT_EQ(PropertyList::readDictionary(details).value(QStringLiteral("Is listing done for recalculate")),
              true);
}

TEST(ListingRebuildParse, SectionsArriveInAnyPiecesAndLinesFollowTheFieldRules)
{
    QStringList rows;
    ListingRebuild::Parser parser([&](const QVariantList &row) {
        rows.append(row.at(0).toString() + QLatin1Char('|') + row.at(2).toString());
    });
    const QByteArray text = QStringLiteral("a/b/c/d/e/Caf\u00e9/\n-rw 1 u u 4 2024 t x na\u00efve.txt\n\n"
                                           "short\n-rw 1 u u 2 2024 t x b.txt")
                                .toUtf8();
    // Fed byte by byte: a character split between pieces is read once it is whole, and nothing is
    // parsed before its section has ended.
    for (char byte : text)
        parser.feed(QByteArray(1, byte));
    EXPECT_EQ(rows, QStringList({QStringLiteral("\\\\Caf\u00e9\\na\u00efve.txt|4")}));
    parser.finish();
    EXPECT_EQ(rows.last(), QStringLiteral("\\\\b.txt|2"));
    EXPECT_EQ(ListingRebuild::folderOfHeader(QStringLiteral("a/b/c")), QStringLiteral("/"));
}
