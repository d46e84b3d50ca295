#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "common/database/LocalListingReader.h"
#include "app/localbackup/LocalBackupTab.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "common/network/QVEngineLink.h"
#include "common/platform/MountTable.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/shell/QVMainController.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("reindexer@example.com");
const QString kPassword = QStringLiteral("reindex pass");

} // namespace

// A drive below the volumes root holds the account's backed-up files and a stale listing. In the
// restore tab the test picks the drive as the source and asks for a re-index: the real engine runs
// the transfer engine's database re-creation as the profile's user, the new listing takes the old
// one's place, and the application is told its start and its end and tells the engine of the new
// database.
TEST(ReIndexEndToEnd, TheEngineRebuildsTheListingOfTheLocalSource)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    QString drive;
    world.start(kUser, kPassword, [&drive] {
        drive = SystemLocations::volumesRoot() + "/ReIndexDrive";
        QDir().mkpath(drive);
        TestFiles::write(MountTable::mountInfoPath(),
                         "41 1 8:18 / " + TestFiles::mountInfoWord(drive) + " rw,relatime - ext4 /dev/sdc1 rw\n");
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    world.makeController([](QVMainControllerOptions &options) {
        options.restoreTab = &QVMainControllerRestoreHost::makeTab;
        options.localTab = &LocalBackupTab::makeTab;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QVMainController &controller = *world.controller;
    QList<QVariantMap> frames;
    QObject::connect(controller.TCPwithDaemon(), &QVEngineLink::messageReceived, [&frames](const QVariantList &m) {
        if (m.value(0).toString() == QLatin1String("LocalReIndexDatabase"))
            frames << m.value(1).toMap();
    });
    world.signIn(kUser, kPassword);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // What a local backup left on the drive, and a listing that no longer matches it.
    const QString app = ZPLocalizedString(QStringLiteral("ApplicationName"));
    const QString computer = drive + QStringLiteral("/%1Local/%2/Mac").arg(app, kUser);
    TestFiles::write(computer + "/home/user/a.txt", "first");
    TestFiles::write(computer + "/home/user/Inner/b.txt", "second file");
    const QString listingFolder =
        QDir::cleanPath(StringFormat::format(ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, kUser}));
    const QString listing = listingFolder + "/" + kUser + ".zpenc";
    TestFiles::write(listing, "stale listing");

    auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore);
    ASSERT_NE(restore, nullptr);
    controller.mTabViewController()->displayRemoteView();
    // The local tab lists the mounted drives the restore tab offers as sources.
    auto *local = dynamic_cast<LocalBackupViewController *>(controller.views().local);
    ASSERT_NE(local, nullptr);
    local->addVolumesToPopupButton();
    restore->changeRestoreSet(1);
    ASSERT_EQ(restore->getLocalRestoreSourceVolume(), QStringLiteral("ReIndexDrive"))
        << "sources: " << local->mVolumes()->count();
    restore->reIndexLocalDisk();
    ASSERT_TRUE(nettest::waitFor([&] { return !frames.isEmpty() && frames.last().value("State") != "Started"; },
                                 120000))
        << "frames: " << frames.size() << " alerts: " << world.answer.shown.join(" | ").toStdString();
    ASSERT_EQ(frames.size(), 2) << frames.last().value("Error").toString().toStdString();
    EXPECT_EQ(frames.first().value("State").toString(), "Started");
    EXPECT_EQ(frames.last().value("State").toString(), "Finished")
        << frames.last().value("Error").toString().toStdString();
    EXPECT_EQ(frames.last().value("DBPath").toString(), listing);
    ASSERT_TRUE(nettest::waitFor([&] { return !controller.isReIndexInProgress(); }, 10000));

    LocalListingReader reader(listing);
    ASSERT_TRUE(reader.canOpen());
    const std::optional<QStringList> inside = reader.allInside("/Mac/home/user/");
    ASSERT_TRUE(inside.has_value());
    EXPECT_TRUE(inside->contains("/Mac/home/user/a.txt")) << inside->join(' ').toStdString();
    EXPECT_TRUE(inside->contains("/Mac/home/user/Inner/b.txt")) << inside->join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(listingFolder + "/" + kUser + "_reindex.zpenc"));
}
