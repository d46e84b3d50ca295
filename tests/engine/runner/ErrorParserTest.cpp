#include "tests/engine/runner/FakeParserDelegate.h"
#include "tests/engine/runner/RunnerTestSupport.h"

#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelCoreOperationErrorParserController.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
struct ErrorParser : testing::Test {
    RunnerBundle world;
    FakeParserDelegate delegate;
    QuarvelCoreOperationErrorParserController parser;
    void SetUp() override { parser.setOpDelegate(&delegate); }

    QList<QuarvelOperationErrorDataModel> parse(const QString &text)
    {
        delegate.errors.clear();
        parser.parseErrorString(text, nullptr);
        return delegate.classified();
    }
};

// What "Error Info: [<time>] ..." looks like without its time.
QString withoutTime(const QString &text)
{
    if (!text.startsWith(QLatin1String("Error Info: [")))
        return text;
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.indexOf(QLatin1Char(']'), open);
    return open < 0 || close < 0 ? text : text.left(open + 1) + QStringLiteral("TIME") + text.mid(close);
}
} // namespace

TEST_F(ErrorParser, WholeTextClasses)
{
    struct Case {
        QString text;
        qint32 type;
        qint64 code;
        QString description;
    };
    const QList<Case> cases{
        {QStringLiteral("qvorn: account has been blocked\nqvorn error: error starting client-server protocol "
                        "(code 5)\n"),
         1, 1006, QStringLiteral("Reason: Account has been blocked.")},
        {QStringLiteral("qvorn: connect: Network is unreachable\n"), 2, 0,
         QStringLiteral("Reason: Network is unreachable")},
        // The network check comes before the retry phrases.
        {QStringLiteral("qvorn: Operation timed out\n"), 2, 0, QStringLiteral("Reason: Operation timed out")},
        {QStringLiteral(
             "qvorn: getaddrinfo: storage.example.com 443: nodename nor servname provided, or not known\n"
             "qvorn error: error in socket IO (code 10)\n"),
         2, 0, QStringLiteral("Reason: nodename nor servname provided, or not known")},
        // A retry phrase: the record carries the engine's words, so the user hears what interrupted the run.
        {QStringLiteral("qvorn: connection unexpectedly closed: software caused connection abort\n"), 2, 0,
         QStringLiteral("qvorn: connection unexpectedly closed: software caused connection abort")},
        // Nothing known, the engine still running or gone with status 0: a failure with the text.
        {QStringLiteral("something unexpected happened"), 4, 0,
         QStringLiteral("something unexpected happened")},
    };
    for (const Case &c : cases) {
        const auto records = parse(c.text);
        ASSERT_EQ(records.size(), 1) << c.text.toStdString();
        EXPECT_EQ(records.first().FailureType(), c.type) << c.text.toStdString();
        EXPECT_EQ(records.first().errorCode(), c.code) << c.text.toStdString();
        EXPECT_EQ(records.first().errorDescription(), c.description) << c.text.toStdString();
    }
    EXPECT_TRUE(parse(QStringLiteral("\r\n")).isEmpty());
    EXPECT_TRUE(delegate.errors.isEmpty());
}

TEST_F(ErrorParser, PerFileLines)
{
    QDir().mkpath(world.bundle.root() + QStringLiteral("/long/folder"));
    struct Case {
        QString text;
        qint32 type;
        qint64 code;
        QString fileName;
        QString description;
    };
    const QList<Case> cases{
        {QStringLiteral("IOERROR [/a/b.txt], : Permission denied (13)\n"
                        "qvorn error: some files could not be transferred (code 23)\n"),
         4, 0, QStringLiteral("/a/b.txt"),
         QStringLiteral("Error Info: [TIME] /a/b.txt Reason: Permission denied (13)")},
        {QStringLiteral("IOERROR [/a/gone.txt], : No such file or directory (2)\n"), 3, 3001,
         QStringLiteral("/a/gone.txt"),
         QStringLiteral("Error Info: [TIME] /a/gone.txt Reason: File / Folder does not exist")},
        {QStringLiteral("IOERROR [/a/p], : Path not Found\n"), 3, 3002, QStringLiteral("/a/p"), QString()},
        {QStringLiteral("skipping non-regular file \"dev/fifo\"\n"), 4, 0, QStringLiteral("\"dev/fifo\""),
         QStringLiteral("Error Info: [TIME] \"dev/fifo\" Reason: skipping non-regular file")},
        // A name too long for a folder that exists is not a per-file error: the text is a failure.
        {QStringLiteral("[%1/long/folder] File name too long").arg(world.bundle.root()), 4, 0, QString(),
         QStringLiteral("[%1/long/folder] File name too long").arg(world.bundle.root())},
        // Without a path there is no folder to excuse it: a per-file error all the same.
        {QStringLiteral("qvorn: recv_file_name: file name too long\n"), 4, 0, QString(),
         QStringLiteral("Error Info: [TIME]  Reason: file name too long")},
    };
    for (const Case &c : cases) {
        const auto records = parse(c.text);
        ASSERT_EQ(records.size(), 1) << c.text.toStdString();
        EXPECT_EQ(records.first().FailureType(), c.type) << c.text.toStdString();
        EXPECT_EQ(records.first().errorCode(), c.code) << c.text.toStdString();
        EXPECT_EQ(records.first().errorFileName(), c.fileName) << c.text.toStdString();
        if (!c.description.isNull()) {
            EXPECT_EQ(withoutTime(records.first().errorDescription()), c.description) << c.text.toStdString();
        }
    }

    // Known phrases without a file of their own still end the examination.
    auto records = parse(QStringLiteral("mystery\nrsync: open \"x\": Permission denied (13)\n"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().FailureType(), 0);
    EXPECT_EQ(records.first().errorDescription(), "Reason: permission denied");
    EXPECT_EQ(delegate.errors.size(), 2) << "one record per line, empty ones included";

    delegate.permissionErrors = 0;
    parse(QStringLiteral("x: Operation not permitted\nIOERROR [/y], : operation not permitted\n"));
    EXPECT_EQ(delegate.permissionErrors, 1) << "once per text";
}

TEST_F(ErrorParser, UpdateRetainedAndTheDedupFlow)
{
    UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, delegate.user);
    auto records =
        parse(QStringLiteral("ERROR: /Mac/docs/x.txt$$$s1$$$c1 failed verification -- update retained.\n"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().errorFileName(), "/docs/x.txt");
    EXPECT_EQ(records.first().errorCode(), 1012);
    EXPECT_EQ(records.first().FailureType(), 4);
    EXPECT_EQ(withoutTime(records.first().errorDescription()),
              "Error Info: [TIME] /docs/x.txt Reason: update retained");

    records = parse(QStringLiteral("IOERROR [/docs/y.txt$$$seek9$$$sum9], : Input/output error (5)\n"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().errorFileName(), "/docs/y.txt");
    EXPECT_EQ(records.first().errorCompleteSeekID(), "seek9");
    EXPECT_EQ(records.first().errorChecksum(), "sum9");

    // Missing files: a skip, unless the operation asks for special failure notices, and even then
    // for a file inside a selected folder.
    const QString home = world.homeOfProfile(delegate.profile);
    QDir().mkpath(home + QStringLiteral("/.local/share/Quarvel/carol"));
    ASSERT_TRUE(PropertyList::write(home + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist"),
                                    QVariantMap{{QStringLiteral("Username"), delegate.user}}));
    ASSERT_TRUE(PropertyList::write(home + QStringLiteral("/.local/share/Quarvel/carol/Backupset.plist"),
                                    QVariantList{QStringLiteral("/Users/c/sel")}));
    const QString inside =
        QStringLiteral("IOERROR [/Users/c/sel/in.txt$$$s$$$c], : No such file or directory (2)\n");
    const QString selected =
        QStringLiteral("IOERROR [/Users/c/sel$$$s$$$c], : No such file or directory (2)\n");
    EXPECT_EQ(parse(inside).first().FailureType(), 3);
    delegate.notifySpecial = true;
    EXPECT_EQ(parse(inside).first().FailureType(), 3);
    EXPECT_EQ(parse(selected).first().FailureType(), 4);
    EXPECT_EQ(parse(selected).first().errorCode(), 3001);
}

TEST_F(ErrorParser, LinkRunsCollectFailedLinks)
{
    auto failedLine = [](int n) {
        return QStringLiteral("<item status=\"FAILED\" "
                              "fname=\"/u/f%1.txt:md5%1$1577934245$00000000000000000005$NA$NA$fp%1\"/>")
            .arg(n);
    };
    parser.parseLinkErrorString(
        QStringLiteral("0123456789\n") + failedLine(1) +
            QStringLiteral("\n<item status=\"SUCCESS\" fname=\"/u/ok.txt\" fileSize=\"1\"/>\n"),
        nullptr);
    EXPECT_TRUE(delegate.classified().isEmpty());
    ASSERT_EQ(delegate.linkBatches.size(), 1);
    ASSERT_EQ(delegate.linkBatches.first().size(), 1);
    const QVariantMap entry = delegate.linkBatches.first().first();
    EXPECT_EQ(entry.value(QStringLiteral("FILE_PATH")), "/u/f1.txt");
    EXPECT_EQ(entry.value(QStringLiteral("BACKUP_STATUS")), "1");
    EXPECT_EQ(entry.value(QStringLiteral("CHECKSUM_VALUE")), "md51");
    EXPECT_EQ(entry.value(QStringLiteral("FILE_SIZE")).toLongLong(), 5);
    EXPECT_EQ(entry.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")), "fp1");
    EXPECT_FALSE(entry.value(QStringLiteral("CHECKSUM_FILELMD")).toString().isEmpty());

    delegate.linkBatches.clear();
    QStringList many;
    for (int i = 0; i < 4001; ++i)
        many.append(failedLine(i));
    parser.parseLinkErrorString(many.join(QLatin1Char('\n')), nullptr);
    ASSERT_EQ(delegate.linkBatches.size(), 2);
    EXPECT_EQ(delegate.linkBatches.at(0).size(), 4000);
    EXPECT_EQ(delegate.linkBatches.at(1).size(), 1);

    // A failed link whose name lacks its checksum fields is reported as a failed file instead.
    delegate.errors.clear();
    parser.parseLinkErrorString(QStringLiteral("<item status=\"FAILED\" fname=\"/u/plain.txt\"/>"), nullptr);
    ASSERT_EQ(delegate.classified().size(), 1);
    EXPECT_EQ(delegate.classified().first().FailureType(), 4);
    EXPECT_EQ(delegate.classified().first().errorFileName(), "/u/plain.txt");
}

TEST_F(ErrorParser, HelperRules)
{
    EXPECT_EQ(QuarvelCoreOperationErrorParserController::pathvalueForError(QStringLiteral("x [a] y [b] z")),
              "a] y [b");
    EXPECT_TRUE(QuarvelCoreOperationErrorParserController::pathvalueForError(QStringLiteral("x [a no close"))
                    .isNull());
    EXPECT_EQ(QuarvelCoreOperationErrorParserController::pathvalueForError(QStringLiteral("SFERROR /p")),
              " /p");
    EXPECT_TRUE(
        QuarvelCoreOperationErrorParserController::filteredErrorStringWithoutSpace(QStringLiteral("\n\r\n"))
            .isNull());
    EXPECT_EQ(QuarvelCoreOperationErrorParserController::filterSkipMessageString(QStringLiteral(
                  "IOERROR [a], : x\nqvorn error: some files could not be transferred (code 23)")),
              "IOERROR [a], : x\n");
    EXPECT_TRUE(QuarvelCoreOperationErrorParserController::containFailureSkipErrors(
        QStringLiteral("FILE NAME TOO LONG")));
    EXPECT_FALSE(
        QuarvelCoreOperationErrorParserController::containFailureSkipErrors(QStringLiteral("ioerror")));
    EXPECT_FALSE(
        QuarvelCoreOperationErrorParserController::containRetryErrors(QStringLiteral("Connection refused")));
}
