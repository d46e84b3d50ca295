// A dedup account's database-driven backup through the real engine, the stand-in transfer engine
// and the stand-in service: checksums from the engine's checksum run, one upload per distinct
// content, links for the other files, the retry of a failed upload through a second file of its
// content, and a second computer of the account that links to the first one's copies.
#include "engine/foundation/ProfileAccountFiles.h"
#include "tests/engine/enumeration/DedupFileEnumerationTestAccess.h"
#include "tests/engine/enumeration/DedupChecksumCreatorTestAccess.h"
#include "tests/engine/lists/ListsTestSupport.h"

#include "standins/service/ServiceFileStore.h"
#include "tests/standins/StandinHarness.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/enumeration/ChecksumSubject.h"
#include "engine/enumeration/DedupChecksumCreator.h"
#include "engine/enumeration/DedupChecksumHandOver.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/listing/QVServerDatabaseDownloader.h"
#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"
#include "engine/lists/QuarvelDBFetchBackupManager.h"
#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"
#include "engine/lists/ServerDatabaseMirrorUpdater.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/ProfileEnumeration.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QScopeGuard>

#include <thread>

#include <gtest/gtest.h>

namespace {
QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

// The enumeration whose walk hands the checksum creator a set of files the test names.
class ListedFiles : public DedupFileEnumeration {
public:
    ListedFiles(const QString &user, const QString &profile, QString root) : mRoot(std::move(root))
    {
        setUserName(user);
        setProfileName(profile);
        createEnumerationTempFilePaths();
    }
    void setChecksumCreationStatus(int status) override { this->status = status; }
    AccountType accountType() const override { return type; }
    QString serverRoot() const override { return mRoot; }
    // As a walk decides at its start: the sync check needs a complete account mirror.
    bool didSkipSyncCheck() const override { return !ZPUtility::isAccountDBDownloadedForUser(userName()); }
    void setChecksumFailure(const QString &reason) override { failure = reason; }

    int status = 1;
    QString failure;
    AccountType type = AccountType::DedupDBFetch;

private:
    QString mRoot;
};

// The manager with an argument table that reaches the stand-in service as a dedup device.
class DedupServiceManager : public QuarvelDBFetchBackupManager {
public:
    explicit DedupServiceManager(quint16 port) : mPort(port)
    {
        setTimings(fastListTimings());
        setListingSettlePause(std::chrono::milliseconds(0));
    }
    void setBackupArguments() override
    {
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(pathForOperationFolder());
        setOpEngineArguments(
            {{key("cluPath"), buildBinary("qvornutil-dedup")},
             {key("--relative"), "--relative"},
             {key("--xml-output"), "--xml-output"},
             {key("--encode"), "--encode"},
             {key("--seekid"), "--seekid"},
             {key("--device-id=%@"), "--device-id=" + userObject()->deviceID()},
             {key("--timeout=%d"), "--timeout=20"},
             {key("--password-file=%@"), mSecrets->passwordFileArgument(userObject()->encodedPwd())},
             {key("--bw-file=%@"), "--bw-file=" + bandwidthThrottleEngineFilePath()},
             {key("--chk-cancel=%@"), "--chk-cancel=" + cancelFilePath()},
             {key("--port="), QStringLiteral("--port=%1").arg(mPort)},
             {key("/"), "/"},
             {key("userAtServer"), QStringLiteral("%1@127.0.0.1::home/").arg(userObject()->userName())}});
        enginesController()->setTimings(fastTimings());
    }

private:
    quint16 mPort;
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
};

struct DedupRun : testing::Test {
    // One world with its service for the suite; each test has an account of its own.
    static ListsWorld *sharedWorld;
    static void SetUpTestSuite() { sharedWorld = new ListsWorld(true); }
    static void TearDownTestSuite()
    {
        delete sharedWorld;
        sharedWorld = nullptr;
    }
    ListsWorld &world = *sharedWorld;
    QStringList files;

    void SetUp() override
    {
        ASSERT_TRUE(world.w.serviceStarted);
        world.w.user = QStringLiteral("dedup%1").arg(++serial());
        world.w.h.createAccount(world.w.user, "pw", 1,
                                {"--computer", "device-1=Mac", "--computer", "device-2=Other"});
        setAccountType(AccountType::DedupDBFetch, world.w.user);
        world.w.writeSignIn();
        QDir().mkpath(world.data(world.w.user));
        world.w.writeBackupSet({world.data(world.w.user)});
        useDevice("device-1");
        QuarvelDBFetchAccountDedupFlows::install();
        installServerDatabaseMirrors(*UserDS::userDsObject());
        installServerDatabaseUpdaters(*UserDS::userDsObject());
    }
    void TearDown() override
    {
        UserDS::userDsObject()->setServerDatabaseControllerFactory(nullptr);
        UserDS::userDsObject()->setServerDatabaseUpdaterFactory(nullptr);
        QuarvelDBFetchDedupFlows::setFactory(nullptr);
        DedupChecksumHandOver::setShared(nullptr);
        setAccountType(AccountType::Plain, world.w.user);
    }
    static int &serial()
    {
        static int n = 0;
        return n;
    }
    void useDevice(const QString &device)
    {
        const QString info = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
            StandardPath::expandTilde(ZPLocalizedString("DeviceInfoPath")), {world.w.user}));
        QDir().mkpath(QFileInfo(info).absolutePath());
        ASSERT_TRUE(PropertyList::write(info, QVariantMap{{"device_id", device}, {"server_root", "/" + device}}));
        root = "/" + device;
    }
    QString root;
    QString serverIP;
    std::chrono::milliseconds checksumPassStallLimit{std::chrono::minutes(2)};
    QString file(const QString &relative, const QByteArray &content)
    {
        const QString path = world.data(world.w.user + "/" + relative);
        writeTextFile(path, content);
        files.append(path);
        return path;
    }
    // The rows the walk would leave: the checksum run over the files.
    void checksumFiles(AccountType type = AccountType::DedupDBFetch)
    {
        ListedFiles subject(world.w.user, world.w.profile, root);
        subject.type = type;
        DedupChecksumCreator creator;
        creator.startCheckSumCalculationForDedupUser(subject, files);
        creator.handleEnumerationCompletion(subject);
        ASSERT_TRUE(subject.failure.isEmpty()) << subject.failure.toStdString();
        ASSERT_EQ(subject.status, 2);
    }
    struct Outcome {
        QString events;
        QuarvelCoreOperationStatsModel stats;
        quint64 listed = 0;
        quint64 linked = 0;
        QString error;
    };
    // `during` runs on this thread while the backup runs on another.
    Outcome backUp(const std::function<void(QuarvelDBFetchBackupManager &)> &during = {}, int startType = 0)
    {
        EventRecordingController controller;
        auto manager = std::make_shared<DedupServiceManager>(world.w.h.port());
        QuarvelDBFetchTimings timings = manager->timings();
        timings.checksumPassStallLimit = checksumPassStallLimit;
        manager->setTimings(timings);
        auto data = std::make_shared<QuarvelOperationDataModel>();
        auto account = std::make_shared<QuarvelUserData>();
        account->setUserName(world.w.user);
        account->setMpcName(world.w.computer);
        account->setEncodedPwd(engineEncoded("pw"));
        account->setServerIP(serverIP);
        data->setOperationType(0);
        data->setOperationDetailedType(0);
        data->setServerType(1);
        data->setOperationNameForTrace("OnlineBackup");
        data->setOperationStartType(startType);
        manager->setControllerDelegate(&controller);
        manager->setUserObject(account);
        manager->setOperationData(data);
        QVariantMap details = world.w.details(0, 0, startType);
        details.insert("serverType", 1);
        if (during) {
            std::thread run([&] {
                manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(details));
            });
            during(*manager);
            run.join();
        } else {
            manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(details));
        }
        EXPECT_TRUE(spinUntil([&] { return controller.events().join(' ').contains("done"); }));
        if (qEnvironmentVariableIsSet("DEDUP_TRACE")) {
            QFile trace(world.w.world.bundle.pathForKey("InteractiveTraceFilePath"));
            trace.open(QIODevice::ReadOnly);
            qWarning("%s\n%s", qPrintable(manager->errorDataModel().errorDescription()), trace.readAll().right(8000).constData());
        }
        Outcome outcome;
        outcome.events = controller.events().join(' ');
        outcome.stats = manager->progressStatsModel();
        outcome.error = manager->errorDataModel().errorDescription();
        if (manager->listCreator())
            outcome.listed = manager->listCreator()->totalFilesWriteIntoInputFile();
        if (manager->dedupFlows())
            outcome.linked = manager->dedupFlows()->totalServerLinkFilesWriteIntoInputFile() +
                             manager->dedupFlows()->totalLinkFilesWriteIntoInputFile();
        manager->setControllerDelegate(nullptr);
        return outcome;
    }
    // path -> content checksum of the device's store.
    QMap<QString, QString> stored(const QString &device)
    {
        ServiceFileStore store(world.w.h.store());
        QMap<QString, QString> found;
        for (const ServiceBucket::Entry &entry : store.bucket(world.w.user, device).list("/", true, false))
            found.insert(entry.path, entry.latest().md5);
        return found;
    }
    QMap<QString, QString> tree() const
    {
        QMap<QString, QString> expected;
        for (const QString &path : files) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            expected.insert(path,
                            QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()));
        }
        return expected;
    }
};
} // namespace

ListsWorld *DedupRun::sharedWorld = nullptr;

// Three files of one content and two others: three uploads, two links, and the device's store
// holds the tree. The next backup of the unchanged tree lists nothing; a changed file is uploaded
// alone.
TEST_F(DedupRun, EachContentIsUploadedOnceAndTheOtherFilesAreLinked)
{
    file("a/first.txt", QByteArray("shared content\n").repeated(50));
    file("b/second.txt", QByteArray("shared content\n").repeated(50));
    file("b/c/third.txt", QByteArray("shared content\n").repeated(50));
    const QString own = file("own.txt", "own content\n");
    file("more.txt", "more content\n");
    ASSERT_NO_FATAL_FAILURE(checksumFiles());

    const Outcome first = backUp();
    EXPECT_TRUE(first.events.endsWith("done 0")) << first.events.toStdString();
    EXPECT_EQ(first.listed, 3u);
    EXPECT_EQ(first.linked, 2u);
    EXPECT_EQ(first.stats.fileCountFailureForEngine(), 0u);
    EXPECT_EQ(stored("device-1"), tree());

    // Unchanged: every row is in sync and no list is written.
    const Outcome second = backUp();
    EXPECT_TRUE(second.events.endsWith("done 0")) << second.events.toStdString();
    EXPECT_EQ(second.listed, 0u);
    EXPECT_EQ(second.linked, 0u);

    // One file changes: the walk's rows for it are new, the others stay in sync.
    writeTextFile(own, "own content, changed\n");
    const QStringList all = files;
    files = {own};
    ASSERT_NO_FATAL_FAILURE(checksumFiles());
    files = all;
    const Outcome third = backUp();
    EXPECT_TRUE(third.events.endsWith("done 0")) << third.events.toStdString();
    EXPECT_EQ(third.listed, 1u);
    EXPECT_EQ(stored("device-1"), tree());
}

// The upload of a content's first file fails: the file is reported failed, a second file of that
// content is uploaded in its place and the third links to it.
TEST_F(DedupRun, AFailedUploadIsReportedAndAnotherFileOfItsContentTakesItsPlace)
{
    const QString failing = file("a/first.txt", QByteArray("shared content\n").repeated(50));
    file("b/second.txt", QByteArray("shared content\n").repeated(50));
    file("b/third.txt", QByteArray("shared content\n").repeated(50));
    ASSERT_NO_FATAL_FAILURE(checksumFiles());
    // Only this test's account: the service outlives the test.
    world.w.h.addFault({{"op", "upload-check"}, {"user", world.w.user}, {"path", "a/first.txt"}, {"action", "file"},
                        {"text", "Permission denied (13)"}, {"count", 0}});

    const Outcome run = backUp();
    EXPECT_TRUE(run.events.contains("done")) << run.events.toStdString();
    EXPECT_EQ(run.stats.fileCountFailureForEngine(), 1u);
    EXPECT_EQ(run.listed, 2u); // the first file, then the second in its place
    EXPECT_EQ(run.linked, 1u);
    QMap<QString, QString> expected = tree();
    expected.remove(failing);
    EXPECT_EQ(stored("device-1"), expected);
}

// The walk ran without checksum creation: its files have no rows to list, so the run fails and
// says why instead of completing without them.
TEST_F(DedupRun, ARunWhoseFilesGotNoChecksumFails)
{
    file("a.txt", "a\n");
    // A dedup account's walk takes its set from the order file.
    const QString order =
        world.w.home() + "/.local/share/Quarvel/" + world.w.user + "/DedupBackupsetOrder.plist";
    QDir().mkpath(QFileInfo(order).absolutePath());
    ASSERT_TRUE(PropertyList::write(order, QVariantMap{{"0", world.data(world.w.user)}}));
    DedupChecksumHandOver::setShared(nullptr);
    ProfileEnumeration::Setup setup;
    setup.userName = world.w.user;
    setup.profileName = world.w.profile;
    setup.backupType = "Online";
    const auto enumeration = ProfileEnumeration::create(setup);
    ASSERT_NE(enumeration, nullptr);
    enumeration->startEnumeration();
    ASSERT_EQ(enumeration->checksumCreationStatus(), 2);

    const Outcome run = backUp();
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
    EXPECT_FALSE(run.events.endsWith("done 0")) << run.events.toStdString();
    EXPECT_TRUE(run.error.startsWith("Backup failed since files of the backup set got no checksum"))
        << run.error.toStdString();
    EXPECT_EQ(run.listed, 0u);
}

// A second computer of the account backs up the same tree: the account's databases, downloaded
// after the first computer's backup, hold every content, so each file is linked to the first
// computer's copy and nothing is uploaded; the second computer's store still holds the tree.
TEST_F(DedupRun, ASecondComputerWithTheSameTreeLinksEveryFileAndUploadsNothing)
{
    file("a/first.txt", QByteArray("shared content\n").repeated(50));
    file("b/second.txt", QByteArray("shared content\n").repeated(50));
    file("own.txt", "own content\n");
    file("c/more.txt", "more content\n");
    ASSERT_NO_FATAL_FAILURE(checksumFiles());
    const Outcome first = backUp();
    ASSERT_TRUE(first.events.endsWith("done 0")) << first.events.toStdString();
    ASSERT_EQ(stored("device-1"), tree());

    // The same files seen from the second computer: its own server root gives them other
    // full-path seek ids, so the sync check holds none of them as its own.
    useDevice("device-2");
    world.w.writeLastSignIn();
    QFile::remove(QVServerDatabaseDownloader::connectionLimitPath());
    QVServerDatabaseDownloader account(world.w.user, world.w.profile);
    account.main();
    ASSERT_TRUE(account.didComplete());
    QVRepoServerDownloader repository(world.w.user, world.w.profile);
    repository.main();
    ASSERT_TRUE(repository.didComplete());
    ASSERT_NO_FATAL_FAILURE(checksumFiles());

    const Outcome second = backUp();
    EXPECT_TRUE(second.events.endsWith("done 0")) << second.events.toStdString();
    EXPECT_EQ(second.listed, 0u);
    EXPECT_EQ(second.linked, quint64(files.size()));
    EXPECT_EQ(second.stats.fileCountFailureForEngine(), 0u);
    EXPECT_EQ(stored("device-2"), tree());
}

// Files walked again after the account mirror was downloaded: those the mirror holds under their
// own path and content count as backed up at once; a file changed since is backed up alone.
TEST_F(DedupRun, FilesTheAccountMirrorHoldsAreNotBackedUpAgain)
{
    file("a/first.txt", "first\n");
    const QString changed = file("b/second.txt", "second\n");
    ASSERT_NO_FATAL_FAILURE(checksumFiles());
    ASSERT_TRUE(backUp().events.endsWith("done 0"));

    world.w.writeLastSignIn();
    QFile::remove(QVServerDatabaseDownloader::connectionLimitPath());
    QVServerDatabaseDownloader account(world.w.user, world.w.profile);
    account.main();
    ASSERT_TRUE(account.didComplete());
    writeTextFile(changed, "second, changed\n");
    ASSERT_NO_FATAL_FAILURE(checksumFiles());

    const Outcome run = backUp();
    EXPECT_TRUE(run.events.endsWith("done 0")) << run.events.toStdString();
    EXPECT_EQ(run.listed, 1u);
    EXPECT_EQ(run.linked, 0u);
    EXPECT_EQ(stored("device-1"), tree());
}

namespace {
// The transfer engine of the configuration table, for as long as the object lives, starts its
// checksum runs and then never ends them by itself; its other runs are the stand-in's.
struct BlockedChecksumRuns {
    explicit BlockedChecksumRuns(OperationWorld &w)
        : tablePath(w.world.bundle.bundlePath() + "/Localizable.plist"),
          table(PropertyList::readDictionary(tablePath)),
          started(w.root() + "/" + w.user + "-checksum-started")
    {
        const QString gate = w.root() + "/" + w.user + "-engine";
        writeTextFile(gate,
                      QStringLiteral(
                          "#!/bin/sh\ncase \" $* \" in *\" --create-chk \"*) : > '%1'; exec /bin/sleep 600;; "
                          "esac\nexec '%2' \"$@\"\n")
                          .arg(started, table.value("ExecuterPathDedupVorn").toString())
                          .toUtf8());
        EXPECT_TRUE(QFile::setPermissions(gate, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
        QVariantMap changed = table;
        changed.insert("ExecuterPathDedupVorn", gate);
        EXPECT_TRUE(PropertyList::write(tablePath, changed));
        reloadZPLocalizedStringTable();
    }
    ~BlockedChecksumRuns() { restore(); }
    void restore()
    {
        EXPECT_TRUE(PropertyList::write(tablePath, table));
        reloadZPLocalizedStringTable();
    }
    QString tablePath;
    QVariantMap table;
    QString started;
};

// The enumeration of the profile's online set, held by the registry as the engine holds it.
std::shared_ptr<ProfileEnumeration> onlineEnumeration(const QString &user, const QString &profile)
{
    ProfileEnumeration::Setup setup;
    setup.userName = user;
    setup.profileName = profile;
    setup.backupType = "Online";
    return ProfileEnumeration::create(setup);
}
} // namespace

// A walk of the account files its empty folders as rows without a content checksum: the backup
// lists them with the files, never links them (two empty folders share no content), the service
// keeps each with its mode, and a restore brings it back. A folder that holds only a folder is not
// empty; the next backup sends nothing again.
TEST_F(DedupRun, TheEmptyFoldersOfAWalkedSetAreKeptWithTheirModesAndComeBackOnRestore)
{
    DedupChecksumCreatorTestAccess::install({.stopPoll = std::chrono::milliseconds(20)});
    file("docs/a.txt", QByteArray("alpha\n").repeated(50));
    const QString voidFolder = world.data(world.w.user + "/docs/outer/void");
    const QString spare = world.data(world.w.user + "/spare");
    for (const QString &folder : {voidFolder, spare})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(voidFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
    const QString order =
        world.w.home() + "/.local/share/Quarvel/" + world.w.user + "/DedupBackupsetOrder.plist";
    QDir().mkpath(QFileInfo(order).absolutePath());
    ASSERT_TRUE(PropertyList::write(order, QVariantMap{{"0", world.data(world.w.user)}}));
    const auto walk = [&] {
        auto enumeration = ProfileEnumeration::find(world.w.profile, world.w.user, "Online");
        if (!enumeration)
            enumeration = onlineEnumeration(world.w.user, world.w.profile);
        ASSERT_NE(enumeration, nullptr);
        enumeration->startEnumeration();
        ASSERT_EQ(enumeration->checksumCreationStatus(), 2);
        ASSERT_TRUE(enumeration->checksumFailure().isEmpty()) << enumeration->checksumFailure().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(walk());

    const Outcome run = backUp();
    EXPECT_TRUE(run.events.endsWith("done 0")) << run.events.toStdString() << run.error.toStdString();
    EXPECT_EQ(run.listed, 3u);
    EXPECT_EQ(run.linked, 0u);
    EXPECT_EQ(run.stats.fileCountFailureForEngine(), 0u);
    EXPECT_EQ(stored("device-1"), tree());
    {
        ServiceFileStore store(world.w.h.store());
        const ServiceBucket &bucket = store.bucket(world.w.user, "device-1");
        const ServiceBucket::Folder *kept = bucket.folder(voidFolder);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->mode, 0700);
        EXPECT_NE(bucket.folder(spare), nullptr);
        // The folder that holds it is kept too, for its mode and time, but is no item of the run.
        EXPECT_NE(bucket.folder(world.data(world.w.user + "/docs/outer")), nullptr);
    }

    const Outcome again = backUp();
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
    EXPECT_TRUE(again.events.endsWith("done 0")) << again.events.toStdString() << again.error.toStdString();
    EXPECT_EQ(again.listed, 0u);

    const QString into = world.w.h.path(world.w.user + "-restored");
    const auto restore = world.w.h.runEngine(
        {"--device-id=device-1",
         "--files-from=" + world.w.h.writeList(world.w.user + "-restore", {voidFolder + "/"}), "--relative",
         "--xml-output", "--encode", "--password-file=" + world.w.h.secretFile(world.w.user + "-pw", "pw"),
         QStringLiteral("--port=%1").arg(world.w.h.port()), world.w.user + "@127.0.0.1::home/", into});
    ASSERT_EQ(restore.exitCode, 0) << restore.errText().toStdString();
    const QFileInfo back(into + voidFolder);
    ASSERT_TRUE(back.isDir());
    EXPECT_EQ((back.permissions() & 0x7077).toInt(),
              int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// A type 2 account whose database holds rows without a checksum (changes merged in since the walk):
// the backup has the enumeration's checksum pass fill them before it lists, and uploads the tree.
TEST_F(DedupRun, ABackupFillsTheRowsWithoutAChecksumBeforeItLists)
{
    setAccountType(AccountType::Dedup, world.w.user);
    DedupChecksumCreatorTestAccess::install({.stopPoll = std::chrono::milliseconds(20)});
    file("walked.txt", "walked\n");
    ASSERT_NO_FATAL_FAILURE(checksumFiles(AccountType::Dedup));
    const QStringList later = {file("a/later.txt", "later\n"), file("b/more.txt", "more\n")};
    const auto enumeration = onlineEnumeration(world.w.user, world.w.profile);
    ASSERT_TRUE(enumeration->object()->insertFilesDB(later, world.w.profile, world.w.user));

    const Outcome run = backUp();
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
    EXPECT_TRUE(run.events.endsWith("done 0")) << run.events.toStdString() << run.error.toStdString();
    EXPECT_EQ(run.listed, 3u);
    EXPECT_EQ(enumeration->checksumCreationStatus(), 2);
    EXPECT_EQ(world.database()->getEmptyChecksumTotalFileCountForProfile(world.w.profile, "Online"), 0);
    EXPECT_EQ(stored("device-1"), tree());
}

// A cancel while the checksum pass runs ends the whole backup at once as cancelled, with nothing
// uploaded; the rows keep no half-made state, so the next backup runs the pass again and completes.
TEST_F(DedupRun, ACancelDuringTheChecksumPassEndsTheBackupAndTheNextOneCompletes)
{
    setAccountType(AccountType::Dedup, world.w.user);
    DedupChecksumCreatorTestAccess::install({.stopPoll = std::chrono::milliseconds(20)});
    const QStringList paths = {file("a/one.txt", "one\n"), file("b/two.txt", "two\n")};
    const auto enumeration = onlineEnumeration(world.w.user, world.w.profile);
    ASSERT_TRUE(enumeration->object()->insertFilesDB(paths, world.w.profile, world.w.user));

    BlockedChecksumRuns blocked(world.w);
    // The backup says in its trace that it waits for the pass.
    const QString waiting = "Waiting for checksum to complete during process check sum data";
    const auto waitsSeen = [&] {
        QFile trace(world.w.world.bundle.pathForKey("InteractiveTraceFilePath"));
        return trace.open(QIODevice::ReadOnly) ? QString::fromUtf8(trace.readAll()).count(waiting) : 0;
    };
    const qsizetype waitsBefore = waitsSeen();
    const auto cancelled = backUp([&](QuarvelDBFetchBackupManager &manager) {
        EXPECT_TRUE(
            spinUntil([&] { return QFileInfo::exists(blocked.started) && waitsSeen() > waitsBefore; }));
        manager.cancelOperation();
    });
    blocked.restore();
    EXPECT_TRUE(cancelled.events.endsWith("done 3")) << cancelled.events.toStdString();
    // The pass has ended with the backup: one still ending would leave the next backup waiting.
    EXPECT_FALSE(enumeration->isChecksumPassRunning());
    EXPECT_NE(enumeration->checksumCreationStatus(), 1);
    EXPECT_EQ(cancelled.listed, 0u);
    EXPECT_TRUE(stored("device-1").isEmpty());

    const Outcome next = backUp();
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
    EXPECT_TRUE(next.events.endsWith("done 0")) << next.events.toStdString() << next.error.toStdString();
    EXPECT_EQ(next.listed, 2u);
    EXPECT_EQ(stored("device-1"), tree());
}

// A checksum pass that handles no file within the limit fails the backup and says why; nothing is
// uploaded.
TEST_F(DedupRun, AChecksumPassThatHandlesNoFileFailsTheBackup)
{
    setAccountType(AccountType::Dedup, world.w.user);
    DedupChecksumCreatorTestAccess::install({.stopPoll = std::chrono::milliseconds(20)});
    file("a/one.txt", "one\n");
    const auto enumeration = onlineEnumeration(world.w.user, world.w.profile);
    ASSERT_TRUE(enumeration->object()->insertFilesDB(files, world.w.profile, world.w.user));
    checksumPassStallLimit = std::chrono::milliseconds(300);

    BlockedChecksumRuns blocked(world.w);
    const Outcome run = backUp();
    blocked.restore();
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
    EXPECT_TRUE(run.events.endsWith("done 2")) << run.events.toStdString();
    EXPECT_TRUE(
        run.error.startsWith("Backup failed since the checksum pass of the backup set handled no file"))
        << run.error.toStdString();
    EXPECT_TRUE(stored("device-1").isEmpty());
}

// Continuous protection of the account: changes made after a backup are merged into the
// backup-state database through the checksum engine, and the continuous backup that follows sends
// exactly the changed and the created file to the store.
TEST_F(DedupRun, ChangesMergedByContinuousProtectionReachTheStoreInTheContinuousBackup)
{
    file("kept.txt", "kept content\n");
    const QString changed = file("changed.txt", "before\n");
    ASSERT_NO_FATAL_FAILURE(checksumFiles());
    const Outcome full = backUp();
    ASSERT_TRUE(full.events.endsWith("done 0")) << full.events.toStdString();

    const QString settings = ProfileAccountFiles::path("CDPFilePath", world.w.profile, world.w.user);
    QDir().mkpath(QFileInfo(settings).absolutePath());
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{"Enabled", 1}, {"Frequency", 1}, {"Username", world.w.user}}));
    DedupChecksumCreator::install();
    auto enumeration = std::make_shared<DedupFileEnumeration>();
    enumeration->setBackupType("Online");
    enumeration->setUserName(world.w.user);
    enumeration->setProfileName(world.w.profile);
    enumeration->setChecksumCreationStatus(2);

    writeTextFile(changed, "after, longer\n");
    const QString created = file("created.txt", "created content\n");
    const auto record = [](const char *type, const QString &path) {
        return QVariantMap{{"Type", type}, {"data", QVariantMap{{"filePath", path}, {"isFolder", false}}}};
    };
    enumeration->updateCDP(record("Content_Modified", changed));
    enumeration->updateCDP(record("Creation", created));
    enumeration->CDP();
    DedupFileEnumerationTestAccess::waitForCDPMerges(*enumeration);

    const Outcome continuous = backUp({}, 2);
    EXPECT_TRUE(continuous.events.endsWith("done 0")) << continuous.events.toStdString();
    EXPECT_EQ(continuous.listed, 2u);
    EXPECT_EQ(stored("device-1"), tree());
    // The marks are cleared: the next continuous backup has nothing to send.
    const auto database = UserDS::userDsObject()->dbControllerForUser(world.w.user, world.w.profile);
    EXPECT_FALSE(database->checkCDPChangesAvailablity(world.w.profile, "Online"));
    enumeration->stopEnumeration();
}

// The file-index check of the server: when the engine cannot resolve the storage server, the next
// tries go to the server's numeric address on the fallback port; the backup then goes on.
TEST_F(DedupRun, ASyncCheckThatCannotResolveTheServerIsTriedAgainOnItsNumericAddress)
{
    const QString tablePath = world.w.world.bundle.bundlePath() + "/Localizable.plist";
    const QVariantMap table = PropertyList::readDictionary(tablePath);
    const QString runs = world.w.root() + "/" + world.w.user + "-index-runs";
    const QString gate = world.w.root() + "/" + world.w.user + "-index-engine";
    // Index checks are answered here: the first cannot resolve the server, the others find no change.
    writeTextFile(gate, QStringLiteral("#!/bin/sh\n"
                                       "case \" $* \" in *\" --file-index64=\"*) ;; *) exec '%1' \"$@\";; esac\n"
                                       "for a; do case \"$a\" in --e=*) e=\"${a#--e=}\";; esac; done\n"
                                       "[ -s '%2' ] || printf 'qvorn: getaddrinfo: Name or service not known' > \"$e\"\n"
                                       "echo \"$*\" >> '%2'\n")
                            .arg(table.value("ExecuterPathDedupVorn").toString(), runs)
                            .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(gate, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVariantMap changed = table;
    changed.insert("ExecuterPathDedupVorn", gate);
    ASSERT_TRUE(PropertyList::write(tablePath, changed));
    reloadZPLocalizedStringTable();
    const auto restore = qScopeGuard([&] {
        PropertyList::write(tablePath, table);
        reloadZPLocalizedStringTable();
    });

    file("a/first.txt", "first\n");
    ASSERT_NO_FATAL_FAILURE(checksumFiles());
    serverIP = QStringLiteral("127.0.0.9");
    const Outcome run = backUp();
    EXPECT_TRUE(run.events.endsWith("done 0")) << run.events.toStdString();
    EXPECT_EQ(stored("device-1"), tree());

    const QStringList lines = readTextFile(runs).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QString user = world.w.user;
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("--port=%1 %2@127.0.0.1::home/").arg(world.w.h.port()).arg(user)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("--port=4437 %1@127.0.0.9::home/").arg(user.toLower())))
        << lines[1].toStdString();
}
