// The manager base: set-up of an operation (folder, control files, engine count), the accounting
// of what its engines report, its completion report and the local sign-in checksums.
#include "tests/engine/operations/QuarvelCoreOperationManagerTestAccess.h"
#include "tests/engine/operations/CoordinatorTestSupport.h"

#include "engine/foundation/ClientQVXattrBackupManager.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelCoreOperationProgressModel.h"
#include "common/account/ZPUtility.h"
#include "common/account/ClientUser.h"

#include <QFileInfo>

#include <cmath>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace coordinatortest;

namespace {

class RecordingController : public QuarvelCoreOperationManagerProtocols {
public:
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &progressData) override
    {
        std::lock_guard lock(mutex);
        progress.append(progressData);
    }
    void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &record) override
    {
        std::lock_guard lock(mutex);
        errors.append(record);
    }
    void operationDidStartRetry(const QString &) override { ++retries; }
    void operationDidCompleteEngineFileGeneration() override {}
    void operationDidCompleteWithStatus(qint32 status, const QVariantMap &statusData) override
    {
        std::lock_guard lock(mutex);
        completions.append({status, statusData});
    }
    void removeSuccessFileEntries(const QStringList &paths) override
    {
        std::lock_guard lock(mutex);
        removed.append(paths);
    }

    std::mutex mutex;
    QList<QVariantMap> progress;
    QList<QuarvelOperationErrorDataModel> errors;
    int retries = 0;
    QList<QPair<qint32, QVariantMap>> completions;
    QStringList removed;
};

class RecordingListing : public LocalQuarvelDBManager {
public:
    void setIsDedupServer(bool) override {}
    void setCoreOperationUserObject(const ListingJobDetails *manager) override { owner = manager; }
    void setMDBOperationDone(bool done) override { calls.append(QStringLiteral("done %1").arg(done)); }
    void setIsCDP(bool cdp) override { calls.append(QStringLiteral("cdp %1").arg(cdp)); }
    void addBackedUpFile(const QString &file) override { files.append(file); }
    void addBackedUpFile(const QVariantMap &file) override
    {
        files.append(file.value("filename").toString());
    }
    void setIsOperationFinished(bool finished) override
    {
        calls.append(QStringLiteral("finished %1").arg(finished));
    }
    void updateDBinBackground() override { calls.append("background"); }
    void updateDataIntoMainDB() override { calls.append("main"); }
    void stopDBOperation() override { calls.append("stop"); }
    void setMIsLocalBackupRunning(bool running) override
    {
        calls.append(QStringLiteral("local %1").arg(running));
    }
    void backupOperationFinished() override { calls.append("localFinished"); }
    void addFilesToDB() override { calls.append("addFilesToDB"); }

    const ListingJobDetails *owner = nullptr;
    QStringList calls;
    QStringList files;
};

class RecordingThumbnails : public ThumbnailOperationManager {
public:
    void setMDestinationPath(const QString &path) override { destination = path; }
    void addToCraeteThumbnail(const QString &path) override { queued.append(path); }
    void creatAndUploadResidualThumbnail() override { ++residual; }
    QString destination;
    QStringList queued;
    int residual = 0;
};

class MissingFiles : public QuarvelEngineInputFilesCreator {
public:
    void startProcessFileCreation() override {}
    void stopProcessFileCreation() override { ++stops; }
    QStringList missingFileBackupsetContent() const override { return {"/gone/a", "/gone/b"}; }
    int stops = 0;
};

// The base as the subclasses use it.
class TestManager : public QuarvelCoreOperationManager {
public:
    using QuarvelCoreOperationManager::updateStats;
};

QuarvelProgressMessage fileLine(const QString &path, double size, const QString &percent)
{
    auto model = std::make_shared<QuarvelCoreOperationProgressModel>();
    model->setFilename(path);
    model->setFilesize(size);
    model->setPercentageStr(percent);
    return {model, std::nullopt};
}

QuarvelEngineDetails run(qint64 number, std::optional<bool> syncFile = std::nullopt)
{
    QuarvelEngineDetails details;
    details.engineNumber = number;
    details.syncFile = syncFile;
    return details;
}

QuarvelOperationErrorDataModel errorOf(int failureType, qint64 code, const QString &file,
                                       const QString &text = QStringLiteral("failed"))
{
    QuarvelOperationErrorDataModel record;
    record.setFailureType(failureType);
    record.setErrorCode(code);
    record.setErrorFileName(file);
    record.setErrorDescription(text);
    return record;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(missing)");
}

class ManagerTest : public CoordinatorTest {
protected:
    ManagerTest()
    {
        UserDS::userDsObject()->setUserType(AccountType::Plain, "carol");
        listing = std::make_shared<RecordingListing>();
        thumbnails = std::make_shared<RecordingThumbnails>();
        UserDS::userDsObject()->setDBManagerFactory([this] { return listing; });
        UserDS::userDsObject()->setLocalDBManagerFactory([this] { return listing; });
        UserDS::userDsObject()->setThumbnailManagerFactory([this](const ClientUser &) { return thumbnails; });
        user->setUserName("carol");
        user->setMpcName("Mac");
        user->setIsVornUser(true);
        user->setPort("--port=443");
        user->setVornServerIP("127.0.0.1");
        data->setOperationNameForTrace("OnlineBackup");
        data->setDestinationForEngine("Mac");
        writeBackupSet({"/data/one", "/data/two"});
    }
    ~ManagerTest() override
    {
        if (manager)
            manager->setControllerDelegate(nullptr);
        // The registry outlives the test: its next accounts get the engine's own managers.
        UserDS::userDsObject()->setDBManagerFactory(nullptr);
        UserDS::userDsObject()->setLocalDBManagerFactory(nullptr);
        UserDS::userDsObject()->setThumbnailManagerFactory(nullptr);
    }

    QString profileFile(const QString &key) const
    {
        QString value = bundle.table().value(key).toString();
        value.replace(value.indexOf("%@"), 2, homeOf(profile));
        if (value.contains("%@"))
            value.replace(value.indexOf("%@"), 2, "carol");
        QDir().mkpath(QFileInfo(value).path());
        return value;
    }
    void writeBackupSet(const QStringList &set) { PropertyList::write(profileFile("BackupsetPath"), set); }
    void writeSettings(const QVariantMap &settings)
    {
        const QString path = homeOf(profile) + "/.local/share/Quarvel/ApplicationUserDefault.plist";
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"carol", settings}}));
    }
    // A manager set up for an operation of the type, as the controller sets one up.
    std::shared_ptr<TestManager> prepare(int type, int detailed, int startType = 0)
    {
        data->setOperationType(type);
        data->setOperationDetailedType(detailed);
        data->setOperationStartType(startType);
        data->setOperationNameForTrace(QuarvelOperationDataModel::nameOfOperationType(type));
        manager = std::make_shared<TestManager>();
        manager->setUserObject(user);
        manager->setOperationData(data);
        manager->setControllerDelegate(&controller);
        manager->setNotifySpecialFailureState(true);
        manager->setListingSettlePause(std::chrono::milliseconds(0));
        manager->setOperationDataWithDetails(
            CoreOperationRequest::fromDetails(request("carol", type, detailed, startType, profile)));
        return manager;
    }

    // The account running the test: a manager runs only for a profile whose user the machine knows.
    const QString profile = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    std::shared_ptr<QuarvelUserData> user = std::make_shared<QuarvelUserData>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    std::shared_ptr<RecordingListing> listing;
    std::shared_ptr<RecordingThumbnails> thumbnails;
    RecordingController controller;
    std::shared_ptr<TestManager> manager;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_F(ManagerTest, OperationFolderAndControlFilesOfABackup)
{
    const QString folder = QuarvelOperationFolder::runFolderForProfile(profile, "carol", "Backup");
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);
    QFile stale(folder + "File_0");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    prepare(0, 0);
    EXPECT_EQ(manager->pathForOperationFolder(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder + "File_0")) << "the lists of the previous run are gone";
    EXPECT_EQ(readText(folder + "intCancel"), "1");
    EXPECT_EQ(readText(folder + "ZPThrottle"), "100");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0711u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(folder.chopped(1)).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u) << "nobody but root writes where the run folders are";
    EXPECT_EQ(data->operationSet(), (QStringList{"/data/one", "/data/two"}));
    EXPECT_TRUE(
        interactiveTrace().contains("[OnlineBackup] Create operation support folder at path :" + folder));

    // A restore has its own folder and a fresh search folder beside it.
    prepare(2, 2);
    EXPECT_EQ(manager->pathForOperationFolder(),
              QuarvelOperationFolder::runFolderForProfile(profile, "carol", "Restore"));
    EXPECT_TRUE(
        QFileInfo(QuarvelOperationFolder::runFolderForProfile(profile, "carol", "RestoreSearch")).isDir());
}

TEST_F(ManagerTest, PauseResumeBandwidthAndStopWriteTheControlFiles)
{
    prepare(0, 0);
    const QString throttle = manager->bandwidthThrottleEngineFilePath();
    manager->pauseOperation();
    EXPECT_EQ(readText(throttle), "-1");
    manager->resetBandwidthThrottle();
    EXPECT_EQ(readText(throttle), "-1") << "a bandwidth change while paused keeps the pause";
    PropertyList::write(bundle.pathForKey("DeamonPreferencePath"),
                        QVariantMap{{"carol", QVariantMap{{"BandwidthThrottleKey", 40}}}});
    manager->resumeOperation();
    EXPECT_EQ(readText(throttle), "40");
    EXPECT_EQ(QuarvelCoreOperationManagerTestAccess::throttleDictionary(*manager).value("throttleKey"),
              "BandwidthThrottleKey");

    // Throttling on: the idle marker chooses the key.
    PropertyList::write(bundle.pathForKey("DeamonPreferencePath"),
                        QVariantMap{{"carol", QVariantMap{{"EnableBandwidthThrottleKey", true},
                                                          {"BandwidthThrottleForIdleKey", 90},
                                                          {"BandwidthThrottleAutoPauseKey", 20}}}});
    manager->resetBandwidthThrottle();
    EXPECT_EQ(readText(throttle), "20");
    const QString idle = bundle.home() + "/.local/share/Quarvel/SystemIdleState.plist";
    QDir().mkpath(QFileInfo(idle).path());
    ASSERT_TRUE(PropertyList::write(idle, QVariantMap()));
    manager->resetBandwidthThrottle();
    EXPECT_EQ(readText(throttle), "90");
    EXPECT_EQ(QuarvelCoreOperationManagerTestAccess::throttleDictionary(*manager).value("throttleKey"),
              "BandwidthThrottleForIdleKey");

    // The profile's own file, where the settings windows write, comes before the machine-wide one.
    const QString own = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("ProfileDaemonPreferencePath")), manager->profile());
    QDir().mkpath(QFileInfo(own).path());
    ASSERT_TRUE(PropertyList::write(own, QVariantMap{{"carol", QVariantMap{{"BandwidthThrottleKey", 10}}}}));
    manager->resetBandwidthThrottle();
    EXPECT_EQ(readText(throttle), "10");
    ASSERT_TRUE(QFile::remove(own));
    manager->resetBandwidthThrottle();
    EXPECT_EQ(readText(throttle), "90");

    // An rsync account's later runs get the limit of the current value; while paused a negative one.
    manager->SetLatestBandwidthThrottleValueForRsync();
    EXPECT_EQ(manager->enginesController()->engineArguments().value("Mbwlimit"), "--bwlimit=29489");
    manager->pauseOperation();
    manager->SetLatestBandwidthThrottleValueForRsync();
    EXPECT_EQ(manager->enginesController()->engineArguments().value("Mbwlimit"), "--bwlimit=-327");

    manager->stopOperation();
    EXPECT_EQ(readText(manager->cancelFilePath()), "3");
}

TEST_F(ManagerTest, EngineCountsFollowTheSettingsAndTheRunningBackup)
{
    prepare(0, 0);
    EXPECT_EQ(manager->numberOfEngines(), 2);
    writeSettings({{"UploadMultipleFileChunksKey", true}});
    prepare(0, 0);
    EXPECT_EQ(manager->numberOfEngines(), 4);
    prepare(2, 2);
    EXPECT_EQ(manager->numberOfEngines(), 4) << "no backup runs";

    // A local backup of the account does not share its connections; an online one does.
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 1, 8)),
                                                 0);
    prepare(2, 2);
    EXPECT_EQ(manager->numberOfEngines(), 4);
    log.at(0)->complete();
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    prepare(2, 2);
    EXPECT_EQ(manager->numberOfEngines(), 2);

    // Local runs: 1 for the maker's own Wi-Fi storage device, 2 otherwise.
    data->setLocalBackupDriveType(0);
    prepare(1, 9);
    EXPECT_EQ(manager->numberOfEngines(), 1);
    data->setLocalBackupDriveType(1);
    prepare(1, 9);
    EXPECT_EQ(manager->numberOfEngines(), 2);
    data->setLocalBackupDriveType(0);
    prepare(1, 8);
    EXPECT_EQ(manager->numberOfEngines(), 2);
}

TEST_F(ManagerTest, BackupArgumentTableOfTheOperation)
{
    prepare(0, 0);
    manager->setBackupArguments();
    const QMap<QString, QString> table = manager->opEngineArguments();
    EXPECT_EQ(table.value("MUserAtServer"), "carol@127.0.0.1::home/Mac");
    EXPECT_EQ(table.value("MChkCancelArgument"), "--chk-cancel=" + manager->cancelFilePath());
    EXPECT_EQ(table.value("MBandWidthArgument"), "--bw-file=" + manager->bandwidthThrottleEngineFilePath());
    EXPECT_TRUE(table.value("MPasswordFileArgument")
                    .startsWith("--password-file=" + bundle.relocated("/var/lib/Quarvel/EngineSecrets")));
    EXPECT_FALSE(table.contains("MProxy"));
}

// ---------------------------------------------------------------------------------------------
// Per-file results

TEST_F(ManagerTest, PartialProgressIsThinnedAndFinishedFilesAlwaysCount)
{
    prepare(0, 0);
    manager->initializeBackupDetails();
    EXPECT_EQ(listing->owner, manager.get());
    EXPECT_EQ(listing->calls, (QStringList{"done 0", "cdp 0"}));
    EXPECT_EQ(thumbnails->destination, "Mac");
    for (int i = 1; i <= 10; ++i)
        manager->engineDidRecieveProgressForFileData(fileLine("/data/one", 1000, QString::number(i * 9)),
                                                     run(0));
    manager->engineDidRecieveProgressForFileData(fileLine("/data/one", 1000, "100"), run(0, false));
    ASSERT_EQ(controller.progress.size(), 5) << "lines 1, 4, 7, 10 and the finished one";
    EXPECT_EQ(controller.progress[1].value("currentFilePercent"), "36");
    EXPECT_EQ(listing->files, QStringList{"/data/one"});
    const QuarvelCoreOperationStatsModel stats = manager->progressStatsModel();
    EXPECT_EQ(stats.fileCountSuccessForEngine(), 1u);
    EXPECT_EQ(stats.totalBackedUpSizeConsideredForEngine(), 1000u);
}

TEST_F(ManagerTest, FilesInSyncAndThumbnailsOfImages)
{
    prepare(0, 0);
    manager->initializeBackupDetails();
    manager->engineDidRecieveProgressForFileData(fileLine("/data/old.jpg", 10, "100"), run(1, true));
    manager->engineDidRecieveProgressForFileData(fileLine("/data/PHOTO.JPG", 20, "100"), run(1, false));
    manager->engineDidRecieveProgressForFileData(fileLine("/data/notes.txt", 30, "100"), run(1, false));
    const QuarvelCoreOperationStatsModel stats = manager->progressStatsModel();
    EXPECT_EQ(stats.fileCountSyncForEngine(), 1u);
    EXPECT_EQ(stats.totalSyncFileSizeForEngine(), 10u);
    EXPECT_EQ(stats.fileCountSuccessForEngine(), 2u);
    EXPECT_EQ(thumbnails->queued, QStringList{"/data/PHOTO.JPG"});

    // Continuous protection makes no thumbnails.
    thumbnails->queued.clear();
    prepare(0, 0, 2);
    manager->initializeBackupDetails();
    manager->engineDidRecieveProgressForFileData(fileLine("/data/PHOTO.JPG", 20, "100"), run(1, false));
    EXPECT_TRUE(thumbnails->queued.isEmpty());
}

TEST_F(ManagerTest, ThumbnailsAreMadeForTheOperationsOwnAccount)
{
    user->setPassword("pw");
    user->setWebServerIP("web.local");
    user->setEncodedPwd("encoded");
    user->setEncodedPrivKey("encoded-key");
    user->setAccountPlanType("Pro");
    user->setServerIP("10.0.0.9");
    user->setIsDefaultKeyAccount(true);
    std::optional<ClientUser> seen;
    UserDS::userDsObject()->setThumbnailManagerFactory([&](const ClientUser &account) {
        seen = account;
        return thumbnails;
    });
    prepare(0, 0);
    manager->initializeBackupDetails();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(QStringList({seen->UserName(), seen->Password(), seen->Port(), seen->VornServerIP(),
                           seen->WebServerIP(), seen->mMPCName(), seen->EncodedPwd(), seen->EncodedPrivKey(),
                           seen->mAccountPlanType(), seen->serverIP()}),
              QStringList({"carol", "pw", "--port=443", "10.0.0.9", "web.local", "Mac", "encoded",
                           "encoded-key", "Pro", "10.0.0.9"}));
    EXPECT_TRUE(seen->isDefaultKey());
    EXPECT_TRUE(seen->isVornUser());

    // Without a resolved address the storage server is reached by its name.
    user->setServerIP(QString());
    EXPECT_EQ(manager->fetchUserDetails().VornServerIP(), "127.0.0.1");
}

TEST_F(ManagerTest, SkipsWaitForTheListsAndRetainedUpdatesTakeSuccessesBack)
{
    prepare(0, 0);
    manager->setTotalFilesConsidered(10, 1000);
    manager->updateStats(
        [](QuarvelCoreOperationStatsModel &stats) { stats.setFileCountConsideredForEngine(10); });
    for (int i = 0; i < 3; ++i)
        manager->engineDidReceiveErrorForFileData(errorOf(3, 0, "/s"), run(0));
    EXPECT_EQ(manager->totalFilesConsidered(), 10u) << "the lists are still being written";
    data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    manager->engineDidReceiveErrorForFileData(errorOf(3, 0, "/s"), run(0));
    EXPECT_EQ(manager->totalFilesConsidered(), 6u);
    EXPECT_EQ(manager->progressStatsModel().fileCountConsideredForEngine(), 6u);
    EXPECT_EQ(controller.errors.size(), 4);

    for (int i = 0; i < 5; ++i)
        manager->engineDidRecieveProgressForFileData(fileLine(QStringLiteral("/f%1").arg(i), 1, "100"),
                                                     run(0, false));
    manager->engineDidReceiveErrorForFileData(errorOf(4, 1012, "/f1"), run(0));
    manager->engineDidReceiveErrorForFileData(errorOf(4, 1012, "/f2"), run(0));
    QuarvelEngineDetails end = run(0);
    end.engineUpdateRetainFailureList = {"/f1", "/f2"};
    end.backedupSize = 2;
    manager->engineDidCompleteProcessingwithEngineDetails(end);
    const QuarvelCoreOperationStatsModel stats = manager->progressStatsModel();
    EXPECT_EQ(stats.fileCountSuccessForEngine(), 3u);
    EXPECT_EQ(stats.fileCountFailureForEngine(), 2u);
    EXPECT_EQ(stats.totalBackedUpSizeConsideredForEngine(), 3u);
    EXPECT_EQ(controller.removed, (QStringList{"/f1", "/f2"}));
    EXPECT_EQ(QuarvelCoreOperationManagerTestAccess::verificationFailedCount(*manager), 0);
}

TEST_F(ManagerTest, FailureClassesOfFileErrors)
{
    prepare(0, 0);
    manager->engineDidReceiveErrorForFileData(errorOf(4, 3001, "/gone"), run(0));
    manager->engineDidReceiveErrorForFileData(
        errorOf(4, 0, "", "qvorn:(directory) A file name with the same directory name already exists"),
        run(0));
    manager->engineDidReceiveErrorForFileData(errorOf(2, 0, "/x", "network"), run(0));
    manager->engineDidReceiveErrorForFileData(errorOf(7, 0, "/x"), run(0));
    QuarvelCoreOperationStatsModel stats = manager->progressStatsModel();
    EXPECT_EQ(stats.fileCountFailureForEngine(), 1u)
        << "the directory clash and unknown classes do not count";
    EXPECT_EQ(stats.fileCountSpecialErrorForEngine(), 1u);
    EXPECT_EQ(controller.retries, 1);

    // A critical error after a stop changes nothing.
    data->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    manager->engineDidReceiveErrorForFileData(errorOf(1, 2001, "", "account disabled"), run(0));
    EXPECT_EQ(data->operationCurrentState(), QuarvelOperationDataModel::Cancelled);
    EXPECT_TRUE(manager->errorDataModel().errorDescription().isEmpty());

    // Readjustment: files handled after a retry count again.
    manager->reAdjustConsideredFilesCount({2, 1});
    stats = manager->progressStatsModel();
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 2u);
    EXPECT_EQ(stats.fileCountFailureForEngine(), 0u);
    EXPECT_EQ(manager->totalFilesConsidered(), 2u);
}

TEST_F(ManagerTest, RetryLimitFailsTheOperationWithTheNetworkText)
{
    prepare(0, 0);
    manager->stopBackupAsEngineExceededRetryLimit();
    EXPECT_EQ(data->operationCurrentState(), QuarvelOperationDataModel::Failed);
    EXPECT_EQ(manager->errorDataModel().errorDescription(),
              "Connection Failed. Unable to connect to the server. Try later");
    EXPECT_EQ(manager->errorDataModel().FailureType(), 2);
    EXPECT_TRUE(interactiveTrace().contains("terminated as engine exceeded retry limit"));
}

// ---------------------------------------------------------------------------------------------
// Completion

TEST_F(ManagerTest, CompletionReportsStatusStatisticsAndReconciledCounts)
{
    prepare(0, 0);
    manager->initializeBackupDetails();
    manager->setEngineInputFilesCreator(std::make_shared<MissingFiles>());
    manager->updateStats([](QuarvelCoreOperationStatsModel &stats) {
        stats.setFileCountConsideredForEngine(5);
        stats.setFileCountSuccessForEngine(5);
    });
    data->setOperationCurrentState(QuarvelOperationDataModel::Completing);
    manager->updateDBThumbnailCompletionWithStatus(true);
    EXPECT_EQ(listing->calls.mid(2), (QStringList{"finished 1", "background", "main"}));
    EXPECT_EQ(thumbnails->residual, 1);
    manager->updateFileStatsWithMissingFilesCount();
    manager->updateControllerWithOperationCompletion();
    manager->updateControllerWithOperationCompletion();
    ASSERT_EQ(controller.completions.size(), 1) << "reported once";
    EXPECT_EQ(controller.completions[0].first, 0);
    const auto stats =
        controller.completions[0].second.value("statsData").value<QuarvelCoreOperationStatsModel>();
    EXPECT_EQ(stats.fileCountConsideredForEngine(), 7u);
    EXPECT_EQ(stats.fileCountFailureForEngine(), 2u);
    EXPECT_FALSE(stats.didFailureCountMismatchOccur());
    EXPECT_FALSE(controller.completions[0].second.contains("errorData"));
    EXPECT_EQ(controller.errors.size(), 2) << "an entry per missing file";
    EXPECT_TRUE(QFileInfo(QuarvelTimeMachineEntries::workingFolder("carol")).isDir());
}

TEST_F(ManagerTest, FailedAndCancelledOperationsReportTheirStatus)
{
    prepare(0, 0);
    QuarvelOperationErrorDataModel error;
    error.setErrorDescription("Destination unreachable");
    manager->setErrorDataModel(error);
    data->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    manager->updateControllerWithOperationCompletion();
    ASSERT_EQ(controller.completions.size(), 1);
    EXPECT_EQ(controller.completions[0].first, 2);
    EXPECT_EQ(controller.completions[0]
                  .second.value("errorData")
                  .value<QuarvelOperationErrorDataModel>()
                  .errorDescription(),
              "Destination unreachable");

    QDir(QuarvelTimeMachineEntries::workingFolder("carol")).removeRecursively();
    prepare(0, 0);
    data->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    manager->updateControllerWithOperationCompletion();
    EXPECT_EQ(controller.completions.last().first, 3);
    EXPECT_FALSE(QFileInfo::exists(QuarvelTimeMachineEntries::workingFolder("carol")))
        << "a cancelled backup leaves the Time Machine folder alone";
}

TEST_F(ManagerTest, LocalBackupListingIsFinishedAndAddedAtTheEnd)
{
    prepare(1, 8);
    manager->initializeBackupDetails();
    EXPECT_EQ(listing->calls, QStringList{"local 1"});
    manager->updateDBThumbnailCompletionWithStatus(false);
    manager->updateControllerWithOperationCompletion();
    EXPECT_EQ(listing->calls, (QStringList{"local 1", "stop", "local 0", "localFinished", "addFilesToDB"}));
}

TEST_F(ManagerTest, LocalRunsCompareTheSignInChecksums)
{
    // The profile's own account folder, where its windowed application leaves them.
    const QString keyBase = profileFile("EncKeyPath");
    const QString root = profileFile("UserFolder");
    QDir().mkpath(root);
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // What the windowed application wrote at its last sign-in.
    write(keyBase + "ENCL", "key material");
    write(keyBase + "ENCL.chk", ZPUtility::md5HashOfFilePath(keyBase + "ENCL").toUtf8());
    write(root + "/carol.chk", ZPUtility::md5HashOfString("carol").toUtf8());

    prepare(0, 0);
    manager->createTempFileForOfflineLogin();
    EXPECT_FALSE(QFileInfo::exists(keyBase + "ENCLTEMP.chk")) << "an online backup writes none";
    EXPECT_FALSE(manager->validateCheckSumsFiles());

    prepare(1, 8);
    manager->createTempFileForOfflineLogin();
    EXPECT_TRUE(manager->validateCheckSumsFiles());
    write(keyBase + "ENCL", "another key");
    manager->createTempFileForOfflineLogin();
    EXPECT_FALSE(manager->validateCheckSumsFiles()) << "the key changed since the sign-in";
    write(keyBase + "ENCL", "key material");
    write(root + "/carol.chk", ZPUtility::md5HashOfString("dave").toUtf8());
    manager->createTempFileForOfflineLogin();
    EXPECT_FALSE(manager->validateCheckSumsFiles()) << "the check of another account";
    // Nothing is written beside the user's files.
    EXPECT_FALSE(QFileInfo::exists(keyBase + "ENCLTEMP.chk"));
    EXPECT_FALSE(QFileInfo::exists(root + "/caroltemp.chk"));
}
