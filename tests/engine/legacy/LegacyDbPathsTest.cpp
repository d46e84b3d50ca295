// "dbpaths.xml" of a dedup account's local backup: the other server roots' entries are kept in
// their order, the current one is written last, and the backup goes into its server root's folder.
#include "tests/support/TestFiles.h"

#include "engine/legacy/LegacyDbPaths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

TEST(LegacyDbPaths, TheFileKeepsOtherRootsAndWritesTheCurrentOneLast)
{
    const LegacyDbPaths::Entry current = LegacyDbPaths::currentEntry(
        QStringLiteral("B"), QStringLiteral("abcd12345678wxyz"), QStringLiteral("dora"), QStringLiteral("/d/QuarvelLocal/dora/MyMac"));
    EXPECT_EQ(current.deviceId, QStringLiteral("12345678")) << "four characters off each end";
    EXPECT_EQ(current.dbPath, QStringLiteral("/LDBNEW/B/dora.vuder"));
    EXPECT_EQ(current.nickname, QStringLiteral("MyMac"));

    const QList<LegacyDbPaths::Entry> earlier{{QStringLiteral("A"), QStringLiteral("1111"),
                                               QStringLiteral("/LDBNEW/A/x_Dedup.zpenc"), QStringLiteral("Old")},
                                              {QStringLiteral("B"), QStringLiteral("2222"),
                                               QStringLiteral("/LDBNEW/B/dora.vuder"), QStringLiteral("MyMac")}};
    const QString previous = LegacyDbPaths::text({earlier.at(0)}, earlier.at(1));
    EXPECT_EQ(previous, QStringLiteral("<dbpaths> \n \n <dbpathinfo serverroot=\"A\" deviceid=\"1111\" "
                                       "dbpath=\"/LDBNEW/A/x.vuder\" nickname=\"Old\"  />\n  \n  <dbpathinfo  "
                                       "serverroot=\"B\" deviceid=\"2222\" dbpath=\"/LDBNEW/B/dora.vuder\" "
                                       "nickname=\"MyMac\"  />\n </dbpaths> "));

    // Run for root B again: A stays, the old B goes, a broken line gives nothing.
    const QList<LegacyDbPaths::Entry> kept = DBPathsFile::keptLines(
        previous + QStringLiteral("\n<dbpathinfo serverroot=\"C"), QStringLiteral("B"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).serverRoot, QStringLiteral("A"));
    EXPECT_EQ(kept.at(0).dbPath, QStringLiteral("/LDBNEW/A/x.vuder"));

    // A nickname with a quote cannot end its attribute.
    const LegacyDbPaths::Entry odd{QStringLiteral("R"), QStringLiteral("d"), QStringLiteral("/p"), QStringLiteral("a\" x=\"y")};
    const QList<LegacyDbPaths::Entry> back = DBPathsFile::keptLines(LegacyDbPaths::text({}, odd), QString());
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.at(0).nickname, odd.nickname);
}

TEST(LegacyDbPaths, UpdateWritesBesideTheDestinationAndAnswersTheServerRootFolder)
{
    QTemporaryDir dir;
    const QString parent = dir.path() + QStringLiteral("/QuarvelLocal/dora");
    QDir().mkpath(parent);
    TestFiles::write(parent + QStringLiteral("/dbpaths.xml"),
                     LegacyDbPaths::text({}, {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("/LDBNEW/A/d.vuder"),
                                              QStringLiteral("Old")})
                         .toUtf8());
    const QString destination = LegacyDbPaths::update(parent + QStringLiteral("/MyMac"), QStringLiteral("B"),
                                                      QStringLiteral("0000abcdefgh9999"), QStringLiteral("dora"),
                                                      currentUserName(), {});
    EXPECT_EQ(destination, parent + QStringLiteral("/B"));
    const QString written = QString::fromUtf8(TestFiles::read(parent + QStringLiteral("/dbpaths.xml")));
    const QList<LegacyDbPaths::Entry> entries = DBPathsFile::keptLines(written, QString());
    ASSERT_EQ(entries.size(), 2) << written.toStdString();
    EXPECT_EQ(entries.at(0).serverRoot, QStringLiteral("A"));
    EXPECT_EQ(entries.at(1).serverRoot, QStringLiteral("B"));
    EXPECT_EQ(entries.at(1).deviceId, QStringLiteral("abcdefgh"));
    EXPECT_EQ(entries.at(1).nickname, QStringLiteral("MyMac"));
}

// The file on the drive is the user's: entries of a few bytes each, and quotes and brackets that
// are escaped on the way out, would write back several times what was read, at every backup.
// What is kept is cut so that the file grows by the entry added at most, earlier entries first.
TEST(LegacyDbPaths, WhatIsWrittenBackIsNoLargerThanWhatWasReadAndTheEntryAdded)
{
    QTemporaryDir dir;
    const QString parent = dir.path() + QStringLiteral("/QuarvelLocal/dora");
    QDir().mkpath(parent);
    const struct {
        const char *what;
        QByteArray bytes;
        const char *first; // the first entry kept, before the one added
    } cases[] = {
        {"small entries on one line",
         "<dbpaths>" + QByteArray("<a serverroot='r'/>").repeated(20000) + "</dbpaths>", "r"},
        {"small entries a line each", QByteArray("<a serverroot='r'/>\n").repeated(20000), "r"},
        {"quotes", "<a serverroot='" + QByteArray(30000, '"') + "'/>\n<a serverroot='next'/>", "next"},
        {"brackets", "<a serverroot='>' nickname='" + QByteArray(30000, '>') + "'/>", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = parent + QStringLiteral("/dbpaths.xml");
        TestFiles::write(file, c.bytes);
        const QString destination = parent + QStringLiteral("/MyMac");
        ASSERT_FALSE(LegacyDbPaths::update(destination, QStringLiteral("B"),
                                           QStringLiteral("0000abcdefgh9999"), QStringLiteral("dora"),
                                           currentUserName(), {})
                         .isEmpty());
        const QByteArray after = TestFiles::read(file);
        const QByteArray added =
            LegacyDbPaths::text({}, LegacyDbPaths::currentEntry(QStringLiteral("B"),
                                                                QStringLiteral("0000abcdefgh9999"),
                                                                QStringLiteral("dora"), destination))
                .toUtf8();
        EXPECT_LE(after.size(), c.bytes.size() + added.size());
        const QList<LegacyDbPaths::Entry> entries =
            DBPathsFile::keptLines(QString::fromUtf8(after), QString());
        ASSERT_EQ(entries.size() > 1, c.first != nullptr) << after.left(300).constData();
        if (c.first) {
            EXPECT_EQ(entries.first().serverRoot.left(20), QLatin1String(c.first));
        }
        EXPECT_EQ(entries.last().serverRoot, QStringLiteral("B"));
    }
}
