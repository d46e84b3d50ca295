#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/support/FileDrop.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "common/account/QVSupportFileManager.h"
#include "app/foundation/AppLocalListingSource.h"
#include "app/localbackup/LocalBackupTab.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "common/network/QVEngineLink.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/scheduler/SchedulerController.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/signin/QVLoginPanel.h"
#include "app/views/QVAlertPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("local@example.com");
const QString kPassword = QStringLiteral("local pass");

} // namespace

// A temporary folder mounted as a drive stands in for a disk. The application offscreen signs in
// to the stand-in service with the real engine running; the test picks the drive in the local
// tab and drops a folder onto its set table.
class LocalBackupTabEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the engine runs only as root";
        prepare();
    }
    void prepare();
    void expectCopiesOnDrive();

    AppEngineWorld world;
    QString drive, sample;
    LocalBackupViewController *view = nullptr;
    QMap<QString, QByteArray> files;
    QList<int> types, startTypes;
};

void LocalBackupTabEndToEnd::prepare()
{
    // The application reads the drive's listing itself, as its start sets it up.
    AppLocalListingSource::install();
    world.start(kUser, kPassword, [this] {
        // The drive: a folder below the volumes root with its line in the mount table.
        drive = SystemLocations::volumesRoot() + "/E2EDrive";
        QDir().mkpath(drive);
        TestFiles::write(MountTable::mountInfoPath(),
                         "40 1 8:17 / " + TestFiles::mountInfoWord(drive) + " rw,relatime - ext4 /dev/sdb1 rw\n");
    });
    ASSERT_FALSE(HasFatalFailure());
    TestBundle &bundle = *world.bundle;
    world.makeController([](QVMainControllerOptions &options) {
        options.localTab = &LocalBackupTab::makeTab;
        // The scheduler tab's clock runs a minute behind the engine's: the minute picked there is
        // still to come for the tab and already due for the engine, which starts it at once.
        options.schedulerTab = [](QVMainController &controller) {
            return SchedulerTab::makeTabWithClock(controller,
                                                  [] { return QDateTime::currentDateTime().addSecs(-60); });
        };
    });
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<QVMainController> &controller = world.controller;
    view = dynamic_cast<LocalBackupViewController *>(controller->views().local);
    ASSERT_NE(view, nullptr);
    QObject::connect(controller->TCPwithDaemon(), &QVEngineLink::progressReceived, [this](const QVariantMap &p) {
        types << p.value("progressType").toInt();
        startTypes << p.value("operationStartType").toInt();
    });
    world.signIn(kUser, kPassword);
    ASSERT_FALSE(HasFatalFailure());

    files = {{"/a.txt", "first file\n"}, {"/Inner/b.bin", QByteArray(70000, '\x5a') + "end"}};
    for (int i = 0; i < 20; ++i)
        files.insert(QStringLiteral("/Inner/n%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(100 + i, char('a' + i)));
    sample = bundle.home() + "/Documents/LocalSample";
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        TestFiles::write(sample + it.key(), it.value());

    controller->mTabViewController()->selectItem(QVTabViewController::kLocalBackup);
    view->addVolumesToPopupButton();
    const int index = view->mVolumes()->findText("E2EDrive");
    ASSERT_GE(index, 0) << view->mVolumes()->count();
    view->mVolumes()->setCurrentIndex(index);
    emit view->mVolumes()->activated(index);
    ASSERT_EQ(QFile(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                        ApplicationFile::DestinationDrivePath))
                  .exists(),
              true);
    FileDrop::onto(view->mLocalBackupSetTableView()->viewport(), {sample});
    ASSERT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::LocalBackupsetPath)),
              QStringList{sample});
}

// Backup Now on the local tab: the engine copies the folder to the drive, progress and summary show.
TEST_F(LocalBackupTabEndToEnd, ADroppedFolderIsCopiedToTheChosenDrive)
{
    view->mBackupNowButton()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return view->mBackupCancelPanel()->isVisible(); }, 180000))
        << "no summary; progress types seen: " << QVariant(QVariantList(types.begin(), types.end())).toString().toStdString()
        << " alerts: " << world.answer.shown.join(" | ").toStdString();
    EXPECT_TRUE(types.contains(0) && types.contains(6));
    const QString summary = view->mBackupSummaryTextView()->toPlainText();
    EXPECT_TRUE(summary.contains(QStringLiteral("Files considered for backup: %1 \n").arg(files.size()))) << summary.toStdString();
    EXPECT_FALSE(view->mBackupRunning());

    expectCopiesOnDrive();
    // A click on the drive's used space counts it again: what the run put there, not nothing.
    QLabel *used = view->mSpaceUsedLabel();
    QWidget *cover = used->childAt(used->rect().center());
    QTest::mousePress(cover ? cover : used, Qt::LeftButton, {}, (cover ? cover : used)->rect().center());
    EXPECT_TRUE(nettest::waitFor(
        [&] {
            return used->text().startsWith(QStringLiteral("Space used: ")) &&
                   !used->text().startsWith(QStringLiteral("Space used: 0"));
        },
        10000))
        << used->text().toStdString();
}

TEST_F(LocalBackupTabEndToEnd, AScheduleMadeInTheSchedulerTabIsStartedByTheEngine)
{
    world.controller->mTabViewController()->selectItem(QVTabViewController::kScheduler);
    auto *scheduler = dynamic_cast<SchedulerController *>(world.controller->views().scheduler);
    ASSERT_NE(scheduler, nullptr);
    scheduler->selectJob(ScheduleJobEditor::Job::Local);
    const QDateTime start = QDateTime::currentDateTime();
    scheduler->timePicker()->setTime(QTime(start.time().hour(), start.time().minute()));
    for (int day = 0; day < 7; ++day)
        scheduler->dayBox(day)->setChecked(true);
    ASSERT_TRUE(scheduler->saveSchedule());
    ASSERT_TRUE(nettest::waitFor([&] { return startTypes.contains(1) && view->mBackupRunning(); }, 240000))
        << "the engine's scheduler did not start the schedule";
    EXPECT_FALSE(view->interactiveOperation()) << "a scheduled start";
    ASSERT_TRUE(nettest::waitFor([&] { return types.contains(6) && !view->mBackupRunning(); }, 180000));
    expectCopiesOnDrive();
}

void LocalBackupTabEndToEnd::expectCopiesOnDrive()
{
    QMap<QString, QString> arrived;
    for (QDirIterator it(drive, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const qsizetype at = path.indexOf(QStringLiteral("/Documents/LocalSample/"));
        if (at >= 0)
            arrived.insert(path.mid(at + QStringLiteral("/Documents/LocalSample").size()), path);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        ASSERT_TRUE(arrived.contains(it.key())) << it.key().toStdString() << " not on the drive";
        EXPECT_EQ(TestFiles::read(arrived.value(it.key())), it.value()) << it.key().toStdString();
    }
}
