// A local backup fills the drive's listing database, and a local restore through the restore list
// creator finds its files there and brings them back from the drive.
#include "tests/support/AccountInformation.h"
#include "tests/engine/enumlists/EnumListsTestSupport.h"
#include "tests/support/FileTree.h"

#include "common/categories/ZephaneExtension.h"
#include "common/database/QBDatabase.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingParts.h"
#include "engine/listing/LocalListingSearch.h"
#include "engine/lists/QuarvelEnumerationBackupProcessesFilesCreator.h"
#include "engine/lists/QuarvelRestoreProcessesFilesCreator.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelCoreOperationMainController.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "engine/operations/QuarvelRestoreManager.h"
#include "engine/operations/QuarvelRestoreSearchController.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {
struct Controller : QuarvelCoreOperationManagerProtocols {
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &) override {}
    void operationDidStartRetry(const QString &) override {}
    void operationDidCompleteEngineFileGeneration() override {}
    void operationDidCompleteWithStatus(qint32 value, const QVariantMap &data) override
    {
        status = value;
        statusData = data;
        done = true;
    }
    std::atomic<bool> done{false};
    std::atomic<qint32> status{-1};
    QVariantMap statusData;
};

// A local backup of the world's prepared set to its drive, to its end; the manager of the run.
std::shared_ptr<QuarvelEnumerateBackupManager> backUpToDrive(OperationWorld &w, Controller &controller)
{
    installEnumerationListCreator();
    auto manager = localBackupManager(w, controller);
    std::thread run([&] {
        manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(w.details(1, 8)));
    });
    spinUntil([&] { return controller.done.load(); }, 60000);
    run.join();
    QuarvelEnumerateBackupManager::setFilesCreatorFactory(nullptr);
    return manager;
}

// A local restore of the backed-up folder `set` from `drive` into `into` through the listing,
// as the restore view asks for it; false when it did not end within a minute.
bool restoreFromDrive(OperationWorld &w, const QString &drive, const QuarvelEnumerateBackupManager &backup,
                      const QString &set, const QString &into, Controller &restoreController)
{
    installRestoreListCreator();
    const QString restoreSet = ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LocalRestoreSetSizePath")), {w.home(), w.user});
    EXPECT_TRUE(PropertyList::write(
        restoreSet,
        QVariantList{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/%1%2").arg(w.computer, set)},
                                 {QStringLiteral("FileType"), QStringLiteral("Folder")}}}));
    auto restorer = std::make_shared<QuarvelRestoreManager>();
    auto restoreData = std::make_shared<QuarvelOperationDataModel>();
    restoreData->setOperationType(3);
    restoreData->setOperationDetailedType(10);
    restoreData->setOperationNameForTrace(QStringLiteral("LocalRestore"));
    restoreData->setLocalBackupDrivePath(drive);
    // The restore reads where the backup wrote, as the engine names the place for a restore request.
    const QString folder = QuarvelCoreOperationMainController::localBackupFolderOnDrive(drive, *backup.userObject());
    EXPECT_EQ(folder, backup.operationData()->destinationForEngine());
    restoreData->setDestinationForEngine(folder);
    QDir().mkpath(into);
    restoreData->setRestoreDestinationPath(into);
    restorer->setControllerDelegate(&restoreController);
    restorer->setUserObject(backup.userObject());
    restorer->setOperationData(restoreData);
    restorer->setProfile(w.profile);
    std::thread restoring([&] {
        restorer->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(w.details(3, 10)));
    });
    const bool restored = spinUntil([&] { return restoreController.done.load(); }, 60000);
    restoring.join();
    QuarvelRestoreManager::setFilesCreatorFactory(nullptr);
    return restored;
}

std::string traceEnd(OperationWorld &w)
{
    QFile trace(w.world.bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath")));
    trace.open(QIODevice::ReadOnly);
    return trace.readAll().right(6000).toStdString();
}

} // namespace

TEST(LocalListingRoad, ABackupToADriveIsListedThereAndRestoredThroughTheListing)
{
    OperationWorld w;
    w.writeSignIn();
    const AccountInformation::SignedIn signedIn(w.profile);
    ASSERT_TRUE(AccountInformation::write(
        w.user, QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}}, w.profile));
    installListingParts(*UserDS::userDsObject());

    const QString set = w.root() + QStringLiteral("/data");
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        const QString path = set + QStringLiteral("/folder%1/file_%2 it's 100%.txt").arg(i % 3).arg(i);
        makeFile(path, 0, QByteArray::number(i).repeated(i + 1));
        expected << path;
    }
    expected.sort();
    const QString drive = prepareLocalBackupDrive(w, QStringList{set});
    ASSERT_FALSE(drive.isEmpty());

    Controller controller;
    const auto manager = backUpToDrive(w, controller);
    ASSERT_TRUE(controller.done);
    ASSERT_EQ(controller.status, 0);

    // The drive's listing holds every stored file, below the computer folder.
    const QString db = LocalListingSearch::listingFile(drive, w.user, false, QString());
    QStringList listed;
    for (const QString &path : expected)
        listed << QStringLiteral("/%1%2").arg(w.computer, path);
    EXPECT_EQ(listedFiles(db), listed);
    // The drive listing's details, for local restores of the account.
    const QVariantMap details = PropertyList::readDictionary(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LDBDetailsLocalFilePath")), {w.user}));
    EXPECT_EQ(details.value(QStringLiteral("User Name")), w.user);
    EXPECT_EQ(decryptedString(details.value(QStringLiteral("Password")).toString()), QStringLiteral("encoded-pw"));
    EXPECT_EQ(details.value(QStringLiteral("Server IP")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(details.value(QStringLiteral("Account Type")), true);
    EXPECT_EQ(details.value(QStringLiteral("Encryption Key")), QStringLiteral("key"));

    // A local restore of the set's folder finds the files in the listing and brings them back.
    const QString into = w.root() + QStringLiteral("/restored");
    Controller restoreController;
    ASSERT_TRUE(restoreFromDrive(w, drive, *manager, set, into, restoreController));
    EXPECT_EQ(restoreController.status, 0)
        << restoreController.statusData.keys().join(QLatin1Char(',')).toStdString();
    QStringList back;
    for (QDirIterator it(into, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        back << it.next();
    ASSERT_EQ(back.size(), expected.size()) << traceEnd(w);
    for (const QString &path : expected) {
        const auto found =
            std::find_if(back.cbegin(), back.cend(), [&](const QString &b) { return b.endsWith(path); });
        ASSERT_NE(found, back.cend()) << path.toStdString();
        EXPECT_EQ(bytesOf(*found), bytesOf(path)) << path.toStdString();
    }
}

// Folders keep their modes (a set-id bit left out) and times through a backup to a drive and a
// restore from it, the folders that hold files and an empty one alike; the empty one comes back.
TEST(LocalListingRoad, FoldersComeBackFromADriveWithTheirModesAndTimes)
{
    OperationWorld w;
    w.writeSignIn();
    const AccountInformation::SignedIn signedIn(w.profile);
    ASSERT_TRUE(AccountInformation::write(
        w.user, QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}}, w.profile));
    installListingParts(*UserDS::userDsObject());

    const QString set = w.root() + QStringLiteral("/data");
    for (const char *name : {"/locked/a.txt", "/locked/inner/b.txt", "/set-id/c.txt", "/open/d.txt"})
        makeFile(set + QLatin1String(name), 0, name);
    ASSERT_TRUE(QDir().mkpath(set + QStringLiteral("/locked/Empty folder")));
    const QMap<QString, int> modes{{QStringLiteral("locked"), 0750},
                                   {QStringLiteral("locked/inner"), 0750},
                                   {QStringLiteral("set-id"), 02750},
                                   {QStringLiteral("locked/Empty folder"), 0700}};
    qint64 when = 1620000000250;
    for (const QString &folder : FileTree::folders(set).keys()) {
        const QString path = QDir::cleanPath(set + QLatin1Char('/') + folder);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(modes.value(folder, 0755))), 0) << qPrintable(path);
        ASSERT_TRUE(FileTree::setFolderTime(path, when += 3600 * 1000 + 7)) << qPrintable(path);
    }
    QMap<QString, QString> wanted = FileTree::folders(set);
    ASSERT_TRUE(wanted.value(QStringLiteral("set-id")).startsWith(QLatin1String("2750"))) << "no set-id bit here";
    wanted[QStringLiteral("set-id")].replace(0, 4, QStringLiteral("0750"));
    const QMap<QString, QByteArray> files = FileTree::below(set, bytesOf);
    const QString drive = prepareLocalBackupDrive(w, QStringList{set});
    ASSERT_FALSE(drive.isEmpty());

    Controller controller;
    const auto manager = backUpToDrive(w, controller);
    ASSERT_TRUE(controller.done);
    ASSERT_EQ(controller.status, 0);
    const QString into = w.root() + QStringLiteral("/restored");
    Controller restoreController;
    ASSERT_TRUE(restoreFromDrive(w, drive, *manager, set, into, restoreController));
    EXPECT_EQ(restoreController.status, 0) << traceEnd(w);
    const QString back = into + set;
    EXPECT_EQ(FileTree::below(back, bytesOf), files);
    EXPECT_EQ(FileTree::folders(back), wanted);
}
