#include "tests/engine/restorelists/RestoreListsSupport.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/support/TestFiles.h"

#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include "engine/operations/QuarvelRestoreSearchController.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

namespace {

const QString kMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

bool waitFor(const std::function<bool()> &condition, int milliseconds = 30000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

quint64 totalOf(const QVariantMap &completion, const char *key)
{
    return completion.value(QLatin1String(key)).toULongLong();
}

struct RestoreLists : ::testing::Test {
    RestoreListWorld w;
    const QList<QPair<QString, QByteArray>> tree{
        {QStringLiteral("/docs/a.txt"), "alpha"},
        {QStringLiteral("/docs/sub dir/b & \"c\".txt"), "bravo & charlie"},
        {QStringLiteral("/docs/sub dir/\u00fcn\u00efcode.txt"), "unicode"},
        {QStringLiteral("/big/one.bin"), "one"},
    };
    void SetUp() override { w.backup(tree); }
};

} // namespace

TEST_F(RestoreLists, FilesGoAtOnceAndFoldersThroughTheSearchIntoListsThatRestore)
{
    // The set claims far more of its file than the account holds.
    constexpr qint64 claimed = qint64(1) << 40;
    auto creator = w.creator({fileEntry(w.remote(QStringLiteral("/big/one.bin")), claimed),
                              folderEntry(w.remote(QStringLiteral("/docs")))});
    creator->startProcessFileCreation();
    ASSERT_TRUE(w.delegate.waitForCompletion());
    EXPECT_TRUE(w.delegate.completionError().isEmpty()) << w.delegate.completionError().toStdString();
    EXPECT_EQ(totalOf(w.delegate.completion(), "totalFilesConsidered"), 4u);
    EXPECT_EQ(totalOf(w.delegate.completion(), "totalFileSizeConsidered"), quint64(claimed) + 5 + 15 + 7);
    EXPECT_TRUE(w.delegate.errors().isEmpty());

    // The restore-set file first, under the marker of a relative restore; then the searched
    // folder's three files alternating over two lists under the folder that holds it.
    EXPECT_EQ(w.delegate.lists(), (QList<qint64>{0, 1, 2}));
    EXPECT_EQ(w.list(0), (QStringList{kMarker, w.remote(QStringLiteral("/big/one.bin"))}));
    const QString base = w.remote(QString());
    EXPECT_EQ(w.list(1).first(), base);
    EXPECT_EQ(w.list(2).first(), base);
    EXPECT_EQ(w.list(1).size() + w.list(2).size(), 2 + 3);
    // Each list reports the bytes of the files it names as the account gave them (the set's file
    // looked up, the folder's from its search): what its transfer engine may write in proportion.
    QMap<QString, quint64> sizes;
    for (const auto &[name, content] : tree)
        sizes.insert(QFileInfo(name).fileName(), quint64(content.size()));
    QMap<qint64, quint64> named;
    for (const qint64 index : {1, 2})
        for (const QString &line : w.list(index).mid(1))
            named[index] += sizes.value(QFileInfo(line).fileName());
    named.insert(0, 3);
    EXPECT_EQ(w.delegate.listedBytes(), named);

    // What the lists name restores the folder below the restore location.
    const QString into = w.h.path(QStringLiteral("restored"));
    for (qint64 index : {1, 2}) {
        const auto run = w.restoreList(index, into);
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    }
    for (const auto &[name, content] : tree)
        if (name.startsWith(QLatin1String("/docs/"))) {
            EXPECT_EQ(TestFiles::readOrMissing(into + name), content) << name.toStdString();
        }

    // The search ran in a folder of its own, gone now.
    EXPECT_TRUE(QuarvelRestoreSearchControllerTestAccess::currentSearchFolder(*creator->searchController())
                    .startsWith(w.searchFolder + QStringLiteral("Search_")));
    EXPECT_TRUE(QDir(w.searchFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// On a storage account and on a dedup account's computer alike.
TEST(RestoreListsEmptyFolder, AnEmptyFolderInsideARestoredFolderComesBackWithItsMode)
{
    for (int accountType : {0, 1}) {
        SCOPED_TRACE(accountType);
        RestoreListWorld w(accountType);
        ASSERT_TRUE(QDir().mkpath(w.src + QStringLiteral("/docs/keep/void")));
        ASSERT_TRUE(
            QFile::setPermissions(w.src + QStringLiteral("/docs/keep/void"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        w.backup({{QStringLiteral("/docs/a.txt"), "alpha"},
                  {QStringLiteral("/docs/sub dir/b.txt"), "bravo"},
                  {QStringLiteral("/docs/keep/c.txt"), "charlie"},
                  {QStringLiteral("/docs/keep/void/"), {}}});
        auto creator = w.creator({folderEntry(w.remote(QStringLiteral("/docs")))});
        creator->startProcessFileCreation();
        ASSERT_TRUE(w.delegate.waitForCompletion());
        EXPECT_TRUE(w.delegate.completionError().isEmpty()) << w.delegate.completionError().toStdString();
        // The three files and the one empty folder; "keep" holds a folder and is no empty folder.
        EXPECT_EQ(totalOf(w.delegate.completion(), "totalFilesConsidered"), 4u);
        QStringList lines;
        for (qint64 index : w.delegate.lists())
            lines += w.list(index).mid(1);
        // Named below the searched folder, as its files are.
        EXPECT_TRUE(lines.contains(QStringLiteral("/docs/keep/void/"))) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("/$"))).size(), 1)
            << lines.join('\n').toStdString();

        const QString into = w.h.path(QStringLiteral("restored"));
        for (qint64 index : w.delegate.lists()) {
            const auto run = w.restoreList(index, into);
            ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
        }
        const QFileInfo folder(into + QStringLiteral("/docs/keep/void"));
        ASSERT_TRUE(folder.isDir());
        EXPECT_EQ((folder.permissions() & 0x7077).toInt(),
                  int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/docs/a.txt")), QByteArray("alpha"));
    }
}

TEST_F(RestoreLists, EachSearchHasItsOwnFolderAndAnEmptyFolderIsReported)
{
    auto creator = w.creator({folderEntry(w.remote(QStringLiteral("/nothing here"))),
                              folderEntry(w.remote(QStringLiteral("/big")))});
    creator->startProcessFileCreation();
    ASSERT_TRUE(w.delegate.waitForCompletion());
    ASSERT_EQ(w.delegate.errors().size(), 1);
    EXPECT_TRUE(w.delegate.errors().first().errorDescription().startsWith(
        QLatin1String("Empty Folder encountered: [")));
    EXPECT_TRUE(
        w.delegate.errors().first().errorDescription().endsWith(w.remote(QStringLiteral("/nothing here/"))));
    EXPECT_EQ(w.delegate.errors().first().FailureType(), QuarvelOperationErrorDataModel::Failure);
    EXPECT_EQ(totalOf(w.delegate.completion(), "totalFilesConsidered"), 1u);
    EXPECT_EQ(QuarvelRestoreSearchControllerTestAccess::currentSearchFolder(*creator->searchController()),
              w.searchFolder + QStringLiteral("Search_2/"));
    EXPECT_EQ(w.list(0), (QStringList{w.remote(QString()), QStringLiteral("/big/one.bin")}));

    // Only an empty folder: nothing to restore.
    RecordingListDelegate second;
    auto alone = w.creator({folderEntry(w.remote(QStringLiteral("/nothing here")))});
    alone->setDelegate(&second);
    alone->startProcessFileCreation();
    ASSERT_TRUE(second.waitForCompletion());
    EXPECT_EQ(second.errors().size(), 1);
    EXPECT_EQ(second.completionError(), QStringLiteral("Reason: There are no files to restore"));
}

// An empty remote path would be searched as the account's root: it is refused with a reason, and
// the rest of the set restores as asked.
TEST_F(RestoreLists, AnEmptyRemotePathIsRefusedNotTakenAsTheWholeAccount)
{
    auto creator = w.creator({folderEntry(QString()), fileEntry(QStringLiteral("  "), 1),
                              fileEntry(w.remote(QStringLiteral("/big/one.bin")), 3)});
    creator->startProcessFileCreation();
    ASSERT_TRUE(w.delegate.waitForCompletion());
    EXPECT_TRUE(w.delegate.completionError().isEmpty()) << w.delegate.completionError().toStdString();
    ASSERT_EQ(w.delegate.errors().size(), 2);
    for (const auto &error : w.delegate.errors()) {
        EXPECT_TRUE(error.errorDescription().contains(QLatin1String("empty remote path")));
        EXPECT_EQ(error.FailureType(), QuarvelOperationErrorDataModel::Failure);
    }
    EXPECT_EQ(totalOf(w.delegate.completion(), "totalFilesConsidered"), 1u);
    EXPECT_EQ(w.delegate.lists(), (QList<qint64>{0}));
    EXPECT_EQ(w.list(0), (QStringList{kMarker, w.remote(QStringLiteral("/big/one.bin"))}));

    // A set of nothing else restores nothing.
    RecordingListDelegate second;
    auto alone = w.creator({folderEntry(QString())});
    alone->setDelegate(&second);
    alone->startProcessFileCreation();
    ASSERT_TRUE(second.waitForCompletion());
    EXPECT_EQ(second.errors().size(), 1);
    EXPECT_EQ(second.completionError(), QStringLiteral("Reason: There are no files to restore"));
    EXPECT_TRUE(second.lists().isEmpty());
}

TEST_F(RestoreLists, TrashAndFolderVersionSearchesNameWhatTheEngineRestores)
{
    // A newer a.txt makes version 2; the folder is restored one version back.
    w.backup({{QStringLiteral("/docs/a.txt"), "alpha, again"}});
    w.data->setOperationDetailedType(6);
    auto versions = w.creator({folderEntry(w.remote(QStringLiteral("/docs")))});
    versions->setVersionForRestore(1);
    versions->startProcessFileCreation();
    ASSERT_TRUE(w.delegate.waitForCompletion());
    QStringList names = w.list(0).mid(1) + w.list(1).mid(1);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("/docs/a.txt_ZPVER001"),
                                  QStringLiteral("/docs/sub dir/b & \"c\".txt"),
                                  QStringLiteral("/docs/sub dir/\u00fcn\u00efcode.txt")}));
    const QString into = w.h.path(QStringLiteral("old"));
    ASSERT_EQ(w.restoreList(0, into).exitCode, 0);
    ASSERT_EQ(w.restoreList(1, into).exitCode, 0);
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/docs/a.txt")), QByteArray("alpha"));
}

// One version of one file picked in the version view: its list counts the size the account holds
// of that version, whatever the request claims; the totals shown are the request's.
TEST_F(RestoreLists, AVersionRestoresListCountsTheSizeTheAccountHoldsOfThatVersion)
{
    const QByteArray second(5000, 'v');
    w.backup({{QStringLiteral("/big/one.bin"), second}});
    w.backup({{QStringLiteral("/big/one.bin"), "third"}});
    w.data->setOperationDetailedType(6);
    QuarvelVersionRestoreModel &model = w.data->versionModel();
    model.setVersionRestoreType(1);
    model.setFileName(w.remote(QStringLiteral("/big/one.bin")));
    model.setMSizeinBytes(double(qint64(1) << 62));
    const QList<std::pair<qint64, quint64>> cases{{1, 3}, {2, quint64(second.size())}, {3, 5}};
    const auto restoreEachVersion = [&] {
        for (const auto &[version, held] : cases) {
            SCOPED_TRACE(version);
            model.setVersion(version);
            RecordingListDelegate delegate;
            auto creator = w.creator({});
            creator->setDelegate(&delegate);
            creator->setVersionForRestore(version);
            creator->startProcessFileCreation();
            ASSERT_TRUE(delegate.waitForCompletion());
            EXPECT_EQ(w.list(0), QStringList{QuarvelVersionRestoreModel::storedName(model.fileName(), version)});
            EXPECT_EQ(delegate.listedBytes(), (QMap<qint64, quint64>{{0, held}}));
            EXPECT_EQ(totalOf(delegate.completion(), "totalFileSizeConsidered"), quint64(1) << 62);
        }
    };
    restoreEachVersion();

    // Once the file is in the trash, its versions are looked up there.
    const auto trashed =
        w.h.runEngine({QStringLiteral("--delete-items"), QStringLiteral("--no-relative"), QStringLiteral("--encode"),
                       QStringLiteral("--password-file=") + w.h.secretFile(QStringLiteral("pw"), QStringLiteral("pw")),
                       QStringLiteral("--files-from=") + w.h.writeList(QStringLiteral("Delete_0"), {model.fileName()}),
                       QStringLiteral("--port=%1").arg(w.h.port()), QStringLiteral("alice@127.0.0.1::home/")});
    ASSERT_EQ(trashed.exitCode, 0) << trashed.errText().toStdString();
    w.data->setOperationDetailedType(7);
    SCOPED_TRACE("in the trash");
    restoreEachVersion();
}

// An rsync-type account's files picked on their own, of its current files and of a nightly
// snapshot: each list counts the size the account's daemon lists for its file, whatever the set
// claims, so a large file's run is read to its size and a claim widens nothing.
TEST(RestoreListsRsync, AFilesListCountsTheSizeTheAccountsDaemonListsForIt)
{
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    if (rsync.isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    RestoreListWorld w;
    const QString module = w.h.path(QStringLiteral("module"));
    const QString nightly = w.h.path(QStringLiteral("nightly3"));
    TestFiles::write(module + QStringLiteral("/docs/big one.bin"), QByteArray(70000, 'b'));
    TestFiles::write(module + QStringLiteral("/docs/big one.bin.old"), QByteArray(900000, 'o'));
    TestFiles::write(nightly + QStringLiteral("/docs/as it was.txt"), QByteArray(12345, 'n'));
    RsyncDaemon daemon;
    RsyncDaemon::Options options;
    options.otherModules.insert(QStringLiteral("zephane3"), nightly);
    ASSERT_TRUE(daemon.start(rsync, w.h.path(QStringLiteral("daemon")), module, options))
        << daemon.errorText().toStdString();
    // The daemon's free port is the account's plain port.
    const QString table = w.b.bundle.bundlePath() + QStringLiteral("/Localizable.plist");
    QVariantMap values = PropertyList::readDictionary(table);
    values.insert(QStringLiteral("RsyncPlainPort"), QString::number(daemon.port()));
    ASSERT_TRUE(PropertyList::write(table, values));
    reloadZPLocalizedStringTable();
    w.user->setLoggedUserName(QStringLiteral("carol"));
    w.user->setServerType(3);
    w.data->setServerType(3);

    struct Case {
        QString name;
        std::optional<qint64> claim;
        quint64 held;
    };
    const Case cases[] = {
        {QStringLiteral("/docs/big one.bin"), std::nullopt, 70000},
        {QStringLiteral("/docs/big one.bin"), qint64(1) << 62, 70000},
        // A claim the read budget's allowance for a file covers is not looked up: it counts none.
        {QStringLiteral("/docs/big one.bin"), 70000, 0},
        {QStringLiteral("/BackUp_nightly.3_MAC/docs/as it was.txt"), qint64(1) << 40, 12345},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + (c.claim ? std::to_string(*c.claim) : std::string("no size")));
        QVariantMap entry{{QStringLiteral("FileName"), c.name}, {QStringLiteral("FileType"), QStringLiteral("File")}};
        if (c.claim)
            entry.insert(QStringLiteral("fileSize"), *c.claim);
        RecordingListDelegate delegate;
        auto creator = w.creator({entry});
        creator->setDelegate(&delegate);
        creator->startProcessFileCreation();
        ASSERT_TRUE(delegate.waitForCompletion());
        EXPECT_EQ(delegate.listedBytes(), (QMap<qint64, quint64>{{0, c.held}}));
    }
}

TEST_F(RestoreLists, SearchFailuresAndStopsEndTheListsOnce)
{
    // A refused account is the operation's error, not an empty folder.
    w.user->setEncodedPwd(engineEncoded(QStringLiteral("wrong")));
    auto refused = w.creator({folderEntry(w.remote(QStringLiteral("/docs")))});
    refused->startProcessFileCreation();
    ASSERT_TRUE(waitFor([&] { return !w.delegate.errors().isEmpty(); }));
    const auto error = w.delegate.errors().first();
    EXPECT_EQ(error.FailureType(), QuarvelOperationErrorDataModel::Critical);
    EXPECT_FALSE(error.errorDescription().isEmpty());
    EXPECT_EQ(w.delegate.completions(), 0);
    refused.reset();

    // An engine that cannot be started has not found an empty folder either.
    RecordingListDelegate missing;
    w.user->setEncodedPwd(engineEncoded(QStringLiteral("pw")));
    auto noEngine = w.creator({folderEntry(w.remote(QStringLiteral("/docs")))});
    noEngine->setDelegate(&missing);
    noEngine->setCluPath(w.h.path(QStringLiteral("no-such-engine")));
    noEngine->startProcessFileCreation();
    ASSERT_TRUE(waitFor([&] { return !missing.errors().isEmpty(); }));
    EXPECT_EQ(missing.errors().first().FailureType(), QuarvelOperationErrorDataModel::Critical);
    EXPECT_FALSE(missing.errors().first().errorDescription().startsWith(QLatin1String("Empty Folder")));
    noEngine.reset();

    // A stop during a search that hangs cancels it; the lists end with what was counted.
    w.h.addFault({{QStringLiteral("op"), QStringLiteral("search")},
                  {QStringLiteral("action"), QStringLiteral("hang")}});
    RecordingListDelegate stopped;
    auto hanging = w.creator({fileEntry(w.remote(QStringLiteral("/big/one.bin")), 3),
                              folderEntry(w.remote(QStringLiteral("/docs")))});
    hanging->setDelegate(&stopped);
    hanging->startProcessFileCreation();
    ASSERT_TRUE(waitFor([&] { return hanging->searchController()->isRunning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hanging->stopProcessFileCreation();
    ASSERT_TRUE(stopped.waitForCompletion());
    EXPECT_TRUE(stopped.completionError().isEmpty());
    EXPECT_EQ(totalOf(stopped.completion(), "totalFilesConsidered"), 1u);
    EXPECT_TRUE(hanging->searchController()->searchWasCancelled());
    hanging.reset();
    EXPECT_EQ(stopped.completions(), 1);
    EXPECT_TRUE(QDir(w.searchFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(RestoreListsDedup, ARetryErrorBeforeAnyRecordRunsTheSearchAgainWithTheSecondForm)
{
    RestoreListWorld w(1);
    w.backup({{QStringLiteral("/docs/a.txt"), "alpha"}});
    w.h.addFault({{QStringLiteral("op"), QStringLiteral("search")},
                  {QStringLiteral("action"), QStringLiteral("retry")},
                  {QStringLiteral("text"), QStringLiteral("server busy")}});
    auto creator = w.creator({folderEntry(w.remote(QStringLiteral("/docs")))});
    creator->startProcessFileCreation();
    ASSERT_TRUE(w.delegate.waitForCompletion());
    EXPECT_TRUE(w.delegate.errors().isEmpty());
    EXPECT_EQ(totalOf(w.delegate.completion(), "totalFilesConsidered"), 1u);
    EXPECT_TRUE(creator->searchController()->shouldUseNewArguments());
    EXPECT_EQ(w.list(0), (QStringList{w.remote(QString()), QStringLiteral("/docs/a.txt")}));

    // In the second form a retry error fails the search.
    w.h.addFault({{QStringLiteral("op"), QStringLiteral("search")},
                  {QStringLiteral("action"), QStringLiteral("retry")},
                  {QStringLiteral("text"), QStringLiteral("server busy")}});
    auto search = creator->searchController();
    RecordingListDelegate again;
    creator->setDelegate(&again);
    search->setPathRoot(w.remote(QStringLiteral("/docs/")));
    search->startSearchWithProcessLib();
    ASSERT_TRUE(waitFor([&] { return !again.errors().isEmpty(); }));
    EXPECT_EQ(again.errors().first().FailureType(), QuarvelOperationErrorDataModel::Critical);
}

TEST_F(RestoreLists, ASearchThatCannotResolveTheServerRunsAgainOnItsAddressAndRetryPort)
{
    // The stand-in engine resolves no name but loopback; the relaunch goes to the address, on the
    // retry port, where no service of this test listens: it fails there, and only there.
    w.user->setVornServerIP(QStringLiteral("storage.invalid"));
    w.user->setServerIP(QStringLiteral("127.0.0.1"));
    auto creator = w.creator({folderEntry(w.remote(QStringLiteral("/docs")))});
    creator->startProcessFileCreation();
    ASSERT_TRUE(waitFor([&] { return !w.delegate.errors().isEmpty(); }));
    EXPECT_TRUE(QuarvelRestoreSearchControllerTestAccess::currentSearchFolder(*creator->searchController())
                    .endsWith(QStringLiteral("Search_2/")))
        << QuarvelRestoreSearchControllerTestAccess::currentSearchFolder(*creator->searchController())
               .toStdString();
    EXPECT_FALSE(w.delegate.errors().first().errorDescription().contains(QStringLiteral("getaddrinfo")))
        << w.delegate.errors().first().errorDescription().toStdString();
}
