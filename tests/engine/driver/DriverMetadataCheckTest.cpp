#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverMetadataCheck.h"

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

TEST(DriverMetadataCheck, ACheckWritesThePageRunsTheEngineAndFailsTheFilesItsAnswerLeavesOut)
{
    QTemporaryDir dir;
    DriverState state;
    state.checkSumVornTempPath = dir.path() + "/";
    state.cluFileCount = 7;
    QString input;
    QStringList arguments;
    DriverMetadataCheck::Run run;
    run.cancelled = [] { return false; };
    run.writeInput = [&](const QString &path, const QString &text) {
        input = text;
        return path == dir.path() + "/mdtCheck-7.txt";
    };
    run.passwordFile = "/k/pw";
    run.privateKeyFile = "/k/key";
    run.portArgument = "--port=8";
    run.destination = "acct@127.0.0.1::home/";
    // The engine answers two of the three files and leaves error text.
    run.runEngine = [&](const QStringList &a) {
        arguments = a;
        writeFile(dir.path() + "/mdtCheck_OutData-7.txt",
                  (line("SUCCESS", "/p/a") + "\n" + line("FAILURE", "/p/b")).toUtf8());
        return QString("qvorn error: connection lost");
    };
    const QVariantMap page{
        {"/p/a", QVariantMap{{"FILE_PATH", "/p/a"}, {"CHECKSUM_VALUE", "c1"}, {"CHECKSUM_FILELMD", "01-02-2024 10:00:00"},
                             {"FILE_SIZE", 10}, {"CHECKSUM_FILESEEKID", "1"}, {"CHECKSUM_FOLDERSEEKID", "2"},
                             {"CHECKSUM_FULLPATHSEEKID", "3"}}},
        {"/p/b", QVariantMap{{"FILE_PATH", "/p/b"}}},
        {"/p/c", QVariantMap{{"FILE_PATH", "/p/c"}}},
    };
    const auto uploads = DriverMetadataCheck::performSyncCheckForNonDedupUser(page, state, run);
    ASSERT_TRUE(uploads) << "the answer is read all the same";
    ASSERT_EQ(uploads->size(), 1);
    EXPECT_EQ(uploads->at(0).toMap().value("FILE_PATH"), "/p/b");
    EXPECT_TRUE(input.startsWith("/p/a:c1$")) << input.toStdString();
    EXPECT_TRUE(input.contains("\n/p/b\n/p/c")) << "records without a checksum go as bare paths";
    EXPECT_EQ(arguments.mid(3, 3), (QStringList{"--files-from=" + dir.path() + "/mdtCheck-7.txt",
                                                "--o=" + dir.path() + "/mdtCheck_OutData-7.txt",
                                                "--e=" + dir.path() + "/mdtCheck_ErrorData-7.txt"}));
    EXPECT_EQ(state.cluFileCount, 8u);
    EXPECT_EQ(state.fileInSyncCount, 1);
    EXPECT_EQ(state.mFailedBackupFiles, QStringList{"/p/c"}) << "the file left out is not passed as done";
    EXPECT_EQ(state.mFailureCount, 1);
    EXPECT_FALSE(state.mdtCreationInprogress);

    run.cancelled = [] { return true; };
    EXPECT_FALSE(DriverMetadataCheck::performSyncCheckForNonDedupUser(page, state, run));
    EXPECT_EQ(state.mFailureCount, 1) << "a cancelled check fails nothing";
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
