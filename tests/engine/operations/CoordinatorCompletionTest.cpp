#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"

#include "engine/operations/QuarvelCompletionReconciliation.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Reconciliation = QuarvelCompletionReconciliation;

struct Counts {
    quint64 considered = 0;
    quint64 success = 0;
    quint64 sync = 0;
    quint64 failure = 0;
    quint64 special = 0;
    quint64 fetched = 0;
};

QuarvelCoreOperationStatsModel statsOf(const Counts &c)
{
    QuarvelCoreOperationStatsModel stats;
    stats.setFileCountConsideredForEngine(c.considered);
    stats.setFileCountSuccessForEngine(c.success);
    stats.setFileCountSyncForEngine(c.sync);
    stats.setFileCountFailureForEngine(c.failure);
    stats.setFileCountSpecialErrorForEngine(c.special);
    stats.setFileCountSyncFetchedFromDB(c.fetched);
    return stats;
}

class CompletionTest : public ::testing::Test {
protected:
    CompletionTest()
        : bundle(
              MainBundle::Application::Engine,
              {{"ProfileHomeFolderPath", homes.path() + "/%@"},
               {"PermissionDeniedFolderFilePath", "%@/.local/share/Quarvel/%@/PermissionDeniedFolders.plist"},
               {"PermissionDeniedLocalFolderFilePath",
                "%@/.local/share/Quarvel/%@/PermissionDeniedLocalFolders.plist"},
               {"PermissionDeniedNetworkDriveFolderFilePath",
                "%@/.local/share/Quarvel/%@/PermissionDeniedNetworkDriveFolders.plist"}})
    {
        operation.user = "carol";
        operation.profile = "alice";
    }

    void run(QuarvelCoreOperationStatsModel &stats, const Reconciliation::Missing &missing)
    {
        Reconciliation::updateFileStatsWithMissingFilesCount(
            stats, operation, missing, [this](const QString &text) { traces.append(text); },
            [this](const QuarvelOperationErrorDataModel &entry) { entries.append(entry); });
    }
    void writeNewLineLists(const QVariantMap &lists)
    {
        const QString path = Reconciliation::newLineListPath(operation);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(path, lists));
    }
    QStringList entryFiles() const
    {
        QStringList files;
        for (const auto &entry : entries)
            files.append(entry.errorFileName());
        return files;
    }

    QTemporaryDir homes;
    TestBundle bundle;
    Reconciliation::Operation operation;
    QStringList traces;
    QList<QuarvelOperationErrorDataModel> entries;
};

} // namespace

TEST_F(CompletionTest, MissingFilesOfAStorageAccountCountAsSpecialFailures)
{
    auto stats = statsOf({.considered = 10, .success = 10});
    run(stats, {{"/s/a", "/s/b", "/s/c"}, {}, {}});
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 13u);
    EXPECT_EQ(stats.fileCountFailureForEngine(), 3u);
    EXPECT_EQ(stats.fileCountSpecialErrorForEngine(), 3u);
    EXPECT_FALSE(stats.didFailureCountMismatchOccur());
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].errorCode(), 3001);
    EXPECT_EQ(entries[0].FailureType(), 4);
    EXPECT_TRUE(entries[0].errorDescription().startsWith("Error Info: ["));
    EXPECT_TRUE(entries[0].errorDescription().endsWith("] /s/a Reason : File / Folder does not exist"));
}

TEST_F(CompletionTest, MissingFilesOfADedupAccountTakeTheDatabaseIntoAccount)
{
    operation.serverType = 1;
    auto stats = statsOf({.considered = 10, .success = 6, .sync = 4, .fetched = 4});
    run(stats, {{"/s/a", "/s/b", "/s/c"},
                {QVariantMap{{"FILE_PATH", "/s/a"}, {"BACKUP_STATUS", 1}},
                 QVariantMap{{"FILE_PATH", "/s/b"}, {"BACKUP_STATUS", 0}}},
                {"/s/gone"}});
    EXPECT_EQ(stats.fileCountSyncForEngine(), 3u);
    EXPECT_EQ(stats.fileCountFailureForEngine(), 2u);
    EXPECT_EQ(stats.fileCountSpecialErrorForEngine(), 2u);
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 11u);
    EXPECT_EQ(stats.fileCountSyncFetchedFromDB(), 3u);
    EXPECT_EQ(entryFiles(), (QStringList{"/s/b", "/s/c", "/s/gone"})) << "the backed-up file is not reported";
}

TEST_F(CompletionTest, WithoutSpecialFailureReportingOnlyEntriesAreWritten)
{
    operation.notifySpecialFailureState = false;
    auto stats = statsOf({.considered = 5, .success = 5});
    run(stats, {{"/s/a", "/s/b"}, {}, {}});
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 5u);
    EXPECT_EQ(stats.fileCountFailureForEngine(), 0u);
    EXPECT_EQ(entries.size(), 2);
}

TEST_F(CompletionTest, ReconciliationSetsTheMismatchFlagForAnUnexplainedFile)
{
    writeNewLineLists({{"OnlineNewlineFilesList", QVariantList{"/s/x\n1", "/s/x\n2"}}});
    auto stats = statsOf({.considered = 100, .success = 90, .sync = 5, .failure = 2});
    run(stats, {});
    EXPECT_EQ(stats.fileCountFailureForEngine(), 5u);
    EXPECT_TRUE(stats.didFailureCountMismatchOccur());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].errorDescription().startsWith("\nError Info: ["));
    EXPECT_TRUE(
        entries[0].errorDescription().endsWith("Reason : File / Folder contains unsupported characters."));
    EXPECT_EQ(entries[0].errorCode(), 0);
    EXPECT_TRUE(traces.join('\n').contains("Setting unexpected error and increasing Failure count"));
}

TEST_F(CompletionTest, NamesNoListCouldCarryAreReportedWithTheirReason)
{
    const QList<std::pair<QString, QString>> cases{
        {"/s/car\rriage", "Reason : File / Folder name contains a carriage return."},
        {QStringLiteral("/s/a 27\u03b1/\u00df20 b"),
         QStringLiteral("Reason : File / Folder name contains \"27\u03b1/\u00df20\", which the transfer "
                        "lists reserve.")},
        {QStringLiteral("/s/bad \ufffd"), "Reason : File / Folder name is not valid UTF-8."},
    };
    QVariantList names;
    for (const auto &c : cases)
        names.append(c.first);
    writeNewLineLists({{"OnlineNewlineFilesList", names}});
    auto stats = statsOf({.considered = 10, .success = 7, .failure = 0});
    run(stats, {});
    EXPECT_EQ(stats.fileCountFailureForEngine(), 3u);
    ASSERT_EQ(entries.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(entries[i].errorFileName(), cases[i].first);
        EXPECT_TRUE(entries[i].errorDescription().endsWith(cases[i].second))
            << entries[i].errorDescription().toStdString();
    }
}

TEST_F(CompletionTest, NewLineFilesExplainTheCountsWithoutAMismatch)
{
    writeNewLineLists({{"OnlineNewlineFilesList", QVariantList{"/s/x\n1"}}});
    auto stats = statsOf({.considered = 100, .success = 95, .sync = 5});
    run(stats, {});
    EXPECT_EQ(stats.fileCountFailureForEngine(), 1u);
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 100u);
    EXPECT_FALSE(stats.didFailureCountMismatchOccur());

    // With nothing considered, the listed files become the considered ones.
    auto empty = statsOf({});
    run(empty, {});
    EXPECT_EQ(empty.fileCountConsideredForEngine(), 1u);
    EXPECT_EQ(empty.fileCountFailureForEngine(), 1u);
}

TEST_F(CompletionTest, MoreNewLineFilesThanTheGapLeaveFailuresRaisedByExactlyTheGap)
{
    writeNewLineLists({{"OnlineNewlineFilesList", QVariantList{"/a\n", "/b\n", "/c\n"}}});
    auto stats = statsOf({.considered = 10, .success = 9});
    run(stats, {});
    EXPECT_EQ(stats.fileCountFailureForEngine(), 1u) << "raised by 3, lowered by the negative rest";
    EXPECT_TRUE(stats.didFailureCountMismatchOccur());
}

TEST_F(CompletionTest, MoreOutcomesThanConsideredFilesAreFlaggedButNotCounted)
{
    auto stats = statsOf({.considered = 10, .success = 9, .sync = 2});
    run(stats, {});
    EXPECT_TRUE(stats.didFailureCountMismatchOccur());
    EXPECT_EQ(stats.fileCountFailureForEngine(), 0u);
    EXPECT_TRUE(traces.join('\n').contains("negative failure count observed"));
}

TEST_F(CompletionTest, FailedCancelledAndErrorEndedOperationsAreNotReconciled)
{
    for (const auto &[state, failureClass] : {std::pair{3, 0}, std::pair{2, 0}, std::pair{0, 2}}) {
        operation.runState = state;
        operation.failureClass = failureClass;
        auto stats = statsOf({.considered = 10, .success = 5});
        run(stats, {});
        EXPECT_EQ(stats.fileCountFailureForEngine(), 0u);
        EXPECT_FALSE(stats.didFailureCountMismatchOccur());
    }
}

TEST_F(CompletionTest, AfterALocalBackupOnlyTheOnlineNewLineListRemains)
{
    operation.operationType = 1;
    operation.detailedType = 8;
    writeNewLineLists({{"OnlineNewlineFilesList", QVariantList{"/o\n"}},
                       {"LocalNewlineFilesList", QVariantList{"/l\n"}},
                       {"NetworkDriveNewlineFilesList", QVariantList{"/n\n"}},
                       {"CDPBackupeNewlineFilesList", QVariantList{"/c\n"}}});
    auto stats = statsOf({.considered = 1, .success = 0});
    run(stats, {});
    EXPECT_EQ(stats.fileCountFailureForEngine(), 1u) << "the local list's file";
    const QVariantMap lists = PropertyList::readDictionary(Reconciliation::newLineListPath(operation));
    EXPECT_EQ(lists.value("OnlineNewlineFilesList").toList().size(), 1);
    for (const char *key :
         {"LocalNewlineFilesList", "NetworkDriveNewlineFilesList", "CDPBackupeNewlineFilesList"})
        EXPECT_TRUE(lists.value(key).toList().isEmpty()) << key;
}

TEST_F(CompletionTest, ContinuousBackupsSkipTheMissingFilesButAreReconciled)
{
    operation.startType = 2;
    writeNewLineLists({{"CDPBackupeNewlineFilesList", QVariantList{"/c\n"}}});
    auto stats = statsOf({.considered = 3, .success = 2});
    run(stats, {{"/s/a"}, {}, {"/s/f"}});
    EXPECT_EQ(entryFiles(), QStringList{"/c\n"});
    EXPECT_EQ(stats.fileCountFailureForEngine(), 1u);
    EXPECT_FALSE(stats.didFailureCountMismatchOccur());
}

TEST_F(CompletionTest, UnreadableFoldersOfTheOperationKindGetEntries)
{
    const QString list =
        homes.path() + "/alice/.local/share/Quarvel/carol/PermissionDeniedNetworkDriveFolders.plist";
    QDir().mkpath(QFileInfo(list).path());
    ASSERT_TRUE(PropertyList::write(list, QVariantList{"/net/private", "/net/secret"}));
    operation.detailedType = 1;
    Reconciliation::writeErrorLogsForPermissionDeniedFolders(
        operation, [this](const QuarvelOperationErrorDataModel &entry) { entries.append(entry); });
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].errorCode(), 3003);
    EXPECT_TRUE(entries[1].errorDescription().endsWith("] /net/secret Reason : Operation not permitted; the folder could not be "
                                                     "read and its files were not backed up"));

    entries.clear();
    operation.operationType = 2;
    Reconciliation::writeErrorLogsForPermissionDeniedFolders(
        operation, [this](const QuarvelOperationErrorDataModel &entry) { entries.append(entry); });
    EXPECT_TRUE(entries.isEmpty()) << "restores have none";
}
