#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverLinkRuns.h"
#include "engine/driver/DriverMetadataCheck.h"
#include "engine/driver/DriverState.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

QString answerLine(const QString &status, const QString &name)
{
    return QStringLiteral("<item fname=\"%1\" checksum=\"c\" fileSeekID=\"1\" folderSeekID=\"2\" mdt=\"1700000000\" "
                          "fileSize=\"10\" status=\"%2\" fullPathSeekID=\"3\"/>")
        .arg(name, status);
}

QVariantMap file(int i)
{
    return DriverMetadataCheck::readAnswerLine(answerLine("SUCCESS", QStringLiteral("/f%1").arg(i)))->record;
}

class DriverLinkRunsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DriverState state;
    QList<QStringList> runs;
    QString runError;
    QString errorText;
    QStringList marked, inputs;
    QVariantList fetched;
    int stops = 0;
    std::unique_ptr<DriverLinkResponses> responses;
    std::unique_ptr<DriverLinkRunErrors> errors;

    DriverLinkRuns make()
    {
        state.checkSumVornTempPath = dir.path() + "/";
        state.mIsVornUser = true;
        responses = std::make_unique<DriverLinkResponses>(
            state, DriverLinkResponses::Hooks{[] { return false; }, {}, {}, {}, {}, {}, {}});
        DriverLinkRunErrors::Hooks errorHooks;
        errorHooks.markNotConsidered = [this](const QString &path) { marked << path; };
        errors = std::make_unique<DriverLinkRunErrors>(state, errorHooks);
        DriverLinkRuns::Hooks hooks;
        hooks.cancelled = [] { return false; };
        hooks.filesForChecksums = [this](const QStringList &) { return fetched; };
        hooks.engine.writeInput = [this](const QString &path, const QString &contents) {
            inputs << path;
            writeFile(path, contents.toUtf8());
            return true;
        };
        hooks.engine.runEngine = [this](const QStringList &arguments) {
            runs << arguments;
            // Every file of the input is linked; the error file gets what the test asks for.
            const QString input = arguments[3].mid(QStringLiteral("--files-from=").size());
            QStringList answer;
            for (const QString &line : readAll(input).split('\n'))
                answer << answerLine("SUCCESS", line.section(':', 0, 0));
            writeFile(arguments[4].mid(4), answer.join('\n').toUtf8());
            writeFile(arguments[5].mid(4), errorText.toUtf8());
            return runError;
        };
        hooks.engine.portArgument = [] { return QStringLiteral("--port=4437"); };
        hooks.engine.passwordFileArgument = [] { return QStringLiteral("--password-file=/k/p"); };
        hooks.engine.privateKeyArgument = [] { return QStringLiteral("--pvt-key=/k/v"); };
        hooks.engine.destination = [] { return QStringLiteral("alice@127.0.0.1::home/"); };
        hooks.markNotConsidered = [this](const QString &path) { marked << path; };
        hooks.stopForCancel = [this] { ++stops; };
        return DriverLinkRuns(state, hooks, *responses, *errors);
    }
};

TEST_F(DriverLinkRunsTest, HeldChecksumsAreLinkedInSlicesOfAThousand)
{
    for (int i = 0; i < 2500; ++i)
        fetched << file(i);
    auto linker = make();
    linker.createLinksForChecksums({"c"});
    ASSERT_EQ(runs.size(), 2) << "500 files wait for more";
    EXPECT_EQ(runs[0], (QStringList{"--encode", "--port=4437", "--dedup-check",
                                    "--files-from=" + dir.path() + "/dedupLink-0.txt",
                                    "--o=" + dir.path() + "/dedupLink_OutData-0.txt",
                                    "--e=" + dir.path() + "/dedupLink_ErrorData-0.txt", "alice@127.0.0.1::home/",
                                    "--password-file=/k/p", "--pvt-key=/k/v"}));
    EXPECT_TRUE(runs[1][3].endsWith("dedupLink-1.txt"));
    EXPECT_EQ(state.fileInSyncCount, 2000);
    EXPECT_EQ(state.allLinkCreationFileDetails.size(), 500);
    EXPECT_EQ(state.listOfExistingFiles.size(), 500);
    EXPECT_FALSE(state.isLinkCreationInProgress) << "cleared once the slices ran";

    linker.performLinkCreation(state.allLinkCreationFileDetails);
    EXPECT_EQ(runs.size(), 3);
    EXPECT_EQ(state.fileInSyncCount, 2500);
    EXPECT_FALSE(state.isLinkCreationInProgress);
}

TEST_F(DriverLinkRunsTest, ARunThatFailsOrReportsFinalErrorsFailsItsFiles)
{
    for (int i = 0; i < 3; ++i)
        state.listOfExistingFiles << file(i);
    auto linker = make();
    runError = "qvorn: connection reset";
    linker.performLinkCreation(state.listOfExistingFiles);
    EXPECT_EQ(state.mFailureCount, 3);
    EXPECT_EQ(marked, (QStringList{"/f0", "/f1", "/f2"}));
    EXPECT_EQ(state.fileInSyncCount, 0) << "nothing of a failed run counts as linked";
    EXPECT_TRUE(state.listOfExistingFiles.isEmpty());

    runError.clear();
    marked.clear();
    errorText = "[/f7] link failed";
    state.listOfExistingFiles = {file(7)};
    linker.performLinkCreation(state.listOfExistingFiles);
    EXPECT_EQ(marked, QStringList{"/f7"}) << "the error file's named files fail";
    EXPECT_EQ(state.mFailureCount, 4);
}

} // namespace
