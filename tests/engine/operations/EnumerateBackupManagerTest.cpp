// The enumeration backup manager: its lists, its completion and the Wi-Fi small-file hand-off.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelWifiWebDavTransferManager.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {
class SilentCreator : public QuarvelEngineInputFilesCreator {
public:
    void startProcessFileCreation() override {}
    void stopProcessFileCreation() override { ++stops; }
    int stops = 0;
};

class FakeTransfer : public QuarvelWifiWebDavTransferManager {
public:
    void engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &,
                                          const QuarvelEngineDetails &) override
    {
    }
    void engineDidCompleteProcessingwithEngineDetails(const QuarvelEngineDetails &) override {}
    void engineDidRecieveProgressForFileData(const QuarvelProgressMessage &,
                                             const QuarvelEngineDetails &) override
    {
    }
    void setMainManager(MainManager *manager) override { main = manager; }
    void initialize() override
    {
        temp = root + QStringLiteral("/WifiTemp/Quarvel");
        QDir().mkpath(temp);
    }
    void stopTransferOperation() override
    {
        ++stops;
        if (main)
            main->webDavTransferCompleted();
    }
    bool didCompleteTransfer() const override { return complete; }
    bool shouldStopTransfer() const override { return false; }
    QString tempDestination() const override { return temp; }

    QString root;
    QString temp;
    MainManager *main = nullptr;
    bool complete = false;
    int stops = 0;
};

struct EnumerateBackupManager : testing::Test {
    OperationWorld w;
    EventRecordingController controller;
    std::shared_ptr<SilentCreator> creator = std::make_shared<SilentCreator>();
    std::shared_ptr<QuarvelEnumerateBackupManager> manager =
        std::make_shared<QuarvelEnumerateBackupManager>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();

    void SetUp() override
    {
        w.writeSignIn();
        ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("NetworkBackupsetPath")),
                                        QStringList{w.root() + QStringLiteral("/data")}));
        QuarvelEnumerateBackupManager::setFilesCreatorFactory(
            [this](const QuarvelEnumerateBackupManager::ListRequest &request) {
                EXPECT_EQ(request.set, QStringList{w.root() + QStringLiteral("/data")});
                return creator;
            });
        auto account = std::make_shared<QuarvelUserData>();
        account->setUserName(w.user);
        account->setMpcName(w.computer);
        data->setOperationType(0);
        data->setOperationDetailedType(1);
        data->setOperationNameForTrace(QStringLiteral("OnlineBackup"));
        manager->setControllerDelegate(&controller);
        manager->setUserObject(account);
        manager->setOperationData(data);
    }
    void TearDown() override { QuarvelEnumerateBackupManager::setFilesCreatorFactory(nullptr); }

    void startRun()
    {
        manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(w.details(0, 1)));
    }
};
} // namespace

TEST_F(EnumerateBackupManager, ASetThatYieldsNoListCompletesWhenListingEnds)
{
    startRun();
    const QString folder = manager->pathForOperationFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(manager->numberOfEngines(), 2);
    manager->didCompleteFileListCreationWithDetails({});
    EXPECT_EQ(controller.events(),
              QStringList({QStringLiteral("start"), QStringLiteral("lists"), QStringLiteral("done 0")}));
    EXPECT_EQ(data->operationCurrentState(), QuarvelOperationDataModel::Completing);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the operation folder goes with the run";
    // Another trigger finds the run completed.
    manager->enginesControllerDidCompleteAllEnginesProcessing();
    EXPECT_EQ(controller.events().count(QStringLiteral("done 0")), 1);
}

TEST_F(EnumerateBackupManager, WithRetentionOnTheOperationFolderStays)
{
    ASSERT_TRUE(PropertyList::write(
        w.world.bundle.pathForKey(QStringLiteral("RetainDetailsFile")),
        QVariantMap{{QStringLiteral("ShouldRetainCoreOperationFiles"), QStringLiteral("1")}}));
    startRun();
    manager->didCompleteFileListCreationWithDetails({});
    EXPECT_TRUE(QFileInfo(manager->pathForOperationFolder()).isDir());
}

TEST_F(EnumerateBackupManager, AnEmptySetFailsBeforeAnyList)
{
    ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("NetworkBackupsetPath")), QStringList()));
    startRun();
    EXPECT_EQ(controller.events(), QStringList({QStringLiteral("start"), QStringLiteral("done 2")}));
    EXPECT_EQ(
        controller.statusData()
            .value(QStringLiteral("errorData"))
            .value<QuarvelOperationErrorDataModel>()
            .errorDescription(),
        QStringLiteral(
            "There are no items found in the backup set. Please check the contents of the backup set."));
}

TEST_F(EnumerateBackupManager, CancellingStopsTheListsAndTheWifiTransferAndEndsCancelled)
{
    auto transfer = std::make_shared<FakeTransfer>();
    transfer->root = w.root();
    QuarvelWifiWebDavTransferManager::setFactory([transfer] { return transfer; });
    startRun();
    manager->initializeWifiLocalBackup();
    ASSERT_EQ(transfer->main, manager.get());
    manager->cancelOperation();
    EXPECT_EQ(creator->stops, 1);
    EXPECT_EQ(transfer->stops, 1);
    // The stopped engine pool ends the run; later triggers find it ended.
    ASSERT_TRUE(controller.waitFor(QStringLiteral("done 3")));
    manager->enginesControllerDidCompleteAllEnginesProcessing();
    manager->webDavTransferCompleted();
    EXPECT_EQ(controller.events().count(QStringLiteral("done 3")), 1);
    EXPECT_EQ(data->operationCurrentState(), QuarvelOperationDataModel::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(w.root() + QStringLiteral("/WifiTemp")))
        << "the temporary transfer folder goes";
    QuarvelWifiWebDavTransferManager::setFactory(nullptr);
}

TEST_F(EnumerateBackupManager, AnEjectedDestinationFailsTheRunWithItsReason)
{
    startRun();
    manager->localBackupDestinationEjectedDuringBackup();
    ASSERT_TRUE(controller.waitFor(QStringLiteral("done 2")));
    EXPECT_TRUE(controller.statusData()
                    .value(QStringLiteral("errorData"))
                    .value<QuarvelOperationErrorDataModel>()
                    .errorDescription()
                    .startsWith(QStringLiteral(
                        "Backup failed since the selected disk for local backup was ejected.")));
}

TEST(DbPaths, OtherAccountsStayAndThisAccountsEntryIsMadeAnew)
{
    const QString previous = QStringLiteral("<dbpaths> \n"
                                            " \n <dbpathinfo serverroot=\"other\" deviceid=\"abcd\" "
                                            "dbpath=\"/LDBNEW/other/o.zpenc\" nickname=\"Old\"  />\n "
                                            " \n  <dbpathinfo  serverroot=\"mine\" deviceid=\"x\" "
                                            "dbpath=\"/old\" nickname=\"Gone\"  />\n </dbpaths> ");
    const QString text = QuarvelEnumerateBackupManager::dbPathsText(
        previous, QStringLiteral("mine"), QStringLiteral("1234DEVICE5678"), QStringLiteral("carol_Dedup"),
        QStringLiteral("A&B"));
    EXPECT_EQ(text,
              QStringLiteral(
                  "<dbpaths> \n"
                  " \n <dbpathinfo serverroot=\"other\" deviceid=\"abcd\" dbpath=\"/LDBNEW/other/o.zpenc\" "
                  "nickname=\"Old\"  />\n "
                  " \n  <dbpathinfo  serverroot=\"mine\" deviceid=\"DEVICE\" "
                  "dbpath=\"/LDBNEW/mine/carol.zpenc\" nickname=\"A&amp;B\"  />\n </dbpaths> "));
    EXPECT_FALSE(text.contains(QStringLiteral("Gone")));
    // A device identifier of eight characters or fewer leaves nothing.
    EXPECT_TRUE(QuarvelEnumerateBackupManager::dbPathsText({}, QStringLiteral("r"),
                                                           QStringLiteral("12345678"), QStringLiteral("u"),
                                                           QStringLiteral("n"))
                    .contains(QStringLiteral("deviceid=\"\"")));
}
