// A delete run's answers as the cleanups read them: what the output reports deleted until its
// first other record, and the items the error text reports already gone (counted as deleted).
#include "engine/cleanup/ParseDeleteOperation.h"
#include "engine/cleanup/ParseDeleteErrorOperation.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DeleteRunAnswers, TheOutputCountsDeletedItemsUntilItsFirstOtherRecord)
{
    const QString deletedA = R"(<item op="deleted" fname="/Mac1/Users/ann/a.txt"/>)";
    const QString deletedB = R"(<item op="deleted" fname="/Mac1/Users/ann/b.txt"/>)";
    const QString summary = R"(<item op="deleted" tot_items_deleted="2"/>)";
    const QString refused = R"(<item op="refused" fname="/Mac1/Users/ann/c.txt"/>)";
    const struct {
        const char *name;
        QStringList lines;
        QStringList deleted;
        QString stopStatus;
    } cases[] = {
        {"items, then the summary",
         {deletedA, deletedB, summary},
         {"/Mac1/Users/ann/a.txt", "/Mac1/Users/ann/b.txt"},
         "deleted"},
        {"a refused item ends the reading",
         {deletedA, refused, deletedB},
         {"/Mac1/Users/ann/a.txt"},
         "refused"},
        {"empty and unreadable lines are skipped",
         {"", "not a record", deletedB},
         {"/Mac1/Users/ann/b.txt"},
         ""},
        {"no output", {}, {}, ""},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.lines.join(QLatin1Char('\n')).toUtf8());
        file.close();
        const ParseDeleteOperation::Output output = ParseDeleteOperation::read(path);
        EXPECT_EQ(output.deleted, c.deleted);
        EXPECT_EQ(output.stopStatus, c.stopStatus);
    }
    EXPECT_TRUE(ParseDeleteOperation::read(dir.filePath(QStringLiteral("missing.txt"))).deleted.isEmpty());
}

TEST(DeleteRunAnswers, OnlyItemsAlreadyGoneFromTheAccountCountFromTheErrorText)
{
    const struct {
        const char *text;
        QStringList gone;
    } cases[] = {
        {"IOERROR [/Mac1/Users/ann/x.txt] Reason: No such file or directory", {"/Mac1/Users/ann/x.txt"}},
        {"IOERROR [/Mac1/Users/ann/x.txt] Reason:   No such file or directory (2)",
         {"/Mac1/Users/ann/x.txt"}},
        // Between the first "[" and the last "]" before the reason.
        {"IOERROR delete [/Mac1/a [1].txt] Reason: No such file or directory", {"/Mac1/a [1].txt"}},
        {"IOERROR [/Mac1/Users/ann/x.txt] Reason: Permission denied", {}},
        {"IOERROR /Mac1/Users/ann/x.txt Reason: No such file or directory", {}},
        {"ERROR [/Mac1/Users/ann/x.txt] Reason: No such file or directory", {}},
        {"IOERROR [/Mac1/a.txt] Reason: No such file or directory\nIOERROR [/Mac1/b.txt] Reason: Permission "
         "denied\n"
         "IOERROR [/Mac1/c.txt] Reason: No such file or directory",
         {"/Mac1/a.txt", "/Mac1/c.txt"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseDeleteErrorOperation::read(QString::fromUtf8(c.text)), c.gone) << c.text;
}

} // namespace
