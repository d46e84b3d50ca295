// The database-driven backup manager: its ways to the end without lists, a cancel during its
// preparation, the clean-up of its folders, and a real backup of rows of the backup-state database
// through the stand-in transfer engine and service.
#include "tests/engine/lists/ProfileEnumerationTestAccess.h"
#include "tests/engine/lists/ListsTestSupport.h"

#include "standins/service/ServiceFileStore.h"

#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"
#include "engine/lists/QuarvelDBFetchBackupManager.h"
#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"
#include "engine/operations/ProfileEnumeration.h"
#include "engine/operations/QuarvelFactoryHook.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelIntercativeBackupOperationController.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {
struct DBFetchBackupManager : testing::Test {
    ListsWorld world;
    EventRecordingController controller;
    std::shared_ptr<QuarvelDBFetchBackupManager> manager = std::make_shared<QuarvelDBFetchBackupManager>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();

    void SetUp() override
    {
        world.w.writeSignIn();
        QDir().mkpath(world.data(""));
        world.w.writeBackupSet({world.data("")});
        auto account = std::make_shared<QuarvelUserData>();
        account->setUserName(world.w.user);
        account->setMpcName(world.w.computer);
        data->setOperationType(0);
        data->setOperationDetailedType(0);
        data->setOperationNameForTrace("OnlineBackup");
        manager->setControllerDelegate(&controller);
        manager->setUserObject(account);
        manager->setOperationData(data);
        manager->setTimings(fastListTimings());
        manager->setListingSettlePause(std::chrono::milliseconds(0));
        // The enumeration's own walk is not what these tests look at.
        manager->setEnumerationRunner([](const std::shared_ptr<DedupFileEnumeration> &) {});
    }
    void TearDown() override
    {
        UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
        setAccountType(AccountType::Plain, world.w.user);
    }
    QString trace() const
    {
        QFile file(world.w.world.bundle.pathForKey("InteractiveTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};
} // namespace

TEST_F(DBFetchBackupManager, ABackupWithoutRowsCompletesWithoutAListAndLeavesNoFolders)
{
    // {account type, server type}: a plain account and a dedup account.
    for (const auto &[accountType, serverType] : QList<std::pair<int, int>>{{0, 0}, {1, 1}}) {
        SCOPED_TRACE(accountType);
        EventRecordingController recorder;
        manager = std::make_shared<QuarvelDBFetchBackupManager>();
        data = std::make_shared<QuarvelOperationDataModel>();
        SetUp();
        manager->setControllerDelegate(&recorder);
        UserDS::userDsObject()->setUserType(AccountType(accountType), world.w.user);
        data->setServerType(serverType);
        manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
        EXPECT_EQ(recorder.events(), QStringList({"start", "lists", "done 0"}));
        EXPECT_EQ(data->operationCurrentState(), QuarvelOperationDataModel::Completing);
        EXPECT_EQ(manager->enginesController()->numberOfEnginesLaunched(), 0);
        ASSERT_NE(manager->listCreator(), nullptr);
        EXPECT_EQ(manager->listCreator()->processFilesCreatedCount(), 0u);
        EXPECT_FALSE(QFileInfo::exists(manager->pathForOperationFolder()));
        EXPECT_FALSE(QFileInfo::exists(manager->listCreator()->linkOperationPath()));
        // Other ways to the end find it done.
        manager->enginesControllerDidCompleteAllEnginesProcessing();
        EXPECT_EQ(recorder.events().count("done 0"), 1);
        manager->setControllerDelegate(nullptr);
    }
}

// The installation's pacing file replaces the given pauses from the next start on, and a run with
// them all at zero ends as one with the given pauses would.
TEST_F(DBFetchBackupManager, ThePacingFileSetsThePausesOfTheNextRun)
{
    QuarvelDBFetchTimings given = fastListTimings();
    given.pageWithRowsPause = QuarvelDBFetchTimings().pageWithRowsPause;
    given.emptyPagePause = QuarvelDBFetchTimings().emptyPagePause;
    given.bigListPause = QuarvelDBFetchTimings().bigListPause;
    given.enumerationStartPause = QuarvelDBFetchTimings().enumerationStartPause;
    manager->setTimings(given);
    QFile file(world.w.world.bundle.pathForKey("EnginePacingFilePath"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist version=\"1.0\"><dict><key>EnumerationStartPause</key><integer>0</integer>"
               "<key>PagePause</key><integer>0</integer><key>EmptyPagePause</key><integer>0</integer>"
               "<key>ListPause</key><integer>0</integer></dict></plist>");
    file.close();

    manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
    EXPECT_EQ(controller.events(), QStringList({"start", "lists", "done 0"}));
    const QuarvelDBFetchTimings used = manager->timings();
    for (const auto pause :
         {used.pageWithRowsPause, used.emptyPagePause, used.bigListPause, used.enumerationStartPause})
        EXPECT_EQ(pause, std::chrono::milliseconds(0));
    EXPECT_EQ(used.pausePoll, given.pausePoll) << "a pause the file does not name stays";
}

TEST_F(DBFetchBackupManager, ACancelDuringPreparationCompletesBeforeAnyEngine)
{
    manager->setEnumerationRunner(
        [this](const std::shared_ptr<DedupFileEnumeration> &) { manager->cancelOperation(); });
    manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
    EXPECT_EQ(controller.events(), QStringList({"start", "done 3"}));
    EXPECT_EQ(manager->enginesController()->numberOfEnginesLaunched(), 0);
    EXPECT_TRUE(
        trace().contains("Backup cancelled before completion of initialization, Completing operation"));
}

TEST_F(DBFetchBackupManager, AListReportedAfterACancelStartsNoEngine)
{
    manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
    data->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    manager->didCreateFileWithIndex(0, {}, "File");
    EXPECT_EQ(manager->enginesController()->totalEnginefileIndex(), -1);
}

TEST_F(DBFetchBackupManager, SyncedRecordsShowAsSyncedFiles)
{
    setAccountType(AccountType::DedupDBFetch, world.w.user);
    ASSERT_EQ(UserDS::userDsObject()->typeOfUser(world.w.user), AccountType::DedupDBFetch);
    manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
    data->setOperationCurrentState(QuarvelOperationDataModel::Running);
    manager->showProgressUIForRecords({QVariantMap{{"FILE_PATH", "/a&b"}, {"FILE_SIZE", 5}},
                                       QVariantMap{{"FILE_PATH", "/c"}, {"FILE_SIZE", 7}}},
                                      {{"totalFilesConsidered", 9}, {"totalFileSizeConsidered", 90}});
    manager->syncProgressQueue().waitUntilAllOperationsAreFinished();
    const QuarvelCoreOperationStatsModel stats = manager->progressStatsModel();
    EXPECT_EQ(stats.fileCountSyncFetchedFromDB(), 2u);
    EXPECT_EQ(stats.totalSyncFileSizeForEngine(), 12u);
    EXPECT_EQ(QuarvelDBFetchBackupManager::xmlEscapeCharacters("a&\"'><"), "a&amp;&quot;&#39;&gt;&lt;");
}

// The list creator hands pages of synced records to a queue that counts them, and the run may
// complete while the queue is still counting a page, or be handed one more page as it completes.
// Every record ends in the sync count; none is left to be reported as a failed file.
TEST_F(DBFetchBackupManager, SyncedRecordsStillQueuedAtCompletionAreCountedInSync)
{
    setAccountType(AccountType::DedupDBFetch, world.w.user);
    data->setServerType(1);
    const auto page = [](const QString &folder, int count) {
        QVariantList records;
        for (int i = 0; i < count; ++i)
            records.append(QVariantMap{{"FILE_PATH", folder + QString::number(i)}, {"FILE_SIZE", 10}});
        return records;
    };
    manager->setTotalFilesConsidered(5, 50);
    // Held, so the first page is still uncounted when the completion begins.
    manager->syncProgressQueue().setMaxConcurrentOperationCount(0);
    manager->showProgressUIForRecords(page("/first/", 3), {});
    QList<qint32> statesAtWait;
    manager->setSyncQueueWaiter([&](OperationQueue &queue) {
        statesAtWait.append(data->operationCurrentState());
        queue.setMaxConcurrentOperationCount(1);
        queue.waitUntilAllOperationsAreFinished();
        if (statesAtWait.size() == 1) {
            // The last page arrives once the first is counted and is held past the sync count.
            queue.setMaxConcurrentOperationCount(0);
            manager->showProgressUIForRecords(page("/late/", 2), {});
        }
    });

    manager->completeOperationProcessing();

    EXPECT_EQ(statesAtWait, QList<qint32>({QuarvelOperationDataModel::Running,
                                           QuarvelOperationDataModel::Completing}));
    ASSERT_EQ(controller.events(), QStringList({"done 0"}));
    const auto stats = controller.statusData().value("statsData").value<QuarvelCoreOperationStatsModel>();
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 5u);
    EXPECT_EQ(stats.fileCountSyncForEngine(), 5u);
    EXPECT_EQ(stats.totalSyncFileSizeForEngine(), 50u);
    EXPECT_EQ(stats.fileCountFailureForEngine(), 0u);
    EXPECT_FALSE(stats.didFailureCountMismatchOccur());
    manager->setControllerDelegate(nullptr);
}

// Rows the backup-state database holds as backed up and unchanged are not listed again: a dedup
// backup with nothing pending writes no list, starts no engine and still counts every file as
// in sync.
TEST_F(DBFetchBackupManager, ADedupBackupWithNothingPendingListsNothingAndCountsEveryFileInSync)
{
    // The registry keeps the type it learnt first unless told to take a new one.
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(AccountType::DedupDBFetch, world.w.user);
    registry->setShouldUpdateDedupType(false);
    ASSERT_EQ(registry->typeOfUser(world.w.user), AccountType::DedupDBFetch);
    data->setServerType(1);
    world.addDedupRows(
        {{world.data("s/a"), "c1", 0, 7}, {world.data("s/b"), "c2", 0, 9}, {world.data("s/c"), "c3", 0, 11}});
    manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
    EXPECT_EQ(controller.events(), QStringList({"start", "lists", "done 0"}));
    EXPECT_EQ(data->operationCurrentState(), QuarvelOperationDataModel::Completing);
    ASSERT_NE(manager->listCreator(), nullptr);
    EXPECT_EQ(manager->listCreator()->processFilesCreatedCount(), 0u);
    EXPECT_EQ(manager->enginesController()->numberOfEnginesLaunched(), 0);
    const QuarvelCoreOperationStatsModel stats = manager->progressStatsModel();
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 3u);
    EXPECT_EQ(stats.fileCountSyncForEngine(), 3u);
    EXPECT_EQ(stats.totalSyncFileSizeForEngine(), 27u);
    manager->setControllerDelegate(nullptr);
}

// With files still to send, the preparation counts the ones in sync from the database and hands
// the listing the number still pending, so that it pages only those.
TEST_F(DBFetchBackupManager, ThePreparationCountsTheSyncedFilesAndHandsOnTheNumberStillPending)
{
    setAccountType(AccountType::DedupDBFetch, world.w.user);
    data->setServerType(1);
    world.addDedupRows({{world.data("s/a"), "c1", 0, 7}, {world.data("s/b"), "c2", 1, 9},
                        {world.data("s/c"), "c3", 1, 11}, {world.data("s/d"), "c4", 0, 13}});
    manager->setProfile(world.w.profile);
    data->setOperationCurrentState(QuarvelOperationDataModel::Running);
    QuarvelDBFetchAccountDedupFlows flows;
    EXPECT_TRUE(flows.prepareBackup(*manager));
    EXPECT_EQ(manager->nonSyncFileCount(), 2u) << trace().toStdString();
    EXPECT_EQ(manager->progressStatsModel().fileCountSyncFetchedFromDB(), 2u);
    EXPECT_EQ(controller.events(), QStringList()) << trace().toStdString(); // not everything is in sync: the run goes on
}

// ---------------------------------------------------------------------------------------------
// A real backup

namespace {
QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

// The manager with an argument table that reaches the stand-in service, and the rows the
// enumeration would insert put into the database as it starts.
class ServiceManager : public QuarvelDBFetchBackupManager {
public:
    // `walk`: the profile's enumeration walks the backup set itself, on a thread of its own.
    ServiceManager(quint16 port, QStringList files, bool walk = false) : mPort(port), mFiles(std::move(files))
    {
        setTimings(fastListTimings());
        setListingSettlePause(std::chrono::milliseconds(0));
        if (walk)
            return;
        setEnumerationRunner([this](const std::shared_ptr<DedupFileEnumeration> &) {
            QList<DataBaseController::FileRow> details;
            for (const QString &path : std::as_const(mFiles))
                details.append({path, QStringLiteral("01-15-2024 10:00:00"), QFileInfo(path).size(), false});
            UserDS::userDsObject()
                ->dbControllerForUser(userObject()->userName(), profile())
                ->addFilestoDBWithFilePathDetails(details, profile(), "Online");
        });
    }
    void setBackupArguments() override
    {
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(pathForOperationFolder());
        setOpEngineArguments(
            {{key("cluPath"), buildBinary("qvornutil")},
             {key("--relative"), "--relative"},
             {key("--xml-output"), "--xml-output"},
             {key("--encode"), "--encode"},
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
    QStringList mFiles;
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
};
} // namespace

TEST(DBFetchBackupRun, RowsOfAPlainAccountReachTheServiceThroughTheEngines)
{
    ListsWorld world(true);
    ASSERT_TRUE(world.w.serviceStarted);
    world.w.writeSignIn();
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        const QString path = world.data(QStringLiteral("file %1.txt").arg(i));
        writeTextFile(path, QStringLiteral("content %1\n").arg(i).repeated(40 + i).toUtf8());
        files << path;
    }
    world.w.writeBackupSet({world.data("")});
    const quint16 port = world.w.h.port();
    QuarvelOperationManagerFactory::setFactory(
        QuarvelOperationManagerFactory::Kind::DBFetchBackup,
        [port, files] { return std::make_shared<ServiceManager>(port, files); });
    LoopbackClient client(world.w.user, world.w.profile);
    auto backup = std::make_shared<QuarvelIntercativeBackupOperationController>();
    world.w.coordinator->begin(backup, world.w.details(0, 0));
    ASSERT_TRUE(client.waitForProgressType(6));
    ASSERT_TRUE(spinUntil([&] { return world.w.coordinator->completions() == 1; }));
    QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::DBFetchBackup, nullptr);
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");

    QVariantMap done;
    for (const QVariantMap &message : client.messages())
        if (message.value("progressType").toInt() == 6)
            done = message.value("operationData").toMap();
    EXPECT_EQ(done.value("completionStatus").toInt(), 0);
    const QVariantMap stats = done.value("statsData").toMap();
    EXPECT_EQ(stats.value("fileCountConsideredForEngine").toString(), "5");
    EXPECT_EQ(stats.value("fileCountSuccessForEngine").toString(), "5");

    ServiceFileStore store(world.w.h.store());
    QStringList stored;
    for (const ServiceBucket::Entry &entry : store.bucket(world.w.user, "home").list("/", true, false))
        stored << entry.path;
    stored.sort();
    EXPECT_EQ(stored, files);
}

namespace {
// The profile's enumeration whose walk begins only once somebody asks whether it is under way:
// a walk thread that is slow to start. Everything else is the real enumeration's.
class LateWalk : public ProfileEnumeration {
public:
    explicit LateWalk(std::shared_ptr<ProfileEnumeration> walk) : mWalk(std::move(walk)) {}

    void release()
    {
        std::lock_guard lock(mLock);
        mAsked = true;
        mChanged.notify_all();
    }
    void waitForWalkEnd()
    {
        std::unique_lock lock(mLock);
        mChanged.wait(lock, [this] { return mEnded; });
    }
    bool walked() const
    {
        std::lock_guard lock(mLock);
        return mEnded;
    }

    std::shared_ptr<DedupFileEnumeration> object() const override { return mWalk->object(); }
    bool isEnumerationProgress() const override
    {
        const_cast<LateWalk *>(this)->release();
        return mWalk->isEnumerationProgress();
    }
    int checksumCreationStatus() const override { return mWalk->checksumCreationStatus(); }
    bool isStopped() const override { return mWalk->isStopped(); }
    QString checksumFailure() const override { return mWalk->checksumFailure(); }
    bool isMergeCDPIntoMainTableIsInProgress() const override
    {
        return mWalk->isMergeCDPIntoMainTableIsInProgress();
    }
    bool isCDPEnumerationRunning() const override { return mWalk->isCDPEnumerationRunning(); }
    qint64 fileCountUpdationForDedup() const override { return mWalk->fileCountUpdationForDedup(); }
    qint64 mTotalBytes() const override { return mWalk->mTotalBytes(); }
    bool didExclude() const override { return mWalk->didExclude(); }
    bool hasEjectedVolumes() const override { return mWalk->hasEjectedVolumes(); }
    bool cdpCheckSumCalculation(bool calForCDP) override { return mWalk->cdpCheckSumCalculation(calForCDP); }
    bool isChecksumPassRunning() const override { return mWalk->isChecksumPassRunning(); }
    qint64 checksumPassProgress() const override { return mWalk->checksumPassProgress(); }
    void cancelChecksumPass() override { mWalk->cancelChecksumPass(); }
    void startEnumeration() override
    {
        {
            std::unique_lock lock(mLock);
            mChanged.wait(lock, [this] { return mAsked; });
        }
        mWalk->startEnumeration();
        std::lock_guard lock(mLock);
        mEnded = true;
        mChanged.notify_all();
    }
    void stopEnumeration() override { mWalk->stopEnumeration(); }
    void performCDPOperationOnBackupOrEnumerationCompletion() override
    {
        mWalk->performCDPOperationOnBackupOrEnumerationCompletion();
    }

private:
    std::shared_ptr<ProfileEnumeration> mWalk;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    bool mAsked = false;
    bool mEnded = false;
};
} // namespace

// The list creator takes a walk that is not under way for a finished one: a walk that begins after
// the backup's preparation must still find every file listed and sent, not an empty backup set.
TEST(DBFetchBackupRun, AWalkThatBeginsLateStillHasItsFilesBackedUp)
{
    ListsWorld world(true);
    ASSERT_TRUE(world.w.serviceStarted);
    world.w.writeSignIn();
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const QString path = world.data(QStringLiteral("late %1.txt").arg(i));
        writeTextFile(path, QStringLiteral("late %1\n").arg(i).toUtf8());
        files << path;
    }
    world.w.writeBackupSet({world.data("")});
    const ProfileEnumeration::Hooks real = ProfileEnumerationTestAccess::hooks();
    std::shared_ptr<LateWalk> late;
    ProfileEnumeration::setHooks({.find = real.find, .create = [&](const ProfileEnumeration::Setup &setup) {
                                      late = std::make_shared<LateWalk>(real.create(setup));
                                      return late;
                                  }});
    const quint16 port = world.w.h.port();
    QuarvelOperationManagerFactory::setFactory(
        QuarvelOperationManagerFactory::Kind::DBFetchBackup,
        [port, files] { return std::make_shared<ServiceManager>(port, files, true); });
    LoopbackClient client(world.w.user, world.w.profile);
    auto backup = std::make_shared<QuarvelIntercativeBackupOperationController>();
    world.w.coordinator->begin(backup, world.w.details(0, 0));
    const bool ended = client.waitForProgressType(6);
    // However the run went, its walk ends before the world goes.
    ASSERT_NE(late, nullptr);
    late->release();
    late->waitForWalkEnd();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(spinUntil([&] { return world.w.coordinator->completions() == 1; }));
    QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::DBFetchBackup, nullptr);
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");

    QVariantMap done;
    for (const QVariantMap &message : client.messages())
        if (message.value("progressType").toInt() == 6)
            done = message.value("operationData").toMap();
    EXPECT_EQ(done.value("completionStatus").toInt(), 0);
    const QVariantMap stats = done.value("statsData").toMap();
    EXPECT_EQ(stats.value("fileCountSuccessForEngine").toString(), "3");
    ServiceFileStore store(world.w.h.store());
    QStringList stored;
    for (const ServiceBucket::Entry &entry : store.bucket(world.w.user, "home").list("/", true, false))
        stored << entry.path;
    stored.sort();
    EXPECT_EQ(stored, files);
}

// An empty folder of the set is walked into the backup state like a file and listed on its own:
// the service keeps it with its mode, and it counts as one item of the run. A folder that holds only
// a folder is not empty; the empty one inside it is.
TEST(DBFetchBackupRun, AnEmptyFolderOfTheSetReachesTheServiceWithItsMode)
{
    ListsWorld world(true);
    ASSERT_TRUE(world.w.serviceStarted);
    world.w.writeSignIn();
    const QString file = world.data(QStringLiteral("docs/a.txt"));
    writeTextFile(file, "alpha\n");
    const QString empty = world.data(QStringLiteral("docs/outer/void"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QFile::setPermissions(empty, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner));
    world.w.writeBackupSet({world.data("docs")});
    const quint16 port = world.w.h.port();
    QuarvelOperationManagerFactory::setFactory(
        QuarvelOperationManagerFactory::Kind::DBFetchBackup,
        [port, file] { return std::make_shared<ServiceManager>(port, QStringList{file}, true); });
    LoopbackClient client(world.w.user, world.w.profile);
    auto backup = std::make_shared<QuarvelIntercativeBackupOperationController>();
    world.w.coordinator->begin(backup, world.w.details(0, 0));
    ASSERT_TRUE(client.waitForProgressType(6));
    ASSERT_TRUE(spinUntil([&] { return world.w.coordinator->completions() == 1; }));
    QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::DBFetchBackup, nullptr);
    UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");

    QVariantMap done;
    for (const QVariantMap &message : client.messages())
        if (message.value("progressType").toInt() == 6)
            done = message.value("operationData").toMap();
    EXPECT_EQ(done.value("completionStatus").toInt(), 0);
    EXPECT_EQ(done.value("statsData").toMap().value("fileCountSuccessForEngine").toString(), "2");
    ServiceFileStore store(world.w.h.store());
    const ServiceBucket &bucket = store.bucket(world.w.user, "home");
    ASSERT_NE(bucket.file(file), nullptr);
    const ServiceBucket::Folder *kept = bucket.folder(empty);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->mode, 0700);
    // The folder that holds it is kept too, for its mode and time, but is no item of the run (the
    // count above).
    EXPECT_NE(bucket.folder(world.data(QStringLiteral("docs/outer"))), nullptr);
}

// The files are listed from the backup state: records the storage refused were never backed up,
// so the run fails with the storage's reason instead of completing with what was stored.
TEST_F(DBFetchBackupManager, ARunWhoseRecordsCouldNotBeStoredFails)
{
    manager->setEnumerationRunner([this](const std::shared_ptr<DedupFileEnumeration> &) {
        const auto database = UserDS::userDsObject()->dbControllerForUser(world.w.user, world.w.profile);
        ASSERT_NE(database, nullptr);
        ASSERT_NE(database->qbdbq(), nullptr);
        // What the enumeration's insert meets on a full disk.
        database->qbdbq()->storageFailures()->note(
            QBError{"QBDatabase", SQLITE_FULL, "database or disk is full"});
    });
    manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
    ASSERT_EQ(controller.events().size(), 3);
    EXPECT_NE(controller.events().last(), "done 0");
    EXPECT_EQ(data->operationCurrentState(), QuarvelOperationDataModel::Failed);
    EXPECT_TRUE(manager->errorDataModel().errorDescription().startsWith(
        "Backup failed since the backup state could not be stored: database or disk is full ("))
        << manager->errorDataModel().errorDescription().toStdString();

    // The next run starts clean.
    EventRecordingController next;
    manager = std::make_shared<QuarvelDBFetchBackupManager>();
    data = std::make_shared<QuarvelOperationDataModel>();
    SetUp();
    manager->setControllerDelegate(&next);
    manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(world.w.details(0, 0)));
    EXPECT_EQ(next.events(), QStringList({"start", "lists", "done 0"}));
    manager->setControllerDelegate(nullptr);
}
