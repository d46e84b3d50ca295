// The older restore path's folder searches: the engine's argument vector for each kind of search,
// which output lines become files, the failure texts, the two ways a cancel ends, and that the
// rsync password reaches the child only.
#include "tests/support/TestApplication.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/RestoreSearchLines.h"
#include "common/network/ProxyController.h"
#include "engine/shell/SearchController.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "engine/foundation/UserDS.h"
#include "tests/engine/shell/SearchControllerTestAccess.h"

#include <QSet>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RecordingSearchDelegate : public SearchControllerDelegateProtocol {
public:
    void searchDidStart(SearchController &) override { events << "start"; }
    void searchDidReceiveData(const QVariantList &batch, SearchController &) override
    {
        events << QStringLiteral("data:%1").arg(batch.size());
        files += batch;
    }
    void searchDidFinishSuccessfully(SearchController &search) override
    {
        events << "finish";
        listedAtEnd = search.fileList();
    }
    void searchDidFailWithError(const QString &error, SearchController &) override
    {
        events << "fail";
        failure = error;
    }
    void searchDidCancel(SearchController &) override { events << "cancel"; }

    QString deviceId() const override { return "DEV1"; }
    bool isSnapShot() const override { return snapshot; }
    QString snapShotEndDate() const override { return "1700000000"; }
    bool ownerIsDedupTrashRestore() const override { return trash; }
    bool ownerIsSnapShot() const override { return snapshot; }
    bool isLegacyJobManager() const override { return manager; }

    bool ended() const
    {
        return events.contains("finish") || events.contains("fail") || events.contains("cancel");
    }
    QStringList names() const
    {
        QStringList out;
        for (const QVariant &file : files)
            out << file.toMap().value("FileName").toString();
        return out;
    }

    QStringList events;
    QVariantList files;
    QVariantList listedAtEnd;
    QString failure;
    bool snapshot = false;
    bool trash = false;
    bool manager = false;
};

// A stand-in engine: prints the prepared output and error, records its arguments and the
// password its environment carries, and with a "wait" file waits to be stopped.
const char kFakeEngine[] = R"(#!/bin/sh
D=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done > "$D/args"
printf '%s' "${RSYNC_PASSWORD-unset}" > "$D/password"
[ -f "$D/wait" ] && exec sleep 60
while [ -f "$D/hold" ]; do sleep 0.05; done
[ -f "$D/out" ] && cat "$D/out"
[ -f "$D/err" ] && cat "$D/err" >&2
exit 0
)";

class LegacySearch : public testing::Test {
protected:
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    TestBundle bundle;
    QTemporaryDir dir;
    RecordingSearchDelegate delegate;
    ClientUser account;

    LegacySearch()
    {
        write("engine", kFakeEngine);
        QFile::setPermissions(path("engine"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        account.setUserName("Pat");
        account.setPassword(encryptedString("rsync secret"));
        account.setPort("--port=443");
        account.setVornServerIP("storage.local");
        account.setServerIP("127.0.0.1");
        account.setEncodedPwd("ENCPW");
        account.setEncodedPvtKey("ENCKEY");
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &text)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString read(const QString &name) const
    {
        QFile file(path(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    std::unique_ptr<SearchController> search(bool vorn, std::optional<bool> dedup = false)
    {
        auto s = std::make_unique<SearchController>(account, vorn);
        prepare(*s, dedup);
        return s;
    }
    void prepare(SearchController &s, std::optional<bool> dedup = false)
    {
        s.setDelegate(&delegate);
        s.setExecutorPath(path("engine"));
        s.setProxyDetails(ProxyController::fromSettings({}));
        s.setIsDedupAccount(dedup);
        s.setPathRoot("/docs/");
        s.setFinishDelay(std::chrono::milliseconds(0));
    }
    bool spinUntil(const std::function<bool()> &done, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }
    // Arguments with the secret files' paths replaced by their contents.
    QStringList argumentsWithSecrets(const QStringList &arguments) const
    {
        QStringList out;
        for (QString argument : arguments) {
            for (const char *option : {"--password-file=", "--pvt-key="}) {
                if (argument.startsWith(option)) {
                    QFile file(argument.mid(qstrlen(option)));
                    file.open(QIODevice::ReadOnly);
                    argument = option + QString::fromUtf8(file.readAll());
                }
            }
            out << argument;
        }
        return out;
    }
};

struct FormCase {
    const char *name;
    bool folderVersion;
    bool dedup;
    bool trash;
    bool snapshot;
    QStringList expected;
};

void PrintTo(const FormCase &c, std::ostream *out)
{
    *out << c.name;
}

class SearchForms : public LegacySearch, public testing::WithParamInterface<FormCase> {};

const QString kTarget = "pat@storage.local::home//docs/*.txt";

} // namespace

TEST_P(SearchForms, EachKindOfSearchHasItsArgumentVector)
{
    const FormCase &c = GetParam();
    auto s = search(true, c.dedup);
    delegate.trash = c.trash;
    delegate.snapshot = c.snapshot;
    s->setSearchKey("*.txt");
    s->setIsFolderVersionRestore(c.folderVersion);
    s->setFolderVersion(3);
    EXPECT_EQ(argumentsWithSecrets(s->searchArguments()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, SearchForms,
    testing::Values(
        FormCase{"FolderVersionDedupWinsOverTrashAndSnapshot", true, true, true, true,
                 {"--timeout=900", "--case", "--xml-output", "--encode", "--search", "--file", "--prv-versions=3",
                  "--proxy=", "--password-file=ENCPW", "--pvt-key=ENCKEY", "--device-id=DEV1", "--port=443",
                  kTarget}},
        FormCase{"FolderVersionOther", true, false, false, false,
                 {"--timeout=900", "--case", "--xml-output", "--encode", "--search", "--file", "--prv-versions=3",
                  "--proxy=", "--password-file=ENCPW", "--pvt-key=ENCKEY", "--port=443", kTarget}},
        FormCase{"TrashWinsOverSnapshot", false, true, true, true,
                 {"--timeout=900", "--case", "--xml-output", "--encode", "--search", "--trash", "--proxy=",
                  "--password-file=ENCPW", "--pvt-key=ENCKEY", "--device-id=DEV1", "--port=443", kTarget}},
        FormCase{"Snapshot", false, true, false, true,
                 {"--timeout=900", "--all", "--xml-output", "--encode", "--snap-shot2", "--snapshot-sdate=0",
                  "--snapshot-edate=1700000000", "--proxy=", "--case", "--password-file=ENCPW", "--pvt-key=ENCKEY",
                  "--device-id=DEV1", "--port=443", kTarget}},
        FormCase{"OtherDedup", false, true, false, false,
                 {"--timeout=900", "--case", "--xml-output", "--encode", "--search", "--proxy=",
                  "--password-file=ENCPW", "--pvt-key=ENCKEY", "--device-id=DEV1", "--port=443", kTarget}},
        FormCase{"OtherStorageIgnoresTrashAndSnapshot", false, false, true, true,
                 {"--timeout=900", "--case", "--xml-output", "--encode", "--search", "--proxy=",
                  "--password-file=ENCPW", "--pvt-key=ENCKEY", "--port=443", kTarget}}),
    [](const testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

TEST_F(LegacySearch, RsyncListingArgumentsOfBothControllers)
{
    auto s = search(false);
    s->setSearchKey("a");
    EXPECT_EQ(s->searchArguments(), (QStringList{"-n", "-r", "-v", "-t", "--timeout=90", "--progress",
                                                 "--block-size=30720", "--port=443",
                                                 "Pat@127.0.0.1::zephane/docs/a"}));
    RSyncSearchController rsync(account);
    rsync.setPathRoot("/docs/");
    rsync.setSearchKey("a");
    EXPECT_EQ(rsync.searchArguments(), (QStringList{"-n", "-r", "-v", "-t", "--timeout=90", "--progress",
                                                    "--block-size=30720", "--port=65368",
                                                    "Pat@storage.local::zephane/docs/a"}));
}

TEST_F(LegacySearch, StorageLinesBecomeRecordsAndFoldersAreDropped)
{
    // Records stop at the first value the line lacks; a snapshot names each file by its version.
    const QStringList lines{
        R"(<item fname="docs/a.txt" file_ver="2" size="12" mod_time="m" thumb="0" in_trash="1" ref_id="R"/>)",
        R"(<item fname="docs/b.txt" file_ver="1" size="3"/>)",
        R"(<item fname="docs/sub/" file_ver="1" size="0"/>)",
        "not a line of the engine",
        ""};
    auto s = search(true);
    s->parseSearchOutput(lines);
    ASSERT_EQ(delegate.events, QStringList{"data:2"});
    EXPECT_EQ(delegate.files.at(0).toMap(),
              (QVariantMap{{"FileName", "docs/a.txt"}, {"VersionInfo", "2"}, {"FileSize", "12"},
                           {"FileModificationDate", "m"}, {"ThumbnailStatus", "0"}, {"InTrash", "1"},
                           {"RefId", "R"}}));
    EXPECT_EQ(delegate.files.at(1).toMap(),
              (QVariantMap{{"FileName", "docs/b.txt"}, {"VersionInfo", "1"}, {"FileSize", "3"}}));
    EXPECT_EQ(s->FileCount(), 2);

    delegate.snapshot = true;
    delegate.files.clear();
    s->parseSearchOutput(lines);
    EXPECT_EQ(delegate.names(), (QStringList{"docs/a.txt_ZPVER002", "docs/b.txt_ZPVER001"}));
}

TEST_F(LegacySearch, RsyncLinesKeepOnlyMatchingFiles)
{
    auto s = search(false);
    s->setSearchKey("*.TXT");
    s->searchFileInOutput({"[drwxr-xr-x][        4096][2024/01/01 10:00:00][.",
                           "[-rw-r--r--][          12][2024/01/01 10:00:00][docs/a.txt",
                           "[drwxr-xr-x][        4096][2024/01/01 10:00:00][docs/",
                           "[drwxr-xr-x][        4096][2024/01/01 10:00:00][docs/folder.txt",
                           "[-rw-r--r--][           9][2024/01/01 10:00:00][docs/filelist_final.ldb.txt",
                           "[-rw-r--r--][           9][2024/01/01 10:00:00][backup_restore_logs_do_not_delete/l.txt",
                           "[-rw-r--r--][           3][2024/01/01 10:00:00][docs/b.bin",
                           "garbage"});
    EXPECT_EQ(delegate.events, QStringList{"data:1"});
    EXPECT_EQ(delegate.files, (QVariantList{QVariantMap{{"FileName", "docs/a.txt"},
                                                        {"FileSize", "12"},
                                                        {"FileModificationDate", "2024/01/01 10:00:00"}}}));
    EXPECT_EQ(s->fileList(), delegate.files);
    EXPECT_TRUE(RestoreSearchLines::matchesKey("Docs/A.txt", "a.t"));
    EXPECT_TRUE(RestoreSearchLines::matchesKey("anything", ""));
    EXPECT_FALSE(RestoreSearchLines::matchesKey("docs/a.txt", "*.bin"));
    // A key with wildcards is matched up to the path's end, as the search box's pattern.
    EXPECT_TRUE(RestoreSearchLines::matchesKey("Docs/A.TXT", "*.txt"));
    EXPECT_FALSE(RestoreSearchLines::matchesKey("docs/a.txt.bak", "*.txt"));
    EXPECT_TRUE(RestoreSearchLines::matchesKey("docs/report-2024.pdf", "report-????.pdf"));
}

TEST_F(LegacySearch, StorageRunDeliversItsRecordsInAFolderOfItsOwnThenSucceeds)
{
    write("out", R"(<item fname="docs/a.txt" file_ver="1" size="1"/>)"
                 "\n");
    auto s = search(true);
    s->startSearch();
    const QString folder = SearchControllerTestAccess::currentOutputFolder(*s);
    EXPECT_TRUE(folder.startsWith(bundle.pathForKey("SearchRefFilePath")));
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events.first(), "start");
    EXPECT_EQ(delegate.events.last(), "finish");
    EXPECT_EQ(delegate.names(), QStringList{"docs/a.txt"});
    EXPECT_FALSE(s->isRunning());
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the search's folder goes with it";
    EXPECT_EQ(read("password"), "unset");
    // The secrets reached the engine as files, which are gone after the search.
    const QStringList arguments = read("args").split('\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(arguments.join(' ').contains("ENCPW"));

    // An empty output still hands over one empty batch.
    QFile::remove(path("out"));
    delegate.events.clear();
    s->startSearch();
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events, (QStringList{"start", "data:0", "finish"}));
}

// An engine relaunched after a network failure lists from the start again: what its first run
// already handed on is not handed on twice, so no file is restored twice.
TEST_F(LegacySearch, ARelaunchedEngineHandsOnEachFoundFileOnce)
{
    // More than one output chunk, so part of the first run is handed on before it fails.
    write("engine", R"(#!/bin/sh
D=$(dirname "$0")
i=0
while [ $i -lt 2000 ]; do
  printf '<item fname="docs/file %s.txt" file_ver="1" size="1"/>\n' $i
  i=$((i+1))
done
if [ ! -f "$D/ran" ]; then
  : > "$D/ran"
  echo 'qvorn: io timeout after 30 seconds' >&2
  exit 1
fi
printf '%s\n' '<item fname="docs/last.txt" file_ver="1" size="3"/>'
exit 0
)");
    QFile::setPermissions(path("engine"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto s = search(true);
    s->startSearch();
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    ASSERT_TRUE(QFileInfo::exists(path("ran"))) << "the engine ran";
    EXPECT_EQ(delegate.events.last(), "finish");
    const QStringList names = delegate.names();
    EXPECT_EQ(names.size(), 2001);
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), 2001);
    EXPECT_TRUE(names.contains("docs/last.txt")) << "the relaunched run was read";
}

// The output folder is the user's once given over: what stands there besides the engine's own
// output (a link to a file only root may read, a FIFO) is neither followed nor waited on, and the
// search ends with what the engine printed.
TEST_F(LegacySearch, WhatTheUserPutsInTheOutputFolderIsNeitherFollowedNorWaitedOn)
{
    write("out", R"(<item fname="docs/a.txt" file_ver="1" size="1"/>)"
                 "\n");
    write("secret", R"(<item fname="secret/of-root.txt" file_ver="1" size="1"/>)"
                    "\n");
    write("hold", "");
    auto s = search(true);
    s->startSearch();
    const QString folder = SearchControllerTestAccess::currentOutputFolder(*s);
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QFile::link(path("secret"), folder + "/0-link"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/1-fifo").constData(), 0600), 0);
    QFile::remove(path("hold"));
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events.last(), "finish");
    EXPECT_EQ(delegate.names(), QStringList{"docs/a.txt"});
    EXPECT_TRUE(QFileInfo::exists(path("secret"))) << "the link's target is left alone";
}

// The engine's output is written aside under a hidden name and renamed into place: a chunk still
// under its hidden name is not read (nor removed): read there and renamed after, its lines came
// twice, and a restore counted a file twice.
TEST_F(LegacySearch, AChunkStillBeingWrittenAsideIsNotRead)
{
    // Enough output for the executer to hand chunks to the reader while the engine runs.
    write("engine", R"(#!/bin/sh
D=$(dirname "$0")
while [ -f "$D/hold" ]; do sleep 0.05; done
i=0
while [ $i -lt 2000 ]; do
  printf '<item fname="docs/file %s.txt" file_ver="1" size="1"/>\n' $i
  i=$((i+1))
done
exit 0
)");
    QFile::setPermissions(path("engine"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write("hold", "");
    auto s = search(true);
    s->startSearch();
    const QString folder = SearchControllerTestAccess::currentOutputFolder(*s);
    ASSERT_FALSE(folder.isEmpty());
    QFile aside(folder + "/.2026-12-19 10-00-00-000.Ab12Cd");
    ASSERT_TRUE(aside.open(QIODevice::WriteOnly));
    aside.write(R"(<item fname="docs/being-written.txt" file_ver="1" size="20"/>)"
                "\n");
    aside.close();
    QFile::remove(path("hold"));
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events.last(), "finish");
    const QStringList names = delegate.names();
    EXPECT_EQ(names.size(), 2000);
    EXPECT_FALSE(names.contains("docs/being-written.txt"));
}

struct FailureCase {
    const char *name;
    bool vorn;
    QByteArray out;
    QByteArray err;
    bool fails;
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class SearchFailures : public LegacySearch, public testing::WithParamInterface<FailureCase> {};

TEST_P(SearchFailures, FailurePhrasesEndTheSearch)
{
    const FailureCase &c = GetParam();
    write("out", c.out);
    write("err", c.err);
    auto s = search(c.vorn);
    s->startSearch();
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events.last(), c.fails ? "fail" : "finish");
    if (c.fails) {
        EXPECT_EQ(delegate.failure.trimmed(), QString::fromUtf8(c.err).trimmed());
        EXPECT_FALSE(s->isRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, SearchFailures,
    testing::Values(
        FailureCase{"StorageEngineError", true, "", "qvorn error: connection refused\n", true},
        FailureCase{"StorageEngineErrorIsCaseExact", true, "", "QVORN ERROR: nothing\n", false},
        FailureCase{"StorageDeviceGoneInOutput", true, "Device is deleted/removed.\n", "", true},
        FailureCase{"StorageInvalidDevice", true, "", "Invalid Device ID\n", true},
        FailureCase{"StorageEncryption", true, "", "Encryption verification failed\n", true},
        FailureCase{"StorageDeviceInformation", true, "", "failed to get the device information\n", true},
        FailureCase{"RsyncErrorInCapitals", false, "", "@ERROR: auth failed on module zephane\n", true},
        FailureCase{"RsyncWarningOnly", false, "", "warning: some files vanished\n", false}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(LegacySearch, AStorageFailureStillDeliversTheParsedRecordsFirst)
{
    write("out", R"(<item fname="docs/a.txt" file_ver="1" size="1"/>)"
                 "\n");
    write("err", "qvorn error: lost\n");
    auto s = search(true);
    s->startSearch();
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events, (QStringList{"start", "data:1", "fail"}));
}

TEST_F(LegacySearch, TheRsyncPasswordReachesTheChildOnly)
{
    write("out", "[-rw-r--r--][  5 ][2024/01/01 10:00:00][docs/a.txt\n"
                 "[drwxr-xr-x][4096][2024/01/01 10:00:00][docs/sub\n");
    ::unsetenv("RSYNC_PASSWORD");
    auto s = search(false);
    s->startSearch();
    ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(read("password"), "rsync secret");
    EXPECT_EQ(qgetenv("RSYNC_PASSWORD"), QByteArray());
    EXPECT_EQ(delegate.events.last(), "finish");
    ASSERT_EQ(delegate.listedAtEnd.size(), 1);
    EXPECT_EQ(delegate.listedAtEnd.first().toMap().value("FileSize"), "5");
    EXPECT_TRUE(s->fileList().isEmpty()) << "emptied once the delegate has read it";
}

TEST_F(LegacySearch, ACancelReportsOnlyToALegacyJobManager)
{
    write("wait", "");
    {
        delegate.manager = true;
        auto s = search(true);
        s->startSearch();
        ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(path("args")); }));
        s->cancelSearch();
        ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }));
        EXPECT_EQ(delegate.events, (QStringList{"start", "cancel"}));
    }
    for (const bool rsync : {false, true}) {
        QFile::remove(path("args"));
        delegate.events.clear();
        delegate.manager = rsync; // the rsync controller reports nothing even to a job manager
        std::unique_ptr<SearchController> s;
        if (rsync) {
            s = std::make_unique<RSyncSearchController>(account);
            prepare(*s);
        } else {
            s = search(true);
        }
        s->startSearch();
        ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(path("args")); }));
        const QString folder = SearchControllerTestAccess::currentOutputFolder(*s);
        s->cancelSearch();
        EXPECT_TRUE(s->searchWasCancelled());
        EXPECT_FALSE(s->isRunning());
        EXPECT_FALSE(QFileInfo::exists(folder));
        QCoreApplication::processEvents();
        EXPECT_EQ(delegate.events, QStringList{"start"});
    }
}

// The older path's restore of a folder lists it as the account's kind asks: an rsync-type account
// on the sister server's rsync port, any other through the storage search.
TEST_F(LegacySearch, RestoreSearchesFollowTheAccountKind)
{
    ZazivurAvevezController controller;
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const QString profile = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
    const auto restoreSearchFor = [&](AccountType type) {
        UserDS::userDsObject()->setShouldUpdateDedupType(true);
        UserDS::userDsObject()->setUserType(type, "Pat");
        UserDS::userDsObject()->setShouldUpdateDedupType(false);
        return services->makeRestoreSearch(account, profile);
    };
    const auto rsync = restoreSearchFor(AccountType::Rsync);
    ASSERT_TRUE(rsync);
    rsync->setPathRoot("/docs/");
    rsync->setSearchKey("a");
    EXPECT_EQ(rsync->searchArguments(), (QStringList{"-n", "-r", "-v", "-t", "--timeout=90", "--progress",
                                                     "--block-size=30720", "--port=65368",
                                                     "Pat@storage.local::zephane/docs/a"}));
    const auto storage = restoreSearchFor(AccountType::Plain);
    ASSERT_TRUE(storage);
    EXPECT_EQ(dynamic_cast<RSyncSearchController *>(storage.get()), nullptr);
}
