// A large local backup cancelled while the transfer engine is still at work: the backup ends as
// cancelled, the drive's listing updater ends with it, and what the listing holds reached the drive.
#include "tests/support/AccountInformation.h"
#include "tests/engine/enumlists/EnumListsTestSupport.h"

#include "common/database/QBDatabase.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingParts.h"
#include "engine/listing/LocalListingSearch.h"
#include "engine/listing/LocalListingUpdater.h"
#include "engine/lists/QuarvelEnumerationBackupProcessesFilesCreator.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {
struct Controller : QuarvelCoreOperationManagerProtocols {
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &) override {}
    void operationDidStartRetry(const QString &) override {}
    void operationDidCompleteEngineFileGeneration() override {}
    void operationDidCompleteWithStatus(qint32 value, const QVariantMap &) override
    {
        status = value;
        done = true;
    }
    std::atomic<bool> done{false};
    std::atomic<qint32> status{-1};
};


} // namespace

TEST(LocalBackupCancel, ACancelMidRunEndsTheBackupAndItsListingUpdaterWithTheListingMatchingTheDrive)
{
    OperationWorld w;
    w.writeSignIn();
    const AccountInformation::SignedIn signedIn(w.profile);
    ASSERT_TRUE(AccountInformation::write(
        w.user, QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}}, w.profile));
    installListingParts(*UserDS::userDsObject());

    // Small files that go at once, then one large file that the lowest bandwidth setting holds
    // for minutes: the cancel comes while the transfer engine is still at work.
    const int small = 2 * LocalListingUpdater::kBatchSize + 150;
    const QString many = w.root() + QStringLiteral("/data/many");
    const QString large = w.root() + QStringLiteral("/data/large");
    QStringList sources;
    for (int i = 0; i < small; ++i) {
        const QString path = many + QStringLiteral("/d%1/small_%2.txt").arg(i % 20).arg(i);
        makeFile(path, 0, QByteArray::number(i));
        sources << path;
    }
    makeFile(large + QStringLiteral("/big.bin"), 64LL * 1024 * 1024);
    PropertyList::write(w.world.bundle.pathForKey(QStringLiteral("DeamonPreferencePath")),
                        QVariantMap{{QStringLiteral("BandwidthThrottleKey"), QStringLiteral("1")}});

    const QString drive = prepareLocalBackupDrive(w, QStringList{many, large});
    ASSERT_FALSE(drive.isEmpty());

    installEnumerationListCreator();
    Controller controller;
    const auto manager = localBackupManager(w, controller);
    std::thread run([&] {
        manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(w.details(1, 8)));
    });

    // The first batch of the drive's listing is written: the backup is well under way.
    const QString db = LocalListingSearch::listingFile(drive, w.user, false, QString());
    const bool underWay =
        spinUntil([&] { return listedFiles(db).size() >= LocalListingUpdater::kBatchSize; }, 120000);
    EXPECT_TRUE(underWay);
    EXPECT_FALSE(controller.done.load()) << "the large file should still be on its way";

    // The cancel, from another thread as the engine's link delivers it; a hang fails the test
    // instead of stalling it.
    auto cancelled = std::async(std::launch::async, [&] { manager->cancelOperation(); });
    const bool ended = spinUntil([&] { return controller.done.load(); }, 120000);
    ASSERT_EQ(cancelled.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the cancel hangs";
    ASSERT_TRUE(ended) << "the cancelled backup never ended";
    run.join();
    QuarvelEnumerateBackupManager::setFilesCreatorFactory(nullptr);
    EXPECT_EQ(controller.status, 3);

    const auto updater = std::dynamic_pointer_cast<LocalListingUpdater>(
        UserDS::userDsObject()->dbManagerForUser(w.user, true));
    ASSERT_TRUE(updater);
    auto writersEnd = std::async(std::launch::async, [&] { updater->waitForWriters(); });
    ASSERT_EQ(writersEnd.wait_for(std::chrono::minutes(2)), std::future_status::ready)
        << "the listing updater hangs";

    // Every listed file is on the drive with the source's bytes. (A file the cancel caught between
    // its copy and its output line is on the drive unlisted; a later backup finds it in sync.)
    QStringList stored;
    for (QDirIterator it(drive, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("small_")))
            stored << path;
    }
    const QStringList listed = listedFiles(db);
    EXPECT_GE(listed.size(), LocalListingUpdater::kBatchSize);
    EXPECT_LE(listed.size(), stored.size());
    for (const QString &entry : listed) {
        ASSERT_TRUE(entry.startsWith(QLatin1Char('/') + w.computer + many)) << entry.toStdString();
        const QString source = entry.mid(1 + w.computer.size());
        const auto onDrive = std::find_if(stored.cbegin(), stored.cend(),
                                          [&](const QString &path) { return path.endsWith(source); });
        ASSERT_NE(onDrive, stored.cend()) << entry.toStdString();
        EXPECT_EQ(bytesOf(*onDrive), bytesOf(source)) << entry.toStdString();
    }
}
