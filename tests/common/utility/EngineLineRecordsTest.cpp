#include "tests/support/QtPrinters.h"

#include "common/platform/MainBundle.h"
#include "common/utility/DeleteHandlerData.h"
#include "common/utility/EngineLineDecoder.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/RestFileListHandler.h"
#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPSYNCParser.h"

#include <gtest/gtest.h>

namespace {
class EngineLineRecords : public testing::Test {
protected:
    void SetUp() override { MainBundle::setApplication(MainBundle::Application::Engine); }
};

const QString kBracketed = QStringLiteral(
    "[             0][          1234][          1234][          1234][          1234][           100]"
    "[    12.50kB/s][       0:00:00][          FULL][Users/a/b c.txt]");
} // namespace

TEST_F(EngineLineRecords, TransferLinesFillTheirFieldsAndNothingElse)
{
    FileTransferData record;
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(kBracketed, &record, 0), 0);
    EXPECT_EQ(record.size().trimmed(), "1234");
    EXPECT_EQ(record.per().trimmed(), "100");
    EXPECT_EQ(record.trf_type().trimmed(), "FULL");
    EXPECT_EQ(record.fname(), "Users/a/b c.txt");
    // Only the ten columns: the other fields stay empty.
    EXPECT_TRUE(record.file_ver().isNull());
    EXPECT_TRUE(record.chk().isNull());
    EXPECT_TRUE(record.complete_seekid().isNull());

    ASSERT_EQ(
        ZPSYNCParser::ParseLineStr(
            u"<item fname=\"x\" per=\"7\" chk=\"abc\" complete_seekid=\"9\" enc_name=\"E\" unknown=\"u\"/>",
            &record, 0),
        0);
    EXPECT_EQ(record.fname(), "x");
    EXPECT_EQ(record.chk(), "abc");
    EXPECT_EQ(record.complete_seekid(), "9");
    EXPECT_TRUE(record.size().isNull()) << "cleared before the next line";
    EXPECT_EQ(record.description(), "mModTime  \nmEncFile E \nmMPCName  \nmFolderID ");

    // The windowed application's record stops at "mod_time".
    MainBundle::setApplication(MainBundle::Application::Windowed);
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(u"<item fname=\"x\" mod_time=\"5\" chk=\"abc\"/>", &record, 0), 0);
    EXPECT_EQ(record.mod_time(), "5");
    EXPECT_TRUE(record.chk().isNull());
}

TEST_F(EngineLineRecords, ListingRecordsTakeOnlyTheirOwnKeys)
{
    const QString line =
        QStringLiteral("<item fname=\"/a\" resname=\"/r\" restype=\"F\" size=\"3\" file_ver=\"2\" ver=\"7\" "
                       "mod_time=\"m\" lmd=\"l\" thumb=\"1\" in_trash=\"0\" ref_id=\"R\"/>");
    VornFileListHandler vorn;
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(line, &vorn, 1), 0);
    EXPECT_EQ(vorn.fileName(), "/a");
    EXPECT_EQ(vorn.fileVersion(), "2");
    EXPECT_EQ(vorn.modificationTime(), "m");
    EXPECT_EQ(vorn.refId(), "R");
    EXPECT_EQ(vorn.file_ver(), vorn.fileVersion());

    RestFileListHandler rest;
    rest.setMessageStatus(QStringLiteral("ok"));
    rest.setErrorDescription(QStringLiteral("collected"));
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(line, &rest, 1), 0);
    EXPECT_EQ(rest.fileName(), "/r");
    EXPECT_EQ(rest.fileVersion(), "7");
    EXPECT_EQ(rest.modificationTime(), "l");
    EXPECT_EQ(rest.inTrash(), "0");
    // Its user's fields survive parsing.
    EXPECT_EQ(rest.messageStatus(), "ok");
    EXPECT_EQ(rest.errorDescription(), "collected");

    DeleteHandlerData deleted;
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(u"<item op=\"DELETE\" fname=\"/x\" tot_items_deleted=\"4\"/>",
                                         &deleted, 1),
              0);
    EXPECT_EQ(deleted.operationStatus(), "DELETE");
    EXPECT_EQ(deleted.fileName(), "/x");
    EXPECT_EQ(deleted.totalItemsDeleted(), "4");
}

TEST(EngineLineDecoder, DeliversWholeLinesOnly)
{
    EngineLineDecoder decoder;
    EXPECT_EQ(decoder.feed("first half of a"), "");
    EXPECT_EQ(decoder.feed(" line\nand a second"), "first half of a line\n");
    EXPECT_EQ(decoder.feed(" one\nthird\n"), "and a second one\nthird\n");
    EXPECT_FALSE(decoder.hasRest());
    EXPECT_EQ(decoder.feed("no end"), "");
    EXPECT_EQ(decoder.takeRest(), "no end");
    EXPECT_FALSE(decoder.hasRest());
}

TEST(EngineLineDecoder, SplitCharactersWaitAndForeignBytesBecomeMacOSRoman)
{
    EngineLineDecoder decoder;
    const QByteArray euro = "\xe2\x82\xac"; // three UTF-8 bytes
    EXPECT_EQ(decoder.feed("price " + euro.left(2)), "");
    EXPECT_EQ(decoder.feed(euro.mid(2) + "5\n"), QString::fromUtf8("price \u20ac5\n"));

    // A line that is not UTF-8 is the older Mac encoding: 0xA5 is a bullet, 0x8E an e acute.
    EXPECT_EQ(decoder.feed("\xa5 caf\x8e\n"), QString::fromUtf8("\u2022 caf\u00e9\n"));
    // Each line is decided on its own.
    EXPECT_EQ(decoder.feed("ok \xc3\xa9\nold \x8e\n"), QString::fromUtf8("ok \u00e9\nold \u00e9\n"));
    // A byte order mark inside the text stays a character, at a line's start as anywhere.
    EXPECT_EQ(decoder.feed("a\n\xef\xbb\xbf"
                           "b\n"),
              QString::fromUtf8("a\n\ufeffb\n"));
    EXPECT_EQ(EngineLineDecoder::decodeMacOSRoman("\xdb\xf0"), QString::fromUtf8("\u20ac\uf8ff"));
}

TEST(EngineLineDecoder, ALineTooLongGoesAndTheLinesAroundItStayInOrder)
{
    EngineLineDecoder decoder;
    decoder.setLineLimit(12);
    EXPECT_EQ(decoder.feed("one\ntwo\nmuch too long\nthree\nfour\nstart of"), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(decoder.feed(" it\n"
                           "caf\x8e\n"),
              QString::fromUtf8("start of it\ncaf\u00e9\n"));
    EXPECT_EQ(decoder.droppedLines(), 1);
    EXPECT_EQ(decoder.droppedBytes(), 14);
}
