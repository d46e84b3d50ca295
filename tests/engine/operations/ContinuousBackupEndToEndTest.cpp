// Continuous protection, end to end: with the account's setting on, a file written under the backup
// set reaches the service's store through the real engine within one timer period, and only that
// file is sent; a later change goes in a later one.
#include "engine/foundation/ProfileAccountFiles.h"
#include "tests/engine/operations/VornCDPBackupControllerTestAccess.h"
#include "tests/engine/enumeration/DedupFileEnumerationTestAccess.h"
#include "tests/engine/operations/OperationsTestSupport.h"

#include "standins/service/ServiceFileStore.h"

#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/VornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFile>

#include <iostream>

#include <gtest/gtest.h>

namespace {

struct ContinuousBackupEndToEnd : testing::Test {
    OperationWorld w{true};
    QString tree;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        tree = w.home() + QStringLiteral("/Documents");
        ASSERT_TRUE(QDir().mkpath(tree));
        ASSERT_TRUE(write(tree + QStringLiteral("/old.txt"), "kept from before"));
        w.writeBackupSet({tree});
        // Frequency 1 is the 30-second period; a "second" of 20 ms keeps its proportions.
        const QString settings = ProfileAccountFiles::path(QStringLiteral("CDPFilePath"), w.profile, w.user);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
        ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{QStringLiteral("Enabled"), 1},
                                                              {QStringLiteral("Frequency"), 1}}));
        VornCDPBackupControllerTestAccess::setTimings({std::chrono::milliseconds(20)});
    }
    void TearDown() override { VornCDPBackupControllerTestAccess::setTimings({}); }

public:
    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QStringList stored() const
    {
        ServiceFileStore store(w.h.store());
        QStringList paths;
        for (const auto &entry : store.bucket(w.user, QStringLiteral("home")).list(QStringLiteral("/"), true, false))
            paths << entry.path;
        return paths;
    }
};

// The continuous backup that carried the change ends (its completion writes the account's quota
// into the profile's home) while the test's homes still stand.
bool backupsEnd(const QString &account)
{
    const auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    return spinUntil([&] { return !coordinator->isOperationRunning(account, 0); }, 60000);
}

} // namespace

TEST_F(ContinuousBackupEndToEnd, AFileWrittenUnderTheSetReachesTheStore)
{
    ZazivurAvevezController controller;
    controller.setPartsInstaller(installEngineParts);
    controller.awakeFromNib();
    const auto cdp = std::dynamic_pointer_cast<VornCDPBackupController>(controller.vornCDPBackupController());
    ASSERT_TRUE(cdp);
    cdp->initializeCDPControllerForUser(w.user, w.profile);
    ASSERT_TRUE(cdp->isCDPRunning());
    ASSERT_TRUE(cdp->cdpController() && cdp->cdpController()->waitUntilWatching(20000));

    ASSERT_TRUE(write(tree + QStringLiteral("/new.txt"), "written while protected"));
    ASSERT_TRUE(spinUntil([&] { return stored().filter(QStringLiteral("/Documents/new.txt")).size() == 1; }, 60000))
        << qPrintable(stored().join(", "));
    // Only the change went: the file that was there before was never part of a backup.
    EXPECT_TRUE(stored().filter(QStringLiteral("/Documents/old.txt")).isEmpty()) << qPrintable(stored().join(", "));

    // A later change goes in a later continuous backup.
    ASSERT_TRUE(write(tree + QStringLiteral("/second.txt"), "second"));
    EXPECT_TRUE(spinUntil([&] { return stored().filter(QStringLiteral("/Documents/second.txt")).size() == 1; }, 60000))
        << qPrintable(stored().join(", "));
    cdp->stopCDPController();
    EXPECT_TRUE(backupsEnd(w.user));
}

namespace {

// A dedup account (type 1) of the service with this computer as "device-1", signed in on the
// profile: the engine walks its set at start-up, and continuous protection merges each change into
// the backup-state database and starts a continuous backup of the rows it marked.
struct DedupContinuousBackupEndToEnd : testing::Test {
    OperationWorld w{true};
    QString tree;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.user = QStringLiteral("dedupcdp");
        w.h.createAccount(w.user, QStringLiteral("pw"), 1, {QStringLiteral("--computer"), QStringLiteral("device-1=Mac")});
        UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, w.user);
        PropertyList::write(w.world.bundle.pathForKey(QStringLiteral("MultiplePCStateFilePath")),
                            QVariantMap{{w.user, QVariantMap{{QStringLiteral("MultipleMacFolderName"), w.computer}}}});
        w.writeSignIn();
        const QString lastSignIn = w.home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
        QDir().mkpath(QFileInfo(lastSignIn).path());
        ASSERT_TRUE(PropertyList::write(lastSignIn, QVariantMap{{QStringLiteral("Username"), w.user},
                                                                {QStringLiteral("isVorn"), true},
                                                                {QStringLiteral("vornsrvrport"), w.h.port()}}));
        const QString device = w.accountPath(QStringLiteral("DeviceInfoPath"));
        ASSERT_TRUE(PropertyList::write(device, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("device-1")},
                                                            {QStringLiteral("server_root"), QStringLiteral("/device-1")}}));
        tree = w.home() + QStringLiteral("/DedupDocuments");
        ASSERT_TRUE(QDir().mkpath(tree));
        ASSERT_TRUE(ContinuousBackupEndToEnd::write(tree + QStringLiteral("/old.txt"), "kept from before"));
        w.writeBackupSet({tree});
        const QString order = w.home() + QStringLiteral("/.local/share/Quarvel/") + w.user +
                              QStringLiteral("/DedupBackupsetOrder.plist");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(order).absolutePath()));
        ASSERT_TRUE(PropertyList::write(order, QVariantMap{{QStringLiteral("0"), tree}}));
        const QString settings = ProfileAccountFiles::path(QStringLiteral("CDPFilePath"), w.profile, w.user);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
        ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{QStringLiteral("Enabled"), 1},
                                                              {QStringLiteral("Frequency"), 1},
                                                              {QStringLiteral("Username"), w.user}}));
        DedupFileEnumerationTimings timings = DedupFileEnumeration::timings();
        timings.cdpTimerDelay = 0.05;
        timings.cdpTimerInterval = 0.1;
        timings.cdpMergePoll = 0.05;
        timings.backupTimerDelay = 0;
        DedupFileEnumerationTestAccess::setTimings(timings);
        VornCDPBackupControllerTestAccess::setTimings({std::chrono::milliseconds(20)});
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const char *key : {"DaemonTraceFilePath", "DeduplicationTraceFilePath", "InteractiveTraceFilePath"}) {
                QFile trace(w.world.bundle.pathForKey(QString::fromLatin1(key)));
                if (trace.open(QIODevice::ReadOnly))
                    std::cerr << key << ":\n" << trace.readAll().right(6000).constData() << "\n";
            }
        VornCDPBackupControllerTestAccess::setTimings({});
        DedupFileEnumerationTestAccess::setTimings({});
        UserDS::userDsObject()->setUserType(AccountType::Plain, w.user);
    }

    QStringList stored() const
    {
        ServiceFileStore store(w.h.store());
        QStringList paths;
        for (const QString &bucket : store.bucketNames(w.user))
            for (const auto &entry : store.bucket(w.user, bucket).list(QStringLiteral("/"), true, false))
                paths << bucket + QStringLiteral(":") + entry.path;
        return paths;
    }
};

} // namespace

TEST_F(DedupContinuousBackupEndToEnd, AChangeIsMergedAndReachesTheStoreInAContinuousBackup)
{
    ZazivurAvevezController controller;
    controller.setPartsInstaller(installEngineParts);
    controller.awakeFromNib();
    // The walk of the signed-in dedup account fills its database, as start-up starts it for each
    // profile of the machine (the profile of these tests may not count as one).
    ASSERT_TRUE(controller.messageHandlers().enumeration);
    controller.messageHandlers().enumeration->startEnumeration({{QStringLiteral("Username"), w.user},
                                                                {QStringLiteral("Profile"), w.profile},
                                                                {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    std::shared_ptr<DedupFileEnumeration> enumeration;
    ASSERT_TRUE(spinUntil(
        [&] {
            enumeration = UserDS::userDsObject()->getEnumerationControllerForProfile(w.profile, w.user,
                                                                                    QStringLiteral("Online"));
            return enumeration && !enumeration->isEnumerationProgress() && enumeration->checksumCreationStatus() == 2;
        },
        60000));
    const auto cdp = std::dynamic_pointer_cast<VornCDPBackupController>(controller.vornCDPBackupController());
    ASSERT_TRUE(cdp);
    cdp->initializeCDPControllerForUser(w.user, w.profile);
    ASSERT_TRUE(cdp->cdpController() && cdp->cdpController()->waitUntilWatching(20000));

    ASSERT_TRUE(ContinuousBackupEndToEnd::write(tree + QStringLiteral("/new.txt"), "written while protected"));
    ASSERT_TRUE(spinUntil([&] { return stored().filter(QStringLiteral("/DedupDocuments/new.txt")).size() == 1; }, 60000))
        << qPrintable(stored().join(", "));
    // Only the change went: the continuous backup sends the rows the merge marked.
    EXPECT_TRUE(stored().filter(QStringLiteral("/DedupDocuments/old.txt")).isEmpty()) << qPrintable(stored().join(", "));
    cdp->stopCDPController();
    enumeration->stopEnumeration();
    EXPECT_TRUE(backupsEnd(w.user));
}
