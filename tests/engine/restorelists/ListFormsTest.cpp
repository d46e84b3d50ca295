#include "tests/engine/restorelists/RestoreListsSupport.h"

#include "engine/operations/QuarvelRestoreSearchController.h"
#include "engine/runner/QuarvelUniversalErrorParserController.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

// A creator without a service: its lists go into a temporary operation folder.
struct ListForms : ::testing::Test {
    RunnerBundle b;
    QTemporaryDir dir;
    RecordingListDelegate delegate;
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    std::shared_ptr<QuarvelUserData> user = std::make_shared<QuarvelUserData>();

    void SetUp() override
    {
        data->setOperationType(QuarvelOperationDataModel::OnlineRestore);
        data->setOperationDetailedType(2);
        data->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
    }
    std::shared_ptr<QuarvelRestoreProcessesFilesCreator> creator(const QVariantList &set)
    {
        auto c = std::make_shared<QuarvelRestoreProcessesFilesCreator>();
        c->setDelegate(&delegate);
        c->setOperationData(data);
        c->setUserName(QStringLiteral("alice"));
        c->setProfileName(QStringLiteral("tester"));
        c->setPathForOperationFolder(dir.path() + QLatin1Char('/'));
        c->setSearchFolderPath(dir.path() + QStringLiteral("/RestoreSearch/"));
        c->setUserObject(user);
        c->setRestorSetWithFetchedDetailsOrFiles(QVariant(), set);
        return c;
    }
    QStringList list(qint64 index) const
    {
        return readTextFile(dir.path() + QStringLiteral("/File_%1").arg(index)).split(QLatin1Char('\n'));
    }
};

} // namespace

TEST_F(ListForms, RestoreSetFilesAlternateOverTwoListsUnderTheMarker)
{
    auto c = creator({fileEntry(QStringLiteral("/a/1.txt"), 1), fileEntry(QStringLiteral("/a/2.txt"), 2),
                      fileEntry(QStringLiteral("/b/3 \u00e9.txt"), 4)});
    c->startProcessFileCreation();
    ASSERT_TRUE(delegate.waitForCompletion());
    EXPECT_EQ(list(0), (QStringList{kMarker, QStringLiteral("/a/1.txt"), QStringLiteral("/b/3 \u00e9.txt")}));
    EXPECT_EQ(list(1), (QStringList{kMarker, QStringLiteral("/a/2.txt")}));
    EXPECT_EQ(delegate.completion().value(QStringLiteral("totalFilesConsidered")).toULongLong(), 3u);
    EXPECT_EQ(delegate.completion().value(QStringLiteral("totalFileSizeConsidered")).toULongLong(), 7u);
    // What the set claims of a file's size is the user's word: a claim the read budget's
    // allowance for each file covers counts nothing.
    EXPECT_EQ(delegate.listedBytes(), (QMap<qint64, quint64>{{0, 0}, {1, 0}}));

    // Nor does a file given without its size widen its list's budget: the account it would be
    // looked up in cannot be reached here.
    RecordingListDelegate unsized;
    auto some = creator({fileEntry(QStringLiteral("/a/1.txt"), 1), fileEntry(QStringLiteral("/a/2.txt"), 2),
                         QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/b/3.txt")},
                                     {QStringLiteral("FileType"), QStringLiteral("File")}}});
    some->setDelegate(&unsized);
    some->startProcessFileCreation();
    ASSERT_TRUE(unsized.waitForCompletion());
    EXPECT_EQ(unsized.listedBytes(), (QMap<qint64, quint64>{{0, 0}, {1, 0}}));

    RecordingListDelegate none;
    auto empty = creator({});
    empty->setDelegate(&none);
    empty->startProcessFileCreation();
    EXPECT_EQ(none.completionError(), QStringLiteral("Reason: There are no files to restore"));
}

TEST_F(ListForms, VersionsAndSnapshotsAreNamedAsTheEngineExpects)
{
    EXPECT_EQ(QuarvelRestoreProcessesFilesCreator::versionName(QStringLiteral("/f"), 7),
              QStringLiteral("/f_ZPVER007"));
    EXPECT_EQ(QuarvelRestoreProcessesFilesCreator::versionName(QStringLiteral("/f"), 12),
              QStringLiteral("/f_ZPVER012"));
    EXPECT_EQ(QuarvelRestoreProcessesFilesCreator::versionName(QStringLiteral("/f"), 100),
              QStringLiteral("/f_ZPVER100"));

    // One file at version 7: one list of its version name alone, one file counted with the
    // request's size; what its run reads rests on the account's size, which cannot be looked up
    // here.
    data->setOperationDetailedType(6);
    data->versionModel().setVersionRestoreType(1);
    data->versionModel().setFileName(QStringLiteral("/docs/report.txt"));
    data->versionModel().setVersion(7);
    data->versionModel().setMSizeinBytes(1234);
    auto single = creator({});
    single->startProcessFileCreation();
    ASSERT_TRUE(delegate.waitForCompletion());
    EXPECT_EQ(list(0), QStringList{QStringLiteral("/docs/report.txt_ZPVER007")});
    EXPECT_EQ(delegate.completion().value(QStringLiteral("totalFileSizeConsidered")).toULongLong(), 1234u);
    EXPECT_EQ(delegate.listedBytes(), (QMap<qint64, quint64>{{0, 0}}));

    // A folder at version 2: 12 becomes version 10, a file with only two versions keeps its name.
    data->versionModel().setVersionRestoreType(0);
    auto folder = creator({});
    folder->setVersionForRestore(2);
    EXPECT_EQ(folder->listNameForRecord({{QStringLiteral("FileName"), QStringLiteral("/x")},
                                         {QStringLiteral("VersionInfo"), QStringLiteral("12")}}),
              QStringLiteral("/x_ZPVER010"));
    EXPECT_EQ(folder->listNameForRecord({{QStringLiteral("FileName"), QStringLiteral("/x")},
                                         {QStringLiteral("VersionInfo"), QStringLiteral("2")}}),
              QStringLiteral("/x"));

    // Snapshot entries carry their version in their names.
    data->setOperationDetailedType(5);
    QVariantMap entry = fileEntry(QStringLiteral("/s.txt"), 5);
    entry.insert(QStringLiteral("fileVersion"), QStringLiteral("3"));
    EXPECT_EQ(creator({entry})->fileRestoreSet(), QVariantList{QStringLiteral("/s.txt_ZPVER003")});
}

TEST_F(ListForms, SearchBatchesGoToListsAt2000AndMirrorListsKeepSingleNames)
{
    auto c = creator({});
    auto records = [](int from, int count) {
        QVariantList list;
        for (int i = from; i < from + count; ++i)
            list.append(QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/f/%1").arg(i)},
                                    {QStringLiteral("FileSize"), QStringLiteral("1")}});
        return list;
    };
    c->searchDidReceiveData(records(0, 1999), nullptr);
    EXPECT_TRUE(delegate.lists().isEmpty());
    c->searchDidReceiveData(records(1999, 1), nullptr);
    // 2,000 names in lists of at most 1,000 lines, base lines included.
    ASSERT_EQ(delegate.lists().size(), 4);
    EXPECT_EQ(list(0).size(), 1000);
    EXPECT_EQ(list(2).size(), 2);

    // Without base lines a list of one name is still a list.
    RecordingListDelegate mirror;
    auto m = creator({});
    m->setDelegate(&mirror);
    m->setShouldRestoreMirrorPath(true);
    m->splitFileListWithFilesArray({QStringLiteral("/only/one")});
    ASSERT_EQ(mirror.lists().size(), 1);
    EXPECT_EQ(list(0), QStringList{QStringLiteral("/only/one")});
}

TEST_F(ListForms, LocalRestoresReportThatTheirSearchIsNotAvailable)
{
    data->setOperationType(QuarvelOperationDataModel::LocalRestore);
    data->setOperationDetailedType(10);
    auto c = creator({fileEntry(QStringLiteral("/b/2"), 1), fileEntry(QStringLiteral("/a/1"), 1),
                      fileEntry(QStringLiteral("/a/3"), 1)});
    EXPECT_EQ(c->fileRestoreSet(),
              (QVariantList{
                  QVariantMap{{QStringLiteral("/a"), QStringList{QStringLiteral("1"), QStringLiteral("3")}}},
                  QVariantMap{{QStringLiteral("/b"), QStringList{QStringLiteral("2")}}}}));
    c->startProcessFileCreation();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delegate.errors().isEmpty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(delegate.errors().size(), 1);
    EXPECT_EQ(delegate.errors().first().errorDescription(),
              QStringLiteral("Reason: ") + QuarvelRestoreSearchController::localSearchUnavailableText());
}

TEST_F(ListForms, SearchArgumentsFollowTheAccountAndTheRestore)
{
    user->setUserName(QStringLiteral("Alice"));
    user->setVornServerIP(QStringLiteral("127.0.0.1"));
    user->setPort(QStringLiteral("--port=443"));
    user->setDeviceID(QStringLiteral("dev1"));
    auto c = creator({});
    QuarvelRestoreSearchController search(user);
    search.setDelegate(c.get());
    search.setPathRoot(QStringLiteral("/docs/"));
    search.setSearchKey(QString());
    auto forms = [&](qint32 serverType, qint32 detailed, bool folderVersion) {
        user->setServerType(serverType);
        data->setOperationDetailedType(detailed);
        search.setIsFolderVersionRestore(folderVersion);
        QStringList arguments = search.searchArguments(QStringLiteral("OUT"), QStringLiteral("ERR"));
        for (QString &argument : arguments)
            if (argument.startsWith(QLatin1String("--password-file=")) ||
                argument.startsWith(QLatin1String("--pvt-key=")))
                argument = argument.section(QLatin1Char('='), 0, 0) + QStringLiteral("=F");
        return arguments.join(QLatin1Char(' '));
    };
    const QString target = QStringLiteral("--port=443 alice@127.0.0.1::home//docs/");
    EXPECT_EQ(forms(0, 2, false),
              QStringLiteral("--timeout=900 --case --xml-output --encode --search --proxy= "
                             "--password-file=F --pvt-key=F --file --o=OUT --e=ERR ") +
                  target);
    EXPECT_EQ(forms(1, 2, false),
              QStringLiteral("--timeout=900 --case --xml-output --encode --search --proxy= "
                             "--password-file=F --pvt-key=F --device-id=dev1 --file --o=OUT --e=ERR ") +
                  target);
    EXPECT_EQ(forms(1, 3, false),
              QStringLiteral("--timeout=900 --case --xml-output --encode --search --trash --proxy= "
                             "--o=OUT --e=ERR --password-file=F --pvt-key=F --device-id=dev1 ") +
                  target);
    EXPECT_EQ(forms(0, 6, true),
              QStringLiteral("--timeout=900 --case --xml-output --encode --search --file "
                             "--prv-versions=0 --proxy= --password-file=F --pvt-key=F --o=OUT --e=ERR ") +
                  target);
    c->setSnapShotEndDate(QStringLiteral("1700000000000000"));
    EXPECT_EQ(
        forms(1, 5, false),
        QStringLiteral("--timeout=900 --all --xml-output --encode --snap-shot2 --snapshot-sdate=0 "
                       "--snapshot-edate=1700000000000000 --o=OUT --e=ERR --proxy= --case --password-file=F "
                       "--pvt-key=F --device-id=dev1 ") +
            target);
}

TEST_F(ListForms, RsyncListingLinesBecomeRecordsOfMatchingFilesOnly)
{
    struct Collect : QuarvelSearchControllerDelegateProtocol {
        QVariantList records;
        void searchDidReceiveData(const QVariantList &batch, QuarvelRestoreSearchController *) override
        {
            records += batch;
        }
        void searchDidFinishSuccessfully(QuarvelRestoreSearchController *) override {}
        void searchDidFailWithError(const QString &, QuarvelRestoreSearchController *) override {}
        void searchDidCancel(QuarvelRestoreSearchController *) override {}
    } collect;
    QuarvelRestoreSearchController search(user);
    search.setDelegate(&collect);
    search.setIsVorn(false);
    search.setParentFolderPath(QStringLiteral("/snap"));
    search.setSearchKey(QStringLiteral("*.txt"));
    search.updateProgress(
        QStringLiteral("[drwxr-xr-x][        4096][2024/01/01 10:00:00][.\n"
                       "[-rw-r--r--][          12][2024/01/01 10:00:00][docs/a.txt\n"
                       "[drwxr-xr-x][        4096][2024/01/01 10:00:00][docs/\n"
                       "[-rw-r--r--][           9][2024/01/01 10:00:00][docs/filelist_final.ldb.txt\n"
                       "[-rw-r--r--][           3][2024/01/01 10:00:00][docs/b.bin\n"));
    ASSERT_EQ(collect.records.size(), 1);
    EXPECT_EQ(collect.records.first().toMap().value(QStringLiteral("FileName")),
              QStringLiteral("/snapdocs/a.txt"));
    EXPECT_EQ(collect.records.first().toMap().value(QStringLiteral("FileSize")), QStringLiteral("12"));
    EXPECT_EQ(search.FileCount(), 1);
}

TEST(UniversalErrorParser, ClassifiesTheTextsOfOneShotCommands)
{
    RunnerBundle b;
    struct Case {
        const char *text;
        qint32 failureType;
        qint64 code;
        const char *description; // nullptr: not checked
    };
    const Case cases[] = {
        {"qvorn error: timeout in data send/receive (code 30)", QuarvelOperationErrorDataModel::Retry, 0,
         nullptr},
        {"failed to connect: connection refused", QuarvelOperationErrorDataModel::Retry, 0, ""},
        {"something nobody knows", QuarvelOperationErrorDataModel::Failure, 0, "something nobody knows"},
        {"qvorn: your account has been cancelled", QuarvelOperationErrorDataModel::Critical, 1001, nullptr},
    };
    for (const Case &c : cases) {
        QuarvelUniversalErrorParserController parser;
        const auto &record = parser.parseErrorWithOutput(QString::fromUtf8(c.text));
        EXPECT_EQ(record.FailureType(), c.failureType) << c.text;
        EXPECT_EQ(record.errorCode(), c.code) << c.text;
        if (c.description) {
            EXPECT_EQ(record.errorDescription(), QString::fromUtf8(c.description)) << c.text;
        }
    }
    QuarvelUniversalErrorParserController parser;
    parser.parseErrorWithOutput(QStringLiteral("IOERROR [/gone/file], : No such file or directory (2)"));
    EXPECT_EQ(QuarvelUniversalErrorParserController::errorDictionary(
                  QStringLiteral("skipping non-regular file \"/dev/x\"")),
              (QStringList{QStringLiteral("Reason: skipping non-regular file"), QStringLiteral("/dev/x")}));
    parser.setShouldStopParsing(true);
    const qint32 before = parser.errorModel().FailureType();
    EXPECT_EQ(
        parser.parseErrorWithOutput(QStringLiteral("qvorn: your account has been cancelled")).FailureType(),
        before);
}
