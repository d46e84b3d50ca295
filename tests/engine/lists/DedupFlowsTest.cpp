// The pieces of the dedup flows that read the engine's answers and form its lines.
#include "tests/engine/lists/ListsTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "engine/enumeration/DedupFileEnumeration.h"

#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"

#include <QScopeGuard>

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
        const auto answer =
            QuarvelDBFetchAccountDedupFlows::readIndexAnswer(c.lines.join('\n'), c.storedTime);
        EXPECT_EQ(answer.resetAll, c.reset);
        EXPECT_EQ(answer.lastIndex, c.index);
        EXPECT_EQ(answer.newCreateTime, c.newTime);
        if (!c.reset) {
            EXPECT_EQ(answer.files, c.files);
            EXPECT_EQ(answer.folders, c.folders);
        }
    }
}

// A cancel while the answer is read keeps what was read before it: the index stored is the one of
// the last record handled, so the next check asks again for what was not.
TEST(DedupFileIndexAnswer, ACancelStopsReadingWithWhatWasRead)
{
    const QString text = QStringList{item(R"(index="3" restype="F" fname="/d/a.txt")"),
                                     item(R"(index="4" restype="F" fname="/d/b.txt")")}
                             .join('\n');
    int read = 0;
    const auto answer = QuarvelDBFetchAccountDedupFlows::readIndexAnswer(text, QStringLiteral("1"),
                                                                         [&read] { return read++ == 1; });
    EXPECT_EQ(answer.files, QStringList{"/d/a.txt"});
    EXPECT_EQ(answer.lastIndex, "3");
}

TEST(DedupFileIndexAnswer, FileEntriesCarryTheirSeekIdentifierForTheMirror)
{
    const auto answer = QuarvelDBFetchAccountDedupFlows::readIndexAnswer(
        item(R"(index="3" restype="F" fname="/d/a.txt" fullpath_seekid="s1" last_recreate_time="5")"), "5");
    ASSERT_EQ(answer.accountEntries.size(), 1);
    EXPECT_EQ(answer.accountEntries.first().toMap(),
              (QVariantMap{{"fileName", "/d/a.txt"}, {"fullPathSeekID", "s1"}}));
}

TEST(DedupSyncCheck, SecretsGoAsFilesAndMissingOnesAreLeftOut)
{
    const QStringList arguments = QuarvelDBFetchAccountDedupFlows::syncCheckArguments(
        "12", "dev", "/o", "/e", "--utf8-cmd=/x", "--password-file=/p", QString(), "--port=4437", "u@h::home/");
    EXPECT_EQ(arguments, QStringList({"--encode", "--xml-output", "--search", "--file-index64=12", "--app-index64",
                                      "--device-id=dev", "--o=/o", "--e=/e", "--utf8-cmd=/x", "--password-file=/p",
                                      "--port=4437", "u@h::home/"}));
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

// ---------------------------------------------------------------------------------------------
// The answer applied: the main database, and the previous-state copy while the enumeration still
// reads it (its checksum creation has not finished).

namespace {
int statusOf(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &path)
{
    int status = -100;
    const qsizetype slash = path.lastIndexOf('/');
    queue->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQueryWithArgumentsInArray(
            "SELECT BACKUP_STATUS FROM zpfile WHERE NAME = ? AND DIRID = (SELECT DIRID FROM zpfolder WHERE NAME = ?)",
            {"'" + path.mid(slash + 1) + "'", "'" + path.left(slash) + "/'"});
        if (rs && rs->next())
            status = rs->intForColumnIndex(0);
    });
    return status;
}
} // namespace

TEST(DedupIndexAnswerApplied, ThePreviousStateCopyFollowsOnlyWhileTheChecksumPassHasNotFinished)
{
    struct Case {
        const char *name;
        QString answer;   // the engine's output
        int checksumPass; // the enumeration's checksum creation status; -1: no enumeration
        QList<int> mainStatus, copyStatus; // of a (named), b (in the named folder), c (untouched)
    };
    const QString a = "/d/a.txt", b = "/d/sub/b.txt", c = "/d/c.txt";
    const QString changes = item(R"(index="4" restype="F" fname="/d/a.txt")") + "\n" +
                            item(R"(index="5" restype="D" fname="/d/sub")");
    const QString resetAll = item(R"(index="-1" restype="F" fname="/d/a.txt")");
    const QList<Case> cases = {
        {"changes, no enumeration yet", changes, -1, {1, 1, 0}, {1, 1, 0}},
        {"changes while checksums are made", changes, 1, {1, 1, 0}, {1, 1, 0}},
        {"changes after the checksum pass", changes, 2, {1, 1, 0}, {0, 0, 0}},
        {"reset while checksums are made", resetAll, 1, {1, 1, 1}, {1, 1, 1}},
        {"reset after the checksum pass", resetAll, 2, {1, 1, 1}, {0, 0, 0}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        ListsWorld world;
        setAccountType(AccountType::DedupDBFetch, world.w.user);
        const auto guard = qScopeGuard([&] {
            UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
            setAccountType(AccountType::Plain, world.w.user);
        });
        const auto database = world.database();
        ASSERT_NE(database, nullptr);
        world.addDedupRows({{world.data(a.mid(1)), "c1", 0}, {world.data(b.mid(1)), "c2", 0},
                            {world.data(c.mid(1)), "c3", 0}});
        database->copyMainDBToCacheDB();
        ASSERT_NE(database->qbdbq_prev(), nullptr);
        if (t.checksumPass >= 0) {
            auto enumeration = std::make_shared<DedupFileEnumeration>();
            enumeration->setBackupType("Online");
            enumeration->setUserName(world.w.user);
            enumeration->setProfileName(world.w.profile);
            enumeration->setChecksumCreationStatus(t.checksumPass);
            UserDS::userDsObject()->addEnumerationController(enumeration, world.w.profile, world.w.user, "Online");
        }
        QString answer = t.answer;
        answer.replace("fname=\"/d/", "fname=\"" + world.data("d/"));
        QuarvelDBFetchAccountDedupFlows::applyIndexAnswer(world.w.user, world.w.profile, answer,
                                                         [](const QString &) {});
        QList<int> mainStatus, copyStatus;
        for (const QString &path : {a, b, c}) {
            mainStatus.append(statusOf(database->qbdbq(), world.data(path.mid(1))));
            copyStatus.append(statusOf(database->qbdbq_prev(), world.data(path.mid(1))));
        }
        EXPECT_EQ(mainStatus, t.mainStatus);
        EXPECT_EQ(copyStatus, t.copyStatus);
    }
}
