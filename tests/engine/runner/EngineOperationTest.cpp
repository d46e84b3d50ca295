#include "tests/engine/runner/RunnerTestSupport.h"

#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "engine/runner/QuarvelCoreOperationEngineOperation.h"
#include "engine/runner/QuarvelEngineControllerProtocol.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
class FakeController : public QuarvelEngineControllerProtocol {
public:
    QList<QuarvelEngineCompletionReport> completions;
    QList<QuarvelEngineRetryReport> retries;
    void didCompleteEngineTaskWithEngineNumber(const QuarvelEngineCompletionReport &report) override
    {
        completions.append(report);
    }
    void engineDidReceiveRetryWithEngineNumber(const QuarvelEngineRetryReport &report) override
    {
        retries.append(report);
    }
};

QuarvelProgressMessage finished(const QString &path, qint64 size, bool inSync)
{
    auto record = std::make_shared<QuarvelCoreOperationProgressModel>();
    record->setTransferedFilePath(path);
    record->setFilename(path);
    record->setFilesize(double(size));
    return {record, inSync};
}

QuarvelOperationErrorDataModel error(qint32 type, const QString &file, const QString &description,
                                     qint64 code = 0)
{
    QuarvelOperationErrorDataModel record;
    record.setFailureType(type);
    record.setErrorFileName(file);
    record.setErrorDescription(description);
    record.setErrorCode(code);
    return record;
}

struct EngineOperation : testing::Test {
    RunnerBundle world;
    FakeManager manager;
    FakeController controller;
    QuarvelCoreOperationEngineOperation operation{3, {QStringLiteral("/bin/true")}};
    void SetUp() override
    {
        operation.setManagerDelegate(&manager);
        operation.setEngineControllerDelegate(&controller);
        operation.setUserName(QStringLiteral("carol"));
        operation.setProfileName(QStringLiteral("tester"));
    }
    // An engine that writes the line 400,000 times to its output file, then waits to be ended.
    QStringList floodingEngine(const QString &line) const
    {
        return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("/usr/bin/yes '%1' | /usr/bin/head -n 400000 >> \"$1\"; exec /bin/sleep 60")
                    .arg(line),
                QStringLiteral("sh"), world.bundle.root() + QStringLiteral("/OutData_0.txt")};
    }
    // A run of the list "File_0" in the bundle's folder, for this machine's user.
    void prepareListRun(QuarvelCoreOperationEngineOperation &run)
    {
        const QString root = world.bundle.root();
        run.setTimings(fastTimings());
        run.setManagerDelegate(&manager);
        run.setEngineControllerDelegate(&controller);
        run.setUserName(QStringLiteral("carol"));
        run.setProfileName(currentUserName());
        run.setInputFilePath(root + QStringLiteral("/File_0"));
        run.setOutputFilePath(root + QStringLiteral("/OutData_0.txt"));
        run.setErrorFilePath(root + QStringLiteral("/ErrorData_0.txt"));
    }
};
} // namespace

TEST_F(EngineOperation, CountsEveryReportButListsEachFileOnce)
{
    operation.parserDidReceiveProgressForFileData(finished(QStringLiteral("/a"), 10, false));
    operation.parserDidReceiveProgressForFileData(finished(QStringLiteral("/a"), 10, false));
    operation.parserDidReceiveProgressForFileData(finished(QStringLiteral("/b"), 5, true));
    operation.parserDidReceiveProgressForFileData(
        {std::make_shared<QuarvelCoreOperationProgressModel>(), {}});
    const QuarvelCoreOperationStatsModel stats = operation.engineStatsModel();
    EXPECT_EQ(stats.fileCountSuccessForEngine(), 2u);
    EXPECT_EQ(stats.totalBackedUpFileSizeForEngine(), 20u);
    EXPECT_EQ(stats.fileCountSyncForEngine(), 1u);
    EXPECT_EQ(stats.totalSyncFileSizeForEngine(), 5u);
    EXPECT_TRUE(operation.containsFileInBackupList(QStringLiteral("/a")));
    EXPECT_TRUE(operation.containsFileInSyncList(QStringLiteral("/b")));
    ASSERT_EQ(manager.progress().size(), 4) << "files still in progress are passed on too";
    EXPECT_EQ(manager.progress().at(2).engineNumber, 3);

    operation.errorParserDidReceiveErrorForFileData(
        error(4, QStringLiteral("/c"), QStringLiteral("Error Info: c")));
    operation.errorParserDidReceiveErrorForFileData(
        error(4, QStringLiteral("/c"), QStringLiteral("Error Info: c again")));
    operation.errorParserDidReceiveErrorForFileData(
        error(3, QStringLiteral("/d"), QStringLiteral("Error Info: d")));
    operation.errorParserDidReceiveErrorForFileData(error(0, QString(), QString()));
    EXPECT_EQ(operation.engineStatsModel().fileCountFailureForEngine(), 1u);
    EXPECT_TRUE(operation.containsFileInSkippedList(QStringLiteral("/d")));
    EXPECT_EQ(manager.errors().size(), 2);
}

// The engine may name one file's failure more than once in its error output: the file is one
// failure of the run, and the user hears of it once.
TEST_F(EngineOperation, AFileTheEngineFailsTwiceIsOneFailure)
{
    const QStringList texts{QStringLiteral("IOERROR [/docs/y.txt$$$s9$$$c9], : Input/output error (5)\n"),
                            QStringLiteral("IOERROR [/docs/z.txt$$$s8$$$c8], : Input/output error (5)\n"),
                            QStringLiteral("IOERROR [/docs/y.txt$$$s9$$$c9], : Input/output error (5)\n")};
    for (const QString &text : texts)
        operation.taskDidReceiveError(text, nullptr);
    EXPECT_EQ(operation.engineStatsModel().fileCountFailureForEngine(), 2u);
    QStringList failed;
    for (const auto &e : manager.errors())
        failed << e.record.errorFileName();
    EXPECT_EQ(failed, (QStringList{"/docs/y.txt", "/docs/z.txt"}));
}

TEST_F(EngineOperation, CorrectsFilesReportedTwice)
{
    operation.errorParserDidReceiveErrorForFileData(
        error(3, QStringLiteral("/x"), QStringLiteral("skipped x")));
    operation.parserDidReceiveProgressForFileData(finished(QStringLiteral("/x"), 1, false));
    operation.parserDidReceiveProgressForFileData(finished(QStringLiteral("/dir"), 1, false));
    for (const char *name : {"/dir/1", "/dir/2", "/dir/3"})
        operation.errorParserDidReceiveErrorForFileData(
            error(4, QString::fromLatin1(name), QStringLiteral("e ") + name));
    operation.readjustCounts();
    ASSERT_EQ(manager.corrections().size(), 1);
    EXPECT_EQ(manager.corrections().first().consideredFileCount, 1);
    EXPECT_EQ(manager.corrections().first().failureFileCount, 2);
}

TEST_F(EngineOperation, NonRegularFilesAreFailures)
{
    operation.appendSkippingNonRegularFile(QStringLiteral("skipping non-regular file \"dev/fifo\""));
    operation.processSkippingNonRegularFileError();
    ASSERT_EQ(manager.errors().size(), 1);
    const QuarvelOperationErrorDataModel record = manager.errors().first().record;
    EXPECT_EQ(record.FailureType(), 4);
    EXPECT_EQ(record.errorFileName(), "[dev/fifo]");
    EXPECT_TRUE(
        record.errorDescription().endsWith(QLatin1String("] [dev/fifo] Reason: skipping non-regular file")));
}

TEST_F(EngineOperation, RetryErrorsAreCountedAndOutputStartsTheCountAgain)
{
    operation.errorParserController().parseErrorString(
        QStringLiteral(
            "qvorn: getaddrinfo: storage.example.com 443: nodename nor servname provided, or not known\n"),
        nullptr);
    EXPECT_TRUE(operation.isEngineRetrying());
    EXPECT_TRUE(operation.isEngineRetryingForServiceNotKnow());
    EXPECT_EQ(operation.engineRetryCount(), 1);
    ASSERT_EQ(controller.retries.size(), 1);
    EXPECT_EQ(controller.retries.first().engineNumber, 3);
    EXPECT_TRUE(controller.retries.first().retry);
    operation.taskDidReceiveData(QStringLiteral("anything\n"), nullptr);
    EXPECT_EQ(operation.engineRetryCount(), 0);
}

TEST_F(EngineOperation, TheManagerKeepsItsOwnCopyOfAnErrorRecord)
{
    // The parser reuses one record for whole-text errors; what the manager kept must not change.
    operation.errorParserController().parseErrorString(QStringLiteral("qvorn: account has been blocked\n"),
                                                       nullptr);
    operation.errorParserController().parseErrorString(QStringLiteral("qvorn: Network is unreachable\n"),
                                                       nullptr);
    ASSERT_GE(manager.errors().size(), 2);
    const QuarvelOperationErrorDataModel kept = manager.errors().first().record;
    EXPECT_EQ(kept.FailureType(), 1);
    EXPECT_EQ(kept.errorCode(), 1006);
    EXPECT_EQ(kept.errorDescription(), "Reason: Account has been blocked.");
}

TEST_F(EngineOperation, AStoppedEngineReportsOnlyWhileItsOperationExists)
{
    QuarvelEngineRunnerServices::setOperationExistenceCheck(
        [](const QString &, qint32, const QString &) { return false; });
    operation.stopEngine();
    operation.start();
    EXPECT_FALSE(operation.takeCompletionAction());

    QuarvelEngineRunnerServices::setOperationExistenceCheck({});
    QuarvelCoreOperationEngineOperation other{4, {QStringLiteral("/bin/true")}};
    other.setEngineControllerDelegate(&controller);
    other.stopEngine();
    other.start();
    const auto action = other.takeCompletionAction();
    ASSERT_TRUE(action);
    action();
    ASSERT_EQ(controller.completions.size(), 1);
    EXPECT_EQ(controller.completions.first().engineNumber, 4);
    EXPECT_FALSE(other.takeCompletionAction()) << "taken once";
}

// An engine stopped (its run failed on another list, or was cancelled) after it reported files
// done: those files stand whole where they were restored, and are counted, however little of its
// output had been read when the stop came.
TEST_F(EngineOperation, FilesAStoppedEngineReportedDoneAreCounted)
{
    const QString root = world.bundle.root();
    const QString output = root + QStringLiteral("/OutData_0.txt");
    writeTextFile(root + QStringLiteral("/File_0"), "/a.txt\n/b.txt\n");
    QString lines;
    for (const char *name : {"a.txt", "b.txt"})
        lines += QStringLiteral("<item fname=\"%1\" size=\"5000\" per=\"100\" trf_type=\"FULL\" "
                                "offset=\"5000\"                    />\n")
                     .arg(QLatin1String(name));
    QuarvelCoreOperationEngineOperation run{
        1,
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("printf '%s' \"$2\" >> \"$1\"; exec /bin/sleep 60"), QStringLiteral("sh"), output,
         lines}};
    prepareListRun(run);
    // Nothing is read while the engine runs: what it wrote is read once it is gone.
    QuarvelEngineTimings timings = fastTimings();
    timings.readOnGrowth = false;
    timings.readInterval = std::chrono::minutes(5);
    run.setTimings(timings);
    std::thread stopper([&] {
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(output).size() < lines.size() && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        run.stopEngine();
    });
    run.start();
    stopper.join();
    EXPECT_EQ(run.engineStatsModel().fileCountSuccessForEngine(), 2u);
    int done = 0;
    for (const auto &progress : manager.progress())
        done += progress.syncFile == std::optional<bool>(false);
    EXPECT_EQ(done, 2) << "the manager counts both";
}

// An engine's output file is the profile user's to write: filled with real report lines, a run
// of a two-file list is read only to what such a list can produce, then ends at once with the
// reason among the session's errors, its files named unsent, and no retry.
TEST_F(EngineOperation, ARunWhoseFilesHoldMoreLinesThanItsListCanProduceEndsWithItsReason)
{
    const QString root = world.bundle.root();
    QStringList files;
    qint64 allocated = 0;
    for (const char *name : {"/a.txt", "/b.txt"}) {
        files.append(root + QString::fromLatin1(name));
        writeTextFile(files.last(), QByteArray(5000, 'x'));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(files.last()).constData(), &info), 0);
        allocated += qint64(info.st_blocks) * 512;
    }
    writeTextFile(root + QStringLiteral("/File_0"), files.join(QLatin1Char('\n')).toUtf8());
    const QString line = QStringLiteral("<item fname=\"%1\" size=\"5000\" per=\"73\" trf_type=\"FULL\" "
                                        "offset=\"0\"                    />")
                             .arg(files.first().mid(1));
    QuarvelCoreOperationEngineOperation run{1, floodingEngine(line)};
    prepareListRun(run);
    run.setShouldEngineRetry(true);
    run.setTotalPerEngineRetryCount(3);
    run.start();

    const QuarvelRunnerReadBudget budget = QuarvelRunnerReadBudget::forList(2, allocated);
    EXPECT_EQ(run.taskEngineOperation().lastRunLinesRead(), budget.lines);
    EXPECT_LE(run.taskEngineOperation().lastRunBytesRead(), budget.bytes);
    EXPECT_TRUE(run.taskEngineOperation().lastRunWasSignalled()) << "the engine was ended, not waited for";
    QStringList reasons;
    QStringList unsent;
    for (const auto &e : manager.errors()) {
        if (e.record.FailureType() != QuarvelOperationErrorDataModel::Failure)
            continue;
        if (e.record.errorDescription().endsWith(QLatin1String("Reason: not sent, the transfer engine ended unexpectedly")))
            unsent.append(e.record.errorFileName());
        else
            reasons.append(e.record.errorDescription());
    }
    ASSERT_EQ(reasons.size(), 1) << qPrintable(reasons.join(QLatin1Char('\n')));
    EXPECT_TRUE(reasons.first().contains(
        QStringLiteral("Reason: the transfer engine's output and error files held more than a run of this list can "
                       "write (%1 lines, %2 bytes); the run was ended after %1 lines")
            .arg(budget.lines)
            .arg(budget.bytes)))
        << qPrintable(reasons.first());
    EXPECT_EQ(unsent, files);
    EXPECT_TRUE(controller.retries.isEmpty());
    EXPECT_EQ(manager.engineEnds().size(), 1);
    EXPECT_TRUE(run.takeCompletionAction());
}

// A restore's list names the account's files, not local ones: its run may read in proportion to
// the list's entries and the bytes the listing gave for them, and no further.
TEST_F(EngineOperation, ARestoresRunIsReadToWhatItsListedEntriesAndBytesAllow)
{
    const QString root = world.bundle.root();
    writeTextFile(root + QStringLiteral("/File_0"), "/Mac/home\n/a.txt\n/big.iso\n");
    const qint64 listed = qint64(640) << 20;
    const QString line =
        QStringLiteral("<item fname=\"/big.iso\" size=\"671088640\" per=\"7\" trf_type=\"FULL\" "
                       "offset=\"0\"                                  />");
    QuarvelCoreOperationEngineOperation run{1, floodingEngine(line)};
    prepareListRun(run);
    run.setEngineOperationType(2);
    run.setListedBytes(quint64(listed));
    run.start();

    const qint64 lines = QuarvelRunnerReadBudget::forList(3, listed).lines;
    EXPECT_EQ(run.taskEngineOperation().lastRunLinesRead(), lines);
    EXPECT_GT(lines, QuarvelRunnerReadBudget::forList(3, 0).lines + 10000) << "the listed bytes widen it";
    EXPECT_TRUE(run.taskEngineOperation().lastRunOverBudget());
    EXPECT_TRUE(run.takeCompletionAction());
}

// A local device's listing is the user's to write: a local restore's run is read to what the
// files its list names hold on the device, whatever the listing claims of them; a file the list
// names outside the device, or through a link, widens nothing.
TEST_F(EngineOperation, ALocalRestoresRunIsReadToWhatItsFilesHoldOnTheDevice)
{
    const QString root = world.bundle.root();
    const QString device = root + QStringLiteral("/drive/QuarvelLocal/carol/Mac");
    writeTextFile(device + QStringLiteral("/home/carol/a.txt"), QByteArray(300000, 'a'));
    writeTextFile(root + QStringLiteral("/elsewhere/huge.bin"), QByteArray(3 << 20, 'h'));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere/huge.bin"), device + QStringLiteral("/home/carol/link.bin")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(device + QStringLiteral("/home/carol/a.txt")).constData(), &info), 0);
    const qint64 held = qint64(info.st_blocks) * 512;
    writeTextFile(root + QStringLiteral("/File_0"),
                  "//\n/home/carol/a.txt\n/home/carol/link.bin\n/../../../../elsewhere/huge.bin\n/home/carol/a.txt_ZPVER002\n");
    manager.data->setOperationType(QuarvelOperationDataModel::LocalRestore);
    manager.data->setDestinationForEngine(device + QLatin1Char('/'));
    const QString line =
        QStringLiteral("<item fname=\"/home/carol/a.txt\" size=\"300000\" per=\"7\" trf_type=\"FULL\" offset=\"0\" />");
    QuarvelCoreOperationEngineOperation run{1, floodingEngine(line)};
    prepareListRun(run);
    run.setEngineOperationType(QuarvelOperationDataModel::LocalRestore);
    // What the device's listing claims of the files.
    run.setListedBytes(quint64(1) << 62);
    run.start();

    EXPECT_TRUE(run.taskEngineOperation().lastRunOverBudget()) << "the claim widened the budget";
    EXPECT_EQ(run.taskEngineOperation().lastRunLinesRead(), QuarvelRunnerReadBudget::forList(5, 2 * held).lines);
    EXPECT_TRUE(run.takeCompletionAction());
}

TEST(EngineListLine, NamesThePathOfEveryLineFormat)
{
    const QString dedup = QuarvelOperationProcessesFilesCreator::dedupLine(
        QStringLiteral("/Users/a/x:y$z.txt"), QStringLiteral("abc123"), QStringLiteral("01-02-2020 10:00:00"),
        42, QStringLiteral("7"), QString(), QStringLiteral("9"));
    const QString link = QuarvelOperationProcessesFilesCreator::linkLine(dedup, QStringLiteral("/Users/a/t"),
                                                                         QString(), QString());
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("/Users/a/plain: name$1.txt"), QStringLiteral("/Users/a/plain: name$1.txt")},
        {dedup, QStringLiteral("/Users/a/x:y$z.txt")},
        {link, QStringLiteral("/Users/a/x:y$z.txt")},
    };
    for (const auto &[line, path] : cases)
        EXPECT_EQ(QuarvelCoreOperationEngineOperation::pathOfListLine(line), path) << line.toStdString();
}
