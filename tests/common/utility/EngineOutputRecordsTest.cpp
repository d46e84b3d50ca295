#include "tests/support/QtPrinters.h"

#include "common/platform/MainBundle.h"
#include "common/utility/FileTransferRateData.h"
#include "common/utility/PropertiesDataHandler.h"
#include "common/utility/PutBackData.h"
#include "common/utility/QuotaHandlerData.h"
#include "common/utility/RenameHandlerData.h"
#include "common/utility/SearchData.h"
#include "common/utility/VersionData.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"

#include <gtest/gtest.h>

namespace {
constexpr int kElementsOnly = 10;

template <typename Record> void parse(Record &record, const QString &line, int type = kElementsOnly)
{
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(line, &record, type), 0) << line.toStdString();
}

class EngineOutputRecords : public testing::Test {
protected:
    void SetUp() override { MainBundle::setApplication(MainBundle::Application::Windowed); }
};

TEST_F(EngineOutputRecords, PropertiesTakeTheirKeysAndForgetThemOnTheNextLine)
{
    PropertiesDataHandler record;
    parse(record, R"(<item create_time="1" mod_time="2" access_time="3" size="4" files_count="5" x="9"/>)");
    EXPECT_EQ(record.createTime(), "1");
    EXPECT_EQ(record.modificationTime(), "2");
    EXPECT_EQ(record.accessTime(), "3");
    EXPECT_EQ(record.fileSize(), "4");
    EXPECT_EQ(record.filesCount(), "5");

    EXPECT_EQ(ZPSYNCParser::ParseLineStr(u"summary: done", &record, kElementsOnly), -2);
    EXPECT_TRUE(record.createTime().isEmpty());
    EXPECT_TRUE(record.modificationTime().isEmpty());
    EXPECT_TRUE(record.accessTime().isEmpty());
    EXPECT_TRUE(record.fileSize().isEmpty());
    EXPECT_TRUE(record.filesCount().isEmpty());
}

TEST_F(EngineOutputRecords, QuotaAcceptsBothKeySpellings)
{
    struct Case {
        QString line;
        int type;
    };
    const QList<Case> cases = {
        {R"(<item quota_used="  52428800" files_count="1200" totalquota="107374182400"/>)", kElementsOnly},
        {R"(<item usedquota="  52428800" filecount="1200" totalquota="107374182400"/>)", kElementsOnly},
        {"[  52428800][1200]", 5},
    };
    for (const Case &c : cases) {
        QuotaHandlerData record;
        parse(record, c.line, c.type);
        EXPECT_EQ(record.usedQuota(), "  52428800") << c.line.toStdString();
        EXPECT_EQ(record.totalFilesCount(), "1200") << c.line.toStdString();
        EXPECT_EQ(record.totalQuota(), c.type == 5 ? QString() : QString("107374182400"));
    }
    QuotaHandlerData record;
    parse(record, R"(<item UsedQuota="1" quota_Used="2"/>)");
    EXPECT_TRUE(record.usedQuota().isEmpty());
}

TEST_F(EngineOutputRecords, TransferRateRenameAndPutBack)
{
    FileTransferRateData rate;
    parse(rate, R"(<item trf_type="U" trf_rate="1.5 MB/s" rate_trf="x"/>)");
    EXPECT_EQ(rate.FileTransferType(), "U");
    EXPECT_EQ(rate.FileTransferRate(), "1.5 MB/s");

    RenameHandlerData rename;
    parse(rename, R"(<item op_status="failed" oldname="/a/b &amp; c" newname="/a/d" desc="exists"/>)");
    EXPECT_EQ(rename.operationStatus(), "failed");
    EXPECT_EQ(rename.oldName(), "/a/b & c");
    EXPECT_EQ(rename.newName(), "/a/d");
    EXPECT_EQ(rename.errDesc(), "exists");
    rename.setErrorDesc("changed");
    EXPECT_EQ(rename.errDesc(), "changed");

    PutBackData putBack;
    parse(putBack, R"(<item op="putback" fname="/a/b" tot_items_moved="3" op_end="1"/>)");
    EXPECT_EQ(putBack.op(), "putback");
    EXPECT_EQ(putBack.fname(), "/a/b");
    EXPECT_EQ(putBack.totItemsMoved(), "3");
    EXPECT_EQ(putBack.opEnd(), "1");
    putBack.setfname("/c");
    EXPECT_EQ(putBack.fname(), "/c");
    putBack.ClearData();
    EXPECT_TRUE(putBack.fname().isEmpty());
    EXPECT_TRUE(putBack.op().isEmpty());
}

TEST_F(EngineOutputRecords, VersionReadsTheSizeAsANumber)
{
    VersionData record;
    parse(record, "[1700000000][    2048][7]", 3);
    EXPECT_EQ(record.LMD(), "1700000000");
    EXPECT_EQ(record.SizeinBytes(), 2048.0);
    EXPECT_TRUE(record.size().isEmpty());
    EXPECT_EQ(record.version(), "7");

    const QList<QPair<QString, double>> sizes = {
        {"  12.5", 12.5}, {"12abc", 12.0}, {"abc", 0.0}, {"", 0.0},   {"1e3", 1000.0},
        {"1e", 1.0},      {"-3", -3.0},    {"+4", 4.0},  {".5", 0.5}, {" - 3", 0.0},
    };
    for (const auto &[text, expected] : sizes) {
        record.Data(text, u"size");
        EXPECT_DOUBLE_EQ(record.SizeinBytes(), expected) << text.toStdString();
    }

    // The caller's fields go with the rest on the next line.
    record.setFileName("/a/b");
    record.setSize("2 KB");
    record.setVersionID(4);
    parse(record, "[1][2][3]", 3);
    EXPECT_TRUE(record.fileName().isEmpty());
    EXPECT_TRUE(record.size().isEmpty());
    EXPECT_FALSE(record.versionID().isValid());
    record.ClearData();
    EXPECT_EQ(record.SizeinBytes(), 0.0);
    EXPECT_TRUE(record.LMD().isEmpty());
}

TEST_F(EngineOutputRecords, SearchFieldsAreNamedByTheirKeysExactly)
{
    SearchData record;
    parse(record, R"(<item mod_time="1" size="2" file_ver="3" in_trash="0" fname="/a b" perm="rw" index="7" )"
                  R"(fnameold="/old" files_found="12" restype="f"/>)");
    EXPECT_EQ(record.ModifiedTime(), "1");
    EXPECT_EQ(record.FileSize(), "2");
    EXPECT_EQ(record.FileVersion(), "3");
    EXPECT_EQ(record.InTrash(), "0");
    EXPECT_EQ(record.FilePath(), "/a b");
    EXPECT_EQ(record.Permissions(), "rw");
    EXPECT_EQ(record.FileIndex(), "7");
    EXPECT_EQ(record.FilePathOld(), "/old");
    EXPECT_EQ(record.FileFoundCount(), "12");
    EXPECT_EQ(record.resType(), "f");

    // A search line without "perm" after one that had it.
    parse(record, "[1700000000][  10][1][0][/x]", 1);
    EXPECT_TRUE(record.Permissions().isEmpty());
    EXPECT_EQ(record.FileSize(), "  10");
    EXPECT_EQ(record.FilePath(), "/x");

    // The listing's "fnameOld" column is not the field "fnameold".
    parse(record, "[1][2][3][0][/a][9][/old]", 8);
    EXPECT_EQ(record.FileIndex(), "9");
    EXPECT_TRUE(record.FilePathOld().isEmpty());
    parse(record, R"(<item FNAME="/a" Size="1" unknown="z"/>)");
    EXPECT_TRUE(record.FilePath().isEmpty());
    EXPECT_TRUE(record.FileSize().isEmpty());
}

TEST_F(EngineOutputRecords, DictionaryKeepsOnlyTheCurrentLine)
{
    ZPSYNCParserDictionaryData record;
    EXPECT_TRUE(record.dataDictionary().isEmpty());
    parse(record, R"(<item dbtype="2" server="s1" a="x &lt; y"/>)");
    EXPECT_EQ(record.dataDictionary(), (QVariantMap{{"dbtype", "2"}, {"server", "s1"}, {"a", "x < y"}}));

    parse(record, R"(<item dbtype="3" dbtype="4"/>)");
    EXPECT_EQ(record.dataDictionary(), (QVariantMap{{"dbtype", "4"}}));

    parse(record, "[  7][9]", 5);
    EXPECT_EQ(record.dataDictionary(), (QVariantMap{{"quota_used", "  7"}, {"files_count", "9"}}));

    EXPECT_EQ(ZPSYNCParser::ParseLineStr(u"[1]", &record, 5), -1);
    EXPECT_TRUE(record.dataDictionary().isEmpty());
}
} // namespace
