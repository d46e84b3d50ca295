#include "tests/engine/runner/FakeParserDelegate.h"
#include "tests/engine/runner/RunnerTestSupport.h"

#include "engine/foundation/UserDS.h"
#include "engine/runner/LinkFileTransferData.h"
#include "engine/runner/QuarvelCoreOperationOutputParserController.h"
#include "engine/runner/QuarvelEngineText.h"
#include "common/utility/ZPSYNCParser.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
// An element line as the engine writes it, padded to the engine's minimum line length.
QString element(const QString &attributes)
{
    QString line = QStringLiteral("<item ") + attributes;
    if (line.size() < 74)
        line += QString(74 - line.size(), QLatin1Char(' '));
    return line + QStringLiteral("/>");
}

struct OutputParser : testing::Test {
    RunnerBundle world;
    FakeParserDelegate delegate;
    QuarvelCoreOperationOutputParserController parser;
    void SetUp() override
    {
        parser.setOpDelegate(&delegate);
        parser.setTimings(fastTimings());
    }
};
} // namespace

TEST_F(OutputParser, LinesBecomeProgressRecords)
{
    struct Case {
        qint32 type;
        QString line;
        std::optional<bool> syncFile;
        const char *status;
        const char *mode;
        const char *path;
        const char *version;
        double quota;
    };
    const QList<Case> cases{
        {0,
         element(QStringLiteral("fname=\"a/b.txt\" size=\"2000\" per=\"73\" trf_type=\"FULL\" offset=\"0\"")),
         std::nullopt, "Inprogress", "[Full Backup]", "/a/b.txt", "-1", 0},
        {0,
         element(
             QStringLiteral("fname=\"a/b.txt\" size=\"2000\" per=\"100\" trf_type=\"FULL\" offset=\"2000\" "
                            "file_ver=\"3\"")),
         false, "Done", "[Full Backup]", "/a/b.txt", "3", 2000},
        {0,
         element(QStringLiteral("fname=\"q\" size=\"5\" per=\"100\" trf_type=\"Full Backup\" offset=\"-4\"")),
         false, "Done", "[Full Backup]", "/q", "-1", 0},
        {0, element(QStringLiteral("fname=\"c\" size=\"5\" per=\"100\" trf_type=\"INCREMENTAL\"")), false,
         "Done", "[Incremental Backup]", "/c", "-1", 0},
        // Any other transfer type is a file found in sync, whatever its percentage.
        {0, element(QStringLiteral("fname=\"d\" size=\"5\" per=\"12\" trf_type=\"FILE IN SYNC\"")), true,
         "Done", "[Sync File]", "/d", "-1", 0},
        {1, element(QStringLiteral("fname=\"d/e\" size=\"5\" per=\"100\" trf_type=\"FULL\" offset=\"5\"")),
         false, "Done", "[Full Backup]", "d/e", "1", 5},
        {1, element(QStringLiteral("fname=\"d/f\" size=\"5\" per=\"100\" trf_type=\"FULL\"")), false, "Done",
         "[Full Backup]", "d/f", "1", 0},
        {2, element(QStringLiteral("fname=\"r\" size=\"5\" per=\"100\" trf_type=\"Incremental Backup\"")),
         false, "Done", "[Incremental Restore]", "r", "-1", 0},
        {0,
         QStringLiteral(
             "[             0][          1234][          1234][          1234][          1234][    "
             "       100][    12.50kB/s][       0:00:00][          FULL][docs/x.txt]"),
         false, "Done", "[Full Backup]", "/docs/x.txt", "-1", 0},
    };
    for (const Case &c : cases) {
        delegate.type = c.type;
        delegate.messages.clear();
        parser.parseOutputForEngine(c.line + QLatin1Char('\n'));
        ASSERT_EQ(delegate.messages.size(), 1) << c.line.toStdString();
        const auto &m = delegate.messages.first();
        EXPECT_EQ(m.syncFile, c.syncFile) << c.line.toStdString();
        EXPECT_EQ(m.record.fileTransferedStatus(), c.status) << c.line.toStdString();
        EXPECT_EQ(m.record.tansferMode(), c.mode) << c.line.toStdString();
        EXPECT_EQ(m.record.filename(), c.path) << c.line.toStdString();
        EXPECT_EQ(m.record.transferedFilePath(), c.path);
        EXPECT_EQ(m.record.fileVersionNumber(), c.version) << c.line.toStdString();
        EXPECT_DOUBLE_EQ(m.record.totalQuotaSize(), c.quota) << c.line.toStdString();
    }
}

TEST_F(OutputParser, ShortUnnamedAndRepeatedLinesAreNotReported)
{
    const QString full = element(QStringLiteral("fname=\"a\" size=\"1\" per=\"100\" trf_type=\"FULL\""));
    parser.parseOutputForEngine(QStringList{QString(75, QLatin1Char('x')),
                                            element(QStringLiteral("fname=\"(null)\" per=\"100\"")),
                                            element(QStringLiteral("size=\"4\" per=\"100\"")),
                                            QStringLiteral("not a record at all ").repeated(4), full}
                                    .join(QLatin1Char('\n')));
    ASSERT_EQ(delegate.messages.size(), 1);

    // After a retry, files this engine already counted are not counted again.
    delegate.backedUp.insert(QStringLiteral("/a"));
    parser.parseOutputForEngine(full);
    EXPECT_EQ(delegate.messages.size(), 2) << "only skipped once the engine restarted";
    parser.resetParserController();
    parser.setShouldSkipAlreadyProcessedPath(true);
    parser.parseOutputForEngine(full);
    EXPECT_EQ(delegate.messages.size(), 2);

    // A file the engine skips is kept for the engine operation however short its line is.
    parser.parseOutputForEngine(QStringLiteral("skipping non-regular file \"dev/fifo\"\n"));
    EXPECT_EQ(delegate.skipping, QStringList{QStringLiteral("skipping non-regular file \"dev/fifo\"")});

    parser.setShouldStopParsing(true);
    QString other = full;
    other.replace(QLatin1String("\"a\""), QLatin1String("\"z\""));
    parser.parseOutputForEngine(QStringList(100, other).join(QLatin1Char('\n')));
    EXPECT_EQ(delegate.messages.size(), 2);
}

TEST_F(OutputParser, DedupAccountsCarryTheirChecksumFields)
{
    UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, delegate.user);
    parser.parseOutputForEngine(element(QStringLiteral("fname=\"f\" size=\"9\" per=\"100\" trf_type=\"FULL\" "
                                                       "chk=\"abc\" complete_seekid=\"77\" version=\"2\" "
                                                       "checksum_changed=\"0\" initial_checksum=\"abc\"")));
    ASSERT_EQ(delegate.messages.size(), 1);
    const auto &record = delegate.messages.first().record;
    EXPECT_EQ(record.checkSum(), "abc");
    EXPECT_EQ(record.complete_seekid(), "77");
    EXPECT_EQ(record.soft_link(), "0");
    EXPECT_EQ(record.initial_checksum(), "abc");
}

TEST_F(OutputParser, LinkLinesReportLinksAndFailures)
{
    UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, delegate.user);
    parser.parseLinkOutputForEngine(QStringList{
        element(QStringLiteral("status=\"SUCCESS\" fname=\"/u/a\" fileSize=\"10\" checksum=\"c1\" "
                               "fullPathSeekID=\"s1\"")),
        element(QStringLiteral("status=\"FILE IN SYNC\" fname=\"/u/b\" fileSize=\"20\"")),
        element(QStringLiteral("status=\"FAILED\" fname=\"/u/c\""))}
                                        .join(QLatin1Char('\n')));
    ASSERT_EQ(delegate.messages.size(), 2);
    EXPECT_EQ(delegate.messages.at(0).syncFile, false);
    EXPECT_EQ(delegate.messages.at(0).record.tansferMode(), "[Full Backup]");
    EXPECT_EQ(delegate.messages.at(0).record.soft_link(), "1");
    EXPECT_EQ(delegate.messages.at(0).record.complete_seekid(), "s1");
    EXPECT_EQ(delegate.messages.at(0).record.percentageStr(), "100");
    EXPECT_EQ(delegate.messages.at(1).syncFile, true);
    EXPECT_EQ(delegate.messages.at(1).record.tansferMode(), "[Sync File]");
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_EQ(delegate.errors.first().FailureType(), 4);
    EXPECT_EQ(delegate.errors.first().errorFileName(), "[/u/c]");
    EXPECT_EQ(delegate.errors.first().errorDescription(), "Error Info: [FAILED] [/u/c]");
}

// One record serves every line of a link run: what a line does not carry must not linger from the
// line before, neither the link's own fields nor the transfer fields beneath them.
TEST(LinkLineRecord, ALineForgetsWhatTheLineBeforeCarried)
{
    LinkFileTransferData record;
    ASSERT_EQ(
        ZPSYNCParser::ParseLineStr(element(QStringLiteral("status=\"SUCCESS\" fname=\"/u/a\" "
                                                          "fileSize=\"10\" checksum=\"c1\" per=\"100\"")),
                                   &record, 0),
        0);
    EXPECT_EQ(record.fileSize(), "10");
    EXPECT_EQ(record.per(), "100");
    ASSERT_EQ(ZPSYNCParser::ParseLineStr(
                  element(QStringLiteral("status=\"FAILED\" fname=\"/u/b\" mdt=\"m\"")), &record, 0),
              0);
    EXPECT_EQ(record.fname(), "/u/b");
    EXPECT_EQ(record.status(), "FAILED");
    EXPECT_EQ(record.mdt(), "m");
    EXPECT_TRUE(record.fileSize().isNull());
    EXPECT_TRUE(record.checksum().isNull());
    EXPECT_TRUE(record.per().isNull());
}

namespace {
// The database-driven manager as the parser's pacing looks at it.
class PacingManager : public FakeManager {
public:
    bool isDBFetchBackupManager() const override { return true; }
};
} // namespace

TEST_F(OutputParser, PacesWhileListsAreStillBeingWritten)
{
    PacingManager manager;
    auto pool = makePool(manager, world.bundle.root() + QStringLiteral("/op/"), 2, {});
    delegate.manager = &manager;
    delegate.slowDown = true;
    QuarvelEngineTimings timings = fastTimings();
    timings.slowDownPause = std::chrono::milliseconds(20);
    parser.setTimings(timings);

    // 100 counted lines: 25 pauses for every 4th, 4 more for every 25th.
    const QString lines = QStringList(100, QString(10, QLatin1Char('x'))).join(QLatin1Char('\n'));
    QElapsedTimer timer;
    timer.start();
    parser.parseOutputForEngine(lines);
    EXPECT_GE(timer.elapsed(), 29 * 20);

    // Once every list is written there is nothing to wait for.
    manager.data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    timer.restart();
    parser.parseOutputForEngine(lines);
    EXPECT_LT(timer.elapsed(), 29 * 20);
}

TEST(EngineNumberFields, TheLeadingNumberOfAField)
{
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"2048", 2048},
        {"  100 ", 100},
        {"100%", 100},
        {"-12", -12},
        {"+7", 7},
        {"12.5", 12.5},
        {"0.25kB/s", 0.25},
        {"3.", 3},
        {"1234567890123456789", 1234567890123456789.0},
        {"", 0},
        {"-", 0},
        {".5", 0.5},
        {"kB", 0},
        {"\u0663", 0}, // a digit of another script is no number here
        {"12\u0663", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuarvelEngineText::leadingDouble(QString::fromUtf8(c.text)), c.value) << c.text;
}
