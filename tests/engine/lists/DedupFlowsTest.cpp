// The pieces of the dedup flows that read the engine's answers and form its lines.
#include "QtPrinters.h"

#include "lists/QuarvelDBFetchAccountDedupFlows.h"
#include "operations/QuarvelOperationProcessesFilesCreator.h"

#include <gtest/gtest.h>

namespace {
QString item(const QString &attributes)
{
    return QStringLiteral("<item %1 />").arg(attributes);
}
} // namespace

TEST(DedupFileIndexAnswer, ChangedFilesAndFoldersTheNewIndexAndTheResets)
{
    const QString stored = QStringLiteral("1700000000123456789");
    struct Case {
        const char *name;
        QStringList lines;
        QString storedTime; // null: no time stored yet
        QStringList files;
        QStringList folders;
        QString index;
        bool reset;
        QString newTime;
    };
    const QList<Case> cases = {
        {"changes since the last index",
         {item(R"(index="41" restype="F" fname="/d/a.txt" fullpath_seekid="s1" last_recreate_time="1700000000999")"
               R"(000000")"),
          item(R"(index="42" restype="D" fname="/d/sub" last_recreate_time="1700000000000000000")"),
          QStringLiteral("short line")},
         stored, {"/d/a.txt"}, {"/d/sub"}, "42", false, {}},
        {"nothing changed", {item(R"(index="7" last_recreate_time="1700000000123456789")")}, stored, {}, {}, "7",
         false, {}},
        {"index -1 resets everything and keeps the index",
         {item(R"(index="9" restype="F" fname="/d/a.txt")"), item(R"(index="-1" restype="F" fname="/d/b.txt")")},
         stored, {}, {}, {}, true, {}},
        {"a new re-creation time resets everything",
         {item(R"(index="5" restype="F" fname="/d/a.txt" last_recreate_time="1800000000000000000")")}, stored,
         {"/d/a.txt"}, {}, {}, true, "1800000000000000000"},
        {"the first check of an account resets everything",
         {item(R"(index="0" last_recreate_time="1700000000123456789")")}, QString(), {}, {}, {}, true,
         "1700000000123456789"},
        {"an empty answer", {}, stored, {}, {}, {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString newTime;
        const auto answer =
            QuarvelDBFetchAccountDedupFlows::readIndexAnswer(c.lines.join('\n'), c.storedTime, &newTime);
        EXPECT_EQ(answer.resetAll, c.reset);
        EXPECT_EQ(answer.lastIndex, c.index);
        EXPECT_EQ(newTime, c.newTime);
        if (!c.reset) {
            EXPECT_EQ(answer.files, c.files);
            EXPECT_EQ(answer.folders, c.folders);
        }
    }
}

TEST(DedupFileIndexAnswer, FileEntriesCarryTheirSeekIdentifierForTheMirror)
{
    const auto answer = QuarvelDBFetchAccountDedupFlows::readIndexAnswer(
        item(R"(index="3" restype="F" fname="/d/a.txt" fullpath_seekid="s1" last_recreate_time="5")"), "5", nullptr);
    ASSERT_EQ(answer.accountEntries.size(), 1);
    EXPECT_EQ(answer.accountEntries.first().toMap(),
              (QVariantMap{{"fileName", "/d/a.txt"}, {"fullPathSeekID", "s1"}}));
}

TEST(DedupSyncCheck, SecretsGoAsFilesAndMissingOnesAreLeftOut)
{
    const QStringList arguments = QuarvelDBFetchAccountDedupFlows::syncCheckArguments(
        "12", "dev", "/o", "/e", "--password-file=/p", QString(), "--port=4437", "u@h::home/");
    EXPECT_EQ(arguments, QStringList({"--encode", "--xml-output", "--search", "--file-index64=12", "--app-index64",
                                      "--device-id=dev", "--o=/o", "--e=/e", "--password-file=/p", "--port=4437",
                                      "u@h::home/"}));
}

TEST(DedupLinkLine, TheTargetOrTheRecordsOwnTargetAndNoPathWithAColon)
{
    const QVariantMap record{{"FILE_PATH", "/d/b.txt"},           {"CHECKSUM_VALUE", "abc"},
                             {"CHECKSUM_FILELMD", ""},            {"FILE_SIZE", 5},
                             {"CHECKSUM_FILESEEKID", "f"},        {"CHECKSUM_FOLDERSEEKID", "d"},
                             {"CHECKSUM_FULLPATHSEEKID", "p"},    {"TARGET_FILEPATH", "/own/target"}};
    const QString separator = QuarvelOperationProcessesFilesCreator::kLinkSeparator;
    struct Case {
        QVariantMap target;
        QString tail;
    };
    const QList<Case> cases = {
        {{{"FILE_PATH", "/d/a.txt"}, {"VERSION", 3}}, "/d/a.txt$3$NA$0"},
        {{{"FILE_PATH", "/d/a.txt"}, {"VERSION", 2}, {"REPO_NUMBER", "7"}}, "/d/a.txt$2$7$1"},
        {{{"FILE_PATH", "/d/x:y.txt"}, {"VERSION", 1}}, "NA$1$NA$0"},
        {{}, "/own/target$1$NA$0"},
    };
    for (const Case &c : cases) {
        const QString line = QuarvelDBFetchAccountDedupFlows::linkLineForRecord(record, c.target);
        EXPECT_TRUE(line.startsWith("/d/b.txt:abc$")) << line.toStdString();
        EXPECT_TRUE(line.endsWith(separator + c.tail)) << line.toStdString();
    }
}
