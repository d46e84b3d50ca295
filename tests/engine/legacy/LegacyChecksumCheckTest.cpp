// The checksum flow's pieces: the engine's arguments and input, its response split into uploads
// and files the server holds, link slices and the hand-over of pending uploads.
#include "tests/support/QtPrinters.h"

#include "engine/legacy/LegacyChecksumCheck.h"

#include <gtest/gtest.h>

using namespace LegacyChecksumCheck;

namespace {
QString line(const QString &name, const QString &status)
{
    return QStringLiteral("<item fname=\"%1\" checksum=\"0123456789abcdef\" fileSize=\"42\" mdt=\"0\" fileSeekID=\"1\" "
                          "folderSeekID=\"2\" fullPathSeekID=\"3\" status=\"%2\" />")
        .arg(name, status);
}
} // namespace

TEST(LegacyChecksumCheck, ArgumentsAndInputLines)
{
    const Account account{"--port=443", "Alice", "127.0.0.1", "--password-file=/op/pw", ""};
    EXPECT_EQ(arguments(account, "/w/in", "/w/out", "/w/err"),
              (QStringList{"--encode", "--port=443", "--dedup-check", "--files-from=/w/in", "--o=/w/out", "--e=/w/err",
                           "alice@127.0.0.1::home/", "--password-file=/op/pw"}));
    EXPECT_EQ(inputText({{{"FILE_PATH", "/a"}, {"CHECKSUM_VALUE", "c1"}, {"CHECKSUM_FILELMD", "bad"},
                          {"FILE_SIZE", 7}, {"CHECKSUM_FILESEEKID", "1"}, {"CHECKSUM_FOLDERSEEKID", "2"},
                          {"CHECKSUM_FULLPATHSEEKID", "3"}},
                         {{"FILE_PATH", "/b"}, {"CHECKSUM_VALUE", "c2"}, {"FILE_SIZE", 0}}}),
              "/a:c1$00000000000000000000$00000000000000000007$1$2$3\n"
              "/b:c2$00000000000000000000$00000000000000000000$$NA$");
}

TEST(LegacyChecksumCheck, ResponsesSplitIntoUploadsAndHeldFiles)
{
    const Response r = parseResponse(QStringList{line("/Users/a/held.txt", "SUCCESS"), line("/Users/a/new.txt", "FAILURE"),
                                                 line("/Users/a/odd.txt", "MAYBE"), "<item fname=\"/short\" />", ""}
                                         .join('\n'));
    ASSERT_EQ(r.existing.size(), 1);
    ASSERT_EQ(r.uploads.size(), 1);
    EXPECT_EQ(r.existing[0].value("FILE_PATH"), "/Users/a/held.txt");
    EXPECT_EQ(r.uploads[0].value("FILE_SIZE").toULongLong(), 42u);
    EXPECT_EQ(r.uploads[0].value("CHECKSUM_FULLPATHSEEKID"), "3");
}

TEST(LegacyChecksumCheck, SlicesAndHandOver)
{
    QList<QVariantMap> records(2500, QVariantMap{{"FILE_PATH", "/x"}});
    const auto slices = linkSlices(records);
    ASSERT_EQ(slices.size(), 3);
    EXPECT_EQ(slices[0].size(), 1000);
    EXPECT_EQ(slices[2].size(), 500);

    PendingUploads pending;
    EXPECT_TRUE(pending.add(records.mid(0, 1899)).isEmpty()); // waits for the end of paging
    EXPECT_EQ(pending.add(records.mid(0, 1)).size(), 1900);
    EXPECT_EQ(pending.size(), 0);
    pending.add(records.mid(0, 3));
    EXPECT_EQ(pending.takeRest().size(), 3);
}
