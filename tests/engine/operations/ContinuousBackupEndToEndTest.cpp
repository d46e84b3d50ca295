// Continuous protection, end to end: with the account's setting on, a file written under the backup
// set reaches the service's store through the real engine within one timer period, and only that
// file is sent; a later change goes in a later one.
#include "OperationsTestSupport.h"

#include "ServiceFileStore.h"

#include "enumeration/VornCDPBackupController.h"
#include "platform/PropertyList.h"
#include "platform/StringFormat.h"
#include "platform/ZPLocalizedString.h"
#include "shell/EngineParts.h"
#include "shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFile>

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
        const QString settings =
            StringFormat::format(ZPLocalizedString(QStringLiteral("CDPFilePath")), {w.user});
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
        ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{QStringLiteral("Enabled"), 1},
                                                              {QStringLiteral("Frequency"), 1}}));
        VornCDPBackupController::setTimings({std::chrono::milliseconds(20)});
    }
    void TearDown() override { VornCDPBackupController::setTimings({}); }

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
}
