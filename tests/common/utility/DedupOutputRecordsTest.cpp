#include "common/platform/MainBundle.h"
#include "common/utility/DedupChecksumData.h"
#include "common/utility/DedupFileIndexData.h"
#include "common/utility/DedupSearchData.h"
#include "common/utility/ZPSYNCParser.h"

#include <gtest/gtest.h>

namespace {

class DedupOutputRecords : public testing::Test {
protected:
    void SetUp() override { MainBundle::setApplication(MainBundle::Application::Engine); }
};

TEST_F(DedupOutputRecords, SearchRowsFillEveryFieldByItsExactKey)
{
    DedupSearchData record;
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(
                  uR"(<item fname="/a/b &amp; c.txt" checksum="abc" version="3" repo_number="7" soft_link="1" )"
                  uR"(ref_id="912" fullpath_seekid="fp9" Checksum="X" extra="y"/>)",
                  &record, 0),
              0);
    EXPECT_EQ(record.fname, QString("/a/b & c.txt"));
    EXPECT_EQ(record.checksum, QString("abc")); // "Checksum" names no field
    EXPECT_EQ(record.version, QString("3"));
    EXPECT_EQ(record.repo_number, QString("7"));
    EXPECT_EQ(record.soft_link, QString("1"));
    EXPECT_EQ(record.ref_id, QString("912"));
    EXPECT_EQ(record.fullpath_seekid, QString("fp9"));
    EXPECT_EQ(record.description(), "fileName /a/b & c.txt \nfileChecksum abc  \nrefID 912 \nsoftLink 1 \n"
                                    "version 3 \nrepoNumber 7 \nfullpath_seekid fp9");

    // Nothing of one line survives into the next.
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(uR"(<item fname="/x" checksum=""/>)", &record, 0), 0);
    EXPECT_EQ(record.fname, QString("/x"));
    ASSERT_TRUE(record.checksum.has_value());
    EXPECT_TRUE(record.checksum->isEmpty());
    EXPECT_FALSE(record.ref_id.has_value());
    EXPECT_FALSE(record.soft_link.has_value());
}

TEST_F(DedupOutputRecords, AStatusTheLineDidNotCarryStaysAbsent)
{
    DedupChecksumData record;
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(
                  uR"(<item fname="/f" checksum="c" fileSeekID="s" folderSeekID="d" mdt="17" fileSize="5" )"
                  uR"(fullPathSeekID="p"/>)",
                  &record, 0),
              0);
    EXPECT_EQ(record.fullPathSeekID, QString("p"));
    EXPECT_EQ(record.mdt, QString("17"));
    EXPECT_FALSE(record.status.has_value());
    EXPECT_EQ(record.description(),
              "fileName /f \nfileChecksum c  \nfileSeekID s \nfolderSeekID d \nmdt 17 \nfileSize 5 \nstatus (null)");
    record.Data(u"FAILURE", u"status");
    EXPECT_EQ(record.status, QString("FAILURE"));
    record.Data(u"x", u"STATUS");
    EXPECT_EQ(record.status, QString("FAILURE"));

    // Clearing twice leaves everything absent.
    record.ClearData();
    record.ClearData();
    EXPECT_FALSE(record.fname.has_value());
    EXPECT_FALSE(record.status.has_value());
}

TEST_F(DedupOutputRecords, IndexEntriesCarryTheFieldsTheSyncChecksRead)
{
    DedupFileIndexData record;
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(
                  uR"(<item mod_time="1700000000000000000" size="10" file_ver="2" in_trash="0" thumb="0" )"
                  uR"(restype="D" index="41" fnameold="" attrib_ornt="" attrib_star="" attrib_desc="" )"
                  uR"(share_id="0" fname="/Users/a/Docs" last_recreate_time="1699" fullpath_seekid="fp"/>)",
                  &record, 0),
              0);
    EXPECT_EQ(record.restype, QString("D"));
    EXPECT_EQ(record.index, QString("41"));
    EXPECT_EQ(record.fname, QString("/Users/a/Docs"));
    EXPECT_EQ(record.last_recreate_time, QString("1699"));
    EXPECT_EQ(record.fullpath_seekid, QString("fp"));
    EXPECT_EQ(record.file_ver, QString("2"));
    EXPECT_EQ(record.mod_time, QString("1700000000000000000"));
}

} // namespace
