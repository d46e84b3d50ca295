#include "DriverTestSupport.h"

#include "driver/DriverMetadataCheck.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {
QString line(const QString &status, const QString &name, const QString &size = "10")
{
    return QStringLiteral("<item fname=\"%1\" checksum=\"abc\" fileSeekID=\"1\" folderSeekID=\"2\" mdt=\"1700000000\" "
                          "fileSize=\"%2\" status=\"%3\" fullPathSeekID=\"3\"/>")
        .arg(name, size, status);
}
} // namespace

TEST(DriverMetadataCheck, TheCheckNamesItsNumberedFilesAndArguments)
{
    const auto files = DriverMetadataCheck::filesFor("/w/", 4);
    EXPECT_EQ(files.input, "/w/mdtCheck-4.txt");
    EXPECT_EQ(files.output, "/w/mdtCheck_OutData-4.txt");
    EXPECT_EQ(files.error, "/w/mdtCheck_ErrorData-4.txt");
    EXPECT_EQ(DriverMetadataCheck::arguments(files, "/k/pw", "/k/key", "--port=8", "acct@127.0.0.1::home/"),
              (QStringList{"--encode", "--xml-output", "--mdt-check", "--files-from=/w/mdtCheck-4.txt",
                           "--o=/w/mdtCheck_OutData-4.txt", "--e=/w/mdtCheck_ErrorData-4.txt", "--password-file=/k/pw",
                           "--pvt-key=/k/key", "--port=8", "acct@127.0.0.1::home/"}));
}

TEST(DriverMetadataCheck, AnswersSplitIntoFilesInSyncAndFilesToUpload)
{
    QTemporaryDir dir;
    DriverState state;
    state.fileExists = true;
    const QString output = dir.path() + "/out.txt";
    EXPECT_FALSE(DriverMetadataCheck::parseResponse(output, state, {}, {})) << "no answer at all";
    writeFile(output, (QStringList{line("SUCCESS", "/a", "40"), line("FAILURE", "/b"), "<item fname=\"/short\"/>",
                                   line("FAILURE", "")})
                          .join('\n')
                          .toUtf8());
    QList<QVariantMap> synced;
    const auto uploads =
        DriverMetadataCheck::parseResponse(output, state, {}, [&](const QVariantMap &r) { synced << r; });
    ASSERT_TRUE(uploads);
    ASSERT_EQ(uploads->size(), 1);
    EXPECT_EQ(uploads->at(0).toMap().value("FILE_PATH"), "/b");
    EXPECT_EQ(uploads->at(0).toMap().value("CHECKSUM_FULLPATHSEEKID"), "3");
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced[0].value("FILE_PATH"), "/a");
    EXPECT_EQ(state.fileInSyncCount, 1);
    EXPECT_EQ(state.mTotalSyncSize, 40u);
    EXPECT_FALSE(state.fileExists);
}

TEST(DriverMetadataCheck, TheTaskIsUnfinishedInExactlyOneState)
{
    for (int bits = 0; bits < 8; ++bits) {
        DriverState state;
        state.mdtCreationInprogress = bits & 1;
        state.mEngineOneFinishedTask = bits & 2;
        state.mEngineTwoFinishedTask = bits & 4;
        EXPECT_EQ(DriverMetadataCheck::isMDTTaskFinished(state), bits != 2) << bits;
    }
}
