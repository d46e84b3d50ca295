#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverLinkResponses.h"
#include "engine/driver/DriverMetadataCheck.h"
#include "engine/driver/DriverState.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

QString line(const QString &status, const QString &name, const QString &size = "10")
{
    return QStringLiteral("<item fname=\"%1\" checksum=\"c%1\" fileSeekID=\"1\" folderSeekID=\"2\" mdt=\"1700000000\" "
                          "fileSize=\"%2\" status=\"%3\" fullPathSeekID=\"3\"/>")
        .arg(name, size, status);
}

QVariantMap recordOf(const QString &name, const QString &size = "10")
{
    return DriverMetadataCheck::readAnswerLine(line("SUCCESS", name, size))->record;
}

class DriverLinkResponsesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DriverState state;
    bool cancel = false;
    QList<std::pair<QVariantMap, bool>> nonUploaded;
    QList<QVariantMap> progress;
    QVariantList existing;
    QList<QVariantList> uploads;
    int stops = 0;

    DriverLinkResponses make()
    {
        DriverLinkResponses::Hooks hooks;
        hooks.cancelled = [this] { return cancel; };
        hooks.nonUploadedFile = [this](const QVariantMap &r, bool linked) { nonUploaded.append({r, linked}); };
        hooks.syncedProgress = [this](const QVariantMap &r) { progress << r; };
        hooks.startExistingChecksumLinks = [this](const QVariantList &r) { existing = r; };
        hooks.stopForCancel = [this] { ++stops; };
        hooks.writeForUpload = [this](const QVariantList &r) { uploads << r; };
        return DriverLinkResponses(state, hooks);
    }
    QString answer(const QStringList &lines)
    {
        const QString path = dir.filePath("OutData_checksumLink0.txt");
        writeFile(path, lines.join('\n').toUtf8());
        return path;
    }
};

TEST_F(DriverLinkResponsesTest, AChecksumCheckSplitsHeldChecksumsFromUploads)
{
    state.fileExists = true;
    const QString path = answer({line("SUCCESS", "/a", "40"), line("FAILURE", "/b"), "<item fname=\"/short\"/>",
                                 line("SUCCESS", "/c", "2"), line("SUCCESS", "")});
    const auto uploadsOut = make().checksumResponse(path);
    ASSERT_TRUE(uploadsOut);
    ASSERT_EQ(uploadsOut->size(), 1);
    EXPECT_EQ(uploadsOut->first().toMap(), DriverMetadataCheck::readAnswerLine(line("FAILURE", "/b"))->record);
    EXPECT_EQ(state.totaFileCount, 2u);
    EXPECT_EQ(state.fileInSyncCount, 2);
    EXPECT_EQ(state.mTotalSyncSize, 42u);
    EXPECT_FALSE(state.fileExists) << "uploads were handed over";
    EXPECT_EQ(state.listOfExistingChecksums, (QVariantList{"c/a", "c/c"}));
    ASSERT_EQ(existing.size(), 2);
    EXPECT_EQ(existing[0].toMap().keys(), (QStringList{"CHECKSUM_VALUE", "FILE_PATH", "FILE_SIZE"}));
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0].value("transferMode"), "[Sync File]");
    EXPECT_FALSE(nonUploaded[0].second);
}

TEST_F(DriverLinkResponsesTest, EmptyAndCancelledChecksumAnswers)
{
    EXPECT_FALSE(make().checksumResponse(answer({})));
    EXPECT_FALSE(make().checksumResponse(dir.filePath("missing")));
    cancel = true;
    EXPECT_FALSE(make().checksumResponse(answer({line("FAILURE", "/b")})));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(state.mFilesEnumerationComplete);
}

TEST_F(DriverLinkResponsesTest, LinkAnswersCountHeldFilesInSyncAndLinkedFilesBackedUp)
{
    state.listOfExistingFiles = {recordOf("/held", "5")};
    QVariantMap numeric = recordOf("/new", "7");
    numeric.insert("FILE_SIZE", 7); // the database gives numbers; the engine gives text
    state.listOfNonExistingFiles = {numeric, recordOf("/broken")};
    make().linkResponse(answer({line("SUCCESS", "/held", "5"), line("SUCCESS", "/new", "7"),
                                line("FAILURE", "/broken"), line("SUCCESS", "/stranger")}),
                        "alice");
    EXPECT_TRUE(state.listOfExistingFiles.isEmpty());
    EXPECT_TRUE(state.listOfNonExistingFiles.isEmpty());
    EXPECT_EQ(state.fileInSyncCount, 1);
    EXPECT_EQ(state.mSuccessCount, 1);
    EXPECT_EQ(state.totaFileCount, 2u);
    EXPECT_EQ(state.mTotalSyncSize, 5u);
    EXPECT_EQ(state.mTotalBackedupSize, 7u);
    EXPECT_EQ(state.mTotalTransferedBytes3, 7u);
    ASSERT_EQ(nonUploaded.size(), 2);
    EXPECT_EQ(nonUploaded[0].first.value("transferMode"), "[Sync File]");
    EXPECT_FALSE(nonUploaded[0].second);
    EXPECT_EQ(nonUploaded[1].first.value("transferMode"), "[Full Backup]");
    EXPECT_TRUE(nonUploaded[1].second);
    EXPECT_EQ(state.checksumValuesForUpload.size(), 1) << "a failed link is uploaded";
    EXPECT_TRUE(uploads.isEmpty()) << "fewer than 1,000 wait";
}

TEST_F(DriverLinkResponsesTest, FailedLinksGoToUploadOneBatchOfAThousandPerAnswer)
{
    QStringList lines;
    for (int i = 0; i < 2001; ++i)
        lines << line("FAILURE", QStringLiteral("/f%1").arg(i));
    state.fileExists = true;
    make().linkResponse(answer(lines), "alice");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].size(), 1000);
    EXPECT_EQ(state.checksumValuesForUpload.size(), 1001);
    EXPECT_FALSE(state.fileExists);
    EXPECT_FALSE(state.isBackupInProgress);
}

TEST(DriverNonUploadedFiles, EveryFileIsRecordedAndOnlyALinkedOneIsLogged)
{
    QStringList recorded, logged;
    const auto add = [&](const QString &path) { recorded << path; };
    const auto log = [&](const QString &line) { logged << line; };
    const QVariantMap file{{"FILE_PATH", "/a/b.txt"}, {"FILE_SIZE", "2048"}, {"transferMode", "[Full Backup]"}};
    DriverLinkResponses::nonUploadedFile(file, false, add, log);
    DriverLinkResponses::nonUploadedFile(file, true, add, log);
    EXPECT_EQ(recorded, (QStringList{"/a/b.txt", "/a/b.txt"}));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("[Full Backup] Backed up file: /a/b.txt File Size: ")) << logged[0].toStdString();
}

} // namespace
