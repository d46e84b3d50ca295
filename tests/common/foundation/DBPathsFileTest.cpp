#include "common/foundation/DBPathsFile.h"

#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
DBPathsFile::Entry entry(const QString &root, const QString &mpc = "/Mac")
{
    return {root, "abcd" + root + "-ID" + "wxyz", "bob", mpc};
}

TEST(DBPathsFile, FirstEntryIsWrittenByteForByte)
{
    const auto text = DBPathsFile::compose({}, entry("SR1"));
    ASSERT_TRUE(text.ok()) << text.error().toStdString();
    EXPECT_EQ(text.value(),
              QByteArray("<dbpaths> \n \n  <dbpathinfo  serverroot=\"SR1\" deviceid=\"SR1-ID\" "
                         "dbpath=\"/LDBNEW/SR1/bob.zpenc\" nickname=\"Mac\"  />\n </dbpaths> "));
}

TEST(DBPathsFile, RewriteKeepsOtherRootsInOrderAndReplacesItsOwn)
{
    const QByteArray old =
        "<dbpaths> \n \n <dbpathinfo serverroot=\"A\" deviceid=\"a\" dbpath=\"/LDBNEW/A/bob_Dedup.zpenc\" "
        "nickname=\"One\"  />\n"
        " \n <dbpathinfo serverroot=\"SR1\" deviceid=\"old\" dbpath=\"/x\" nickname=\"Old\"  />\n"
        "not xml <dbpathinfo serverroot=\"Z\"\n"
        " <dbpathinfo deviceid=\"noroot\"  />\n"
        " <dbpathinfo serverroot=\"B\" deviceid=\"b\" dbpath=\"/LDBNEW/B/bob.zpenc\"  />\n </dbpaths> ";
    const auto text = DBPathsFile::compose(old, entry("SR1", "/New Mac"));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(),
              QByteArray(
                  "<dbpaths> \n"
                  " \n <dbpathinfo serverroot=\"A\" deviceid=\"a\" dbpath=\"/LDBNEW/A/bob.zpenc\" "
                  "nickname=\"One\"  />\n "
                  " \n <dbpathinfo serverroot=\"B\" deviceid=\"b\" dbpath=\"/LDBNEW/B/bob.zpenc\" "
                  "nickname=\"(null)\"  />\n "
                  " \n  <dbpathinfo  serverroot=\"SR1\" deviceid=\"SR1-ID\" dbpath=\"/LDBNEW/SR1/bob.zpenc\" "
                  "nickname=\"New Mac\"  />\n </dbpaths> "));
}

TEST(DBPathsFile, ValuesAreEscapedAndSurviveTheNextRewrite)
{
    const auto first = DBPathsFile::compose({}, entry("R&D", "/A\"<b>\nc'"));
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.value().contains("serverroot=\"R&amp;D\""));
    EXPECT_TRUE(first.value().contains("nickname=\"A&quot;&lt;b&gt;&#10;c&apos;\""));
    EXPECT_EQ(first.value().count('\n'), 3) << "one element per line";
    const auto second = DBPathsFile::compose(first.value(), entry("Other"));
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.value().contains("nickname=\"A&quot;&lt;b&gt;&#10;c&apos;\""));
    EXPECT_TRUE(second.value().contains("serverroot=\"Other\""));
}

TEST(DBPathsFile, ShortDeviceIdentifierIsRefused)
{
    DBPathsFile::Entry e = entry("SR");
    e.deviceId = "12345678";
    EXPECT_FALSE(DBPathsFile::compose({}, e).ok());
}

TEST(DBPathsFile, FileLiesBesideTheListingFolder)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString drive = bundle.root() + "/media/Disk";
    const auto written = DBPathsFile::createDBPathsXML(drive, entry("SR1"));
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    EXPECT_EQ(written.value(), drive + "/.QuarvelLDB/dbpaths.xml");
    EXPECT_TRUE(TestFiles::read(written.value()).endsWith("</dbpaths> "));
    ASSERT_TRUE(DBPathsFile::createDBPathsXML(drive, entry("SR2")).ok());
    EXPECT_EQ(TestFiles::read(written.value()).count("<dbpathinfo"), 2);
}

TEST(DBPathsFile, DevicesAreReadLineByLineInFileOrder)
{
    QByteArray text = DBPathsFile::compose({}, entry("SR1", "/one")).value();
    text = DBPathsFile::compose(text, entry("SR2", "/two")).value();
    text = DBPathsFile::compose(text, entry("SR3", "/A\"<b>")).value();
    // A broken line and an element without a nickname give nothing.
    text.insert(text.indexOf("</dbpaths>"), "<dbpathinfo serverroot=\"X\" nickname=\"half\"\n"
                                            "<dbpathinfo serverroot=\"Y\" deviceid=\"1\"/>\n");
    const QList<QPair<QString, QString>> devices = DBPathsFile::devices(text);
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices.at(0), (QPair<QString, QString>{"SR1", "one"}));
    EXPECT_EQ(devices.at(2), (QPair<QString, QString>{"SR3", "A\"<b>"}));
}

// The file is the drive's: entries of a few bytes each and quotes escaped on the way out would
// write back several times what was read (and, composed line by line, once took seconds of the
// application's time per thousand lines). The file grows by the new entry at most.
TEST(DBPathsFile, WhatIsWrittenBackIsNoLargerThanWhatWasReadAndTheEntryAdded)
{
    const QByteArray added = DBPathsFile::compose({}, entry("SR1")).value();
    const QByteArray cases[] = {
        QByteArray("<a serverroot='r'/>\n").repeated(50000),
        "<a serverroot='" + QByteArray(30000, '"') + "'/>\n<a serverroot='next'/>",
    };
    for (const QByteArray &old : cases) {
        const auto text = DBPathsFile::compose(old, entry("SR1"));
        ASSERT_TRUE(text.ok());
        EXPECT_LE(text.value().size(), old.size() + added.size());
        const QList<QPair<QString, QString>> devices = DBPathsFile::devices(text.value());
        ASSERT_GE(devices.size(), 2);
        EXPECT_EQ(devices.first().first.left(20), old.startsWith("<a serverroot='r'") ? "r" : "next");
        EXPECT_EQ(devices.last().first, "SR1");
    }
}
} // namespace
