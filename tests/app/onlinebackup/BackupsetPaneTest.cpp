#include "tests/app/onlinebackup/RecordingBackupHost.h"

#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/BackupsetViewController.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Drags a file's path onto a list and drops it there, as a user would from the file manager;
// true when the list took both the drag and the drop.
bool dropPath(QWidget *viewport, const QString &path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
}

using namespace onlinebackuptest;

class BackupsetPaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        prepareVolumes();
        const passwd *entry = ::getpwuid(::geteuid());
        qputenv("ZP_CONSOLE_USER", entry ? entry->pw_name : "nobody");
        data = bundle.root() + QStringLiteral("/data");
        QDir().mkpath(data + "/folder");
        TestFiles::write(data + "/file.txt", "x");
        container = std::make_unique<DedupBackupContainerViewController>(host);
        backup = new BackupViewController(host, nullptr, container.get());
        container->setBackupViewController(backup);
        pane = new BackupsetViewController(host, BackupsetViewController::Kind::Online);
        pane->setBackupViewController(backup);
        backup->setBackupsetView(pane, pane);
        network = new BackupsetViewController(host, BackupsetViewController::Kind::NetworkDrive);
        network->setBackupViewController(backup);
        backup->setNetworkDriveBackupSetView(network);
        container->setNetworkDriveView(network);
        host.sent.clear();
    }
    void TearDown() override
    {
        qunsetenv("ZP_CONSOLE_USER");
        ZPUtilityBase::setUserTypeWithDedupState(false);
        QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
    }

    static QString file(int number) { return QVSupportFileManager::idFileManager()->pathForApplicationFile(number); }
    static void write(int number, const QVariant &value) { ASSERT_TRUE(PropertyList::write(file(number), value)); }
    static QStringList column(QTableWidget *table, int column)
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, column)->text();
        return texts;
    }
    static void age(int number, int seconds)
    {
        QFile f(file(number));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingBackupHost host;
    QString data;
    std::unique_ptr<DedupBackupContainerViewController> container;
    BackupViewController *backup = nullptr;
    BackupsetViewController *pane = nullptr;
    BackupsetViewController *network = nullptr;
};

TEST_F(BackupsetPaneTest, ThePaneNeverShowsASetThatIsNotTheAccounts)
{
    const QString home = bundle.root() + "/home/alice";
    QDir().mkpath(home + "/Desktop");
    pane->setHomeFolder(home);
    // Before the sign-in names the account: the folders a new set starts from, unsized, on the
    // boot volume's tree path; the mail folder only once it exists. The pane's timer and a refresh
    // of the engine's both show them, and no set file is read for them.
    QVSupportFileManager::idFileManager()->setQuarvelUserName(QStringLiteral(""));
    write(20, QVariantList{data + "/file.txt"});
    const QString node = SelectionPaths::homeNodePath(home);
    const QStringList withoutMail{node + "/Desktop", node + "/Music", node + "/Documents", node + "/Pictures"};
    const QStringList withMail{node + "/Desktop", node + "/Library/Mail", node + "/Music", node + "/Documents",
                               node + "/Pictures"};
    for (const bool mail : {false, true}) {
        if (mail) {
            ASSERT_TRUE(QDir().mkpath(home + "/Library/Mail"));
            pane->readBackupSetFromFile({});
        } else {
            QMetaObject::invokeMethod(pane->mTimer(), "timeout", Qt::DirectConnection);
        }
        QStringList shown;
        for (const BackupsetRow &row : pane->backupSet()) {
            shown << row.fullPath;
            EXPECT_EQ(row.sizeText, "--");
            EXPECT_TRUE(row.canBackup);
            EXPECT_FALSE(row.isFolder);
        }
        EXPECT_EQ(shown, mail ? withMail : withoutMail);
        EXPECT_EQ(column(pane->mBackupsetTableView(), 0).size(), shown.size());
        EXPECT_TRUE(pane->mDefaultLabel()->isHidden());
    }

    // Signed in, with a set whose sizes are older than the timer's window (an engine that was
    // restarted writes none): the timer's first pass shows the account's set, not the old rows.
    QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
    write(20, QVariantList{data + "/file.txt"});
    write(80, QVariantMap{{data + "/file.txt", "1"}});
    age(80, 60);
    pane->UpdateBackupSetSize(true);
    ASSERT_EQ(pane->backupSet().size(), 1);
    EXPECT_EQ(pane->backupSet().first().fullPath, data + "/file.txt");
}

TEST_F(BackupsetPaneTest, RowsComeFromThePrunedSizeFileWithMissingMarksAndTotals)
{
    // An empty set empties the size file and shows the empty label.
    write(20, QVariantList());
    write(80, QVariantMap{{data + "/file.txt", "1"}});
    pane->readBackupSetFromFile({});
    EXPECT_TRUE(PropertyList::readDictionary(file(80)).isEmpty());
    EXPECT_FALSE(pane->mDefaultLabel()->isHidden());
    EXPECT_TRUE(backup->totalBackupSize()->isHidden());

    const QString goneFile = data + "/gone.txt", goneFolder = data + "/gone", unknown = data + "/unknown";
    write(20, QVariantList{data + "/file.txt", data + "/folder", goneFile, goneFolder, unknown});
    write(80, QVariantMap{{data + "/file.txt", "1000"},
                          {data + "/folder", "500"},
                          {goneFile, "0"},
                          {goneFolder, "--"},
                          {unknown, "0"},
                          {data + "/left", "7"}});
    write(82, QVariantMap{{goneFile, QVariantMap{{"IsFile", "1"}}}, {goneFolder, QVariantMap{{"IsFile", "0"}}}});
    pane->readBackupSetFromFile({});
    EXPECT_FALSE(PropertyList::readDictionary(file(80)).contains(data + "/left")) << "pruned";
    EXPECT_TRUE(pane->mDefaultLabel()->isHidden());
    const QList<BackupsetRow> &rows = pane->backupSet();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.first().fullPath, data + "/folder") << "folders first";
    QMap<QString, QString> sizes;
    for (const BackupsetRow &row : rows)
        sizes.insert(row.fullPath, row.sizeText);
    EXPECT_EQ(sizes.value(goneFile), "File is missing");
    EXPECT_EQ(sizes.value(goneFolder), "Folder is missing");
    EXPECT_EQ(sizes.value(unknown), "File/Folder is missing");
    EXPECT_EQ(backup->totalBackupSize()->text(), "Total Size: 1.50 KB");
    EXPECT_FALSE(backup->totalBackupSize()->isHidden());

    // Nothing sized hides the total.
    write(80, QVariantMap{{data + "/folder", "--"}});
    pane->readBackupSetFromFile({});
    EXPECT_TRUE(backup->totalBackupSize()->isHidden());
}

TEST_F(BackupsetPaneTest, TheTimerSkipsWhileNothingCanHaveChanged)
{
    write(20, QVariantList{data + "/file.txt"});
    write(80, QVariantMap{{data + "/file.txt", "1"}});
    pane->UpdateBackupSetSize(false);
    ASSERT_EQ(pane->backupSet().size(), 1);
    const QString shown = pane->backupSet().first().sizeText;
    // The rows are the account's and the size file is old: the timer leaves them.
    write(80, QVariantMap{{data + "/file.txt", "2048"}});
    age(80, 60);
    pane->UpdateBackupSetSize(true);
    EXPECT_EQ(pane->backupSet().first().sizeText, shown) << "skipped";
    pane->UpdateBackupSetSize(false);
    EXPECT_NE(pane->backupSet().first().sizeText, shown);
    // A set path that is gone forces the timer's rebuild.
    write(20, QVariantList{data + "/file.txt", data + "/gone"});
    write(80, QVariantMap{{data + "/file.txt", "1"}, {data + "/gone", "1"}});
    age(80, 60);
    pane->UpdateBackupSetSize(true);
    EXPECT_EQ(pane->backupSet().size(), 2);
}

TEST_F(BackupsetPaneTest, UnreadableItemsShowNoSizeAndTurnOnTheAccessControls)
{
    write(20, QVariantList{data + "/file.txt", data + "/folder"});
    write(80, QVariantMap{{data + "/file.txt", "1"}, {data + "/folder", "--"}});
    write(127, QVariantMap{{data + "/file.txt", QVariantMap{{"fileStatus", false}}}});
    // The controls belong to the scan's status row of the backup tab: elsewhere nothing shows.
    host.tab.setControllers({{QVTabViewController::kBackup, new QWidget}, {QVTabViewController::kSettings, new QWidget}},
                            nullptr);
    ASSERT_TRUE(host.tab.selectItem(QVTabViewController::kSettings));
    pane->readBackupSetFromFile({});
    EXPECT_FALSE(backup->isShowingFDAControls());
    host.tab.selectItem(QVTabViewController::kBackup);
    pane->readBackupSetFromFile({});
    EXPECT_TRUE(backup->isShowingFDAControls());
    const int row = 1; // the file, after the folder
    EXPECT_FALSE(pane->backupSet().at(row).canBackup);
    EXPECT_EQ(pane->table()->item(row, 1)->text(), QString());
    EXPECT_EQ(pane->table()->item(row, 0)->foreground().color(), QColor(239, 86, 88));
    // While the network-drive pane still asks, the online pane's all-clear leaves them shown; a
    // saved set clears both.
    network->setShowFDAControls(true);
    QFile::remove(file(127));
    pane->readBackupSetFromFile({});
    EXPECT_TRUE(backup->isShowingFDAControls());
    backup->resetFDAControls();
    EXPECT_FALSE(backup->isShowingFDAControls());
    EXPECT_FALSE(network->showFDAControls());
}

TEST_F(BackupsetPaneTest, DedupRowsFollowTheOrderFileAndMarkTheScan)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const QString gone = data + "/gone.txt";
    QDir().mkpath(data + "/third");
    write(20, QVariantList{data + "/folder", data + "/file.txt", data + "/third", gone});
    write(82, QVariantMap{{data + "/folder", QVariantMap{{"fileSize", "2000"}, {"fileCount", 1}}},
                          {data + "/file.txt", QVariantMap{{"IsFile", "1"}}},
                          {data + "/third", QVariantMap{}},
                          {gone, QVariantMap{{"fileSize", "1"}, {"fileCount", 3}, {"IsFile", "1"}}}});
    write(83, QVariantMap{{"0", data + "/folder"}, {"1", data + "/file.txt"}, {"2", data + "/third"}, {"3", gone}});
    pane->checkForFileCountAndSize();
    EXPECT_EQ(column(pane->table(), 2), (QStringList{"1 File", "Scanning...", "", "File is missing"}));
    EXPECT_EQ(column(pane->table(), 1), (QStringList{"2.00 KB", "", "", ""}));
    EXPECT_TRUE(backup->isBackupsetEnumerationInProgress());

    write(82, QVariantMap{{data + "/folder", QVariantMap{{"fileSize", "2000"}, {"fileCount", 2}}}});
    write(83, QVariantMap{{"0", data + "/folder"}});
    pane->checkForFileCountAndSize();
    EXPECT_EQ(column(pane->table(), 2), QStringList{"2 Files"});
    EXPECT_FALSE(backup->isBackupsetEnumerationInProgress());

    // The totals line, from any thread.
    pane->updateFileCount({{"fileCount", 1}, {"fileSize", "0 bytes"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(backup->totalBackupSize()->text(), "Total: 1 File / 0.00 bytes");
    pane->updateFileCount({{"fileCount", 4}, {"fileSize", "3 KB"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(backup->totalBackupSize()->text(), "Total: 4 Files / 3 KB");
}

TEST_F(BackupsetPaneTest, RemovalAsksAndTellsTheEngine)
{
    const QStringList set = {data + "/file.txt", data + "/folder"};
    write(20, QVariantList{set.first(), set.last()});
    write(80, QVariantMap{{set.first(), "1"}, {set.last(), "--"}});
    backup->mFileSysController()->loadDataFromDisk();
    pane->readBackupSetFromFile({});

    // The Delete key tells the engine at once, even if the user then cancels.
    pane->deleteIndexes({1});
    EXPECT_EQ(host.sentTypes(), QStringList{"BackupSetChanged"});
    EXPECT_TRUE(pane->mFileListingPanel()->isVisible());
    EXPECT_EQ(pane->theTextView()->toPlainText(), set.first());
    pane->doNotDeleteSelectedItems();
    EXPECT_FALSE(pane->mFileListingPanel()->isVisible());
    EXPECT_EQ(BackupSetFiles::readArray(file(20)).size(), 2);

    pane->deleteIndexes({1});
    pane->deleteChosenItems();
    EXPECT_EQ(host.sentTypes(), (QStringList{"BackupSetChanged", "BackupSetChanged", "BackupSetChanged"}));
    EXPECT_EQ(host.sent.last().value("data").toMap().value("ChangeType"), "Online");
    EXPECT_EQ(BackupSetFiles::readArray(file(20)), QStringList{set.last()});
    EXPECT_TRUE(pane->pendingPaths().isEmpty());
    EXPECT_TRUE(host.channels.contains("OnlineBackupSet"));

    // While an online backup runs the set stays.
    backup->setMBackupRunning(true);
    host.sent.clear();
    pane->deleteIndexes({0});
    EXPECT_TRUE(host.sent.isEmpty());
    EXPECT_TRUE(host.alerts.last().startsWith("Online backup is in progress."));
}

TEST_F(BackupsetPaneTest, DedupRemovalDuringABackupNeedsAYes)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const passwd *entry = ::getpwuid(::geteuid());
    write(20, QVariantList{data + "/file.txt"});
    write(82, QVariantMap{{data + "/file.txt", QVariantMap{{"fileSize", "1"}, {"fileCount", 1}}}});
    write(83, QVariantMap{{"0", data + "/file.txt"}});
    ASSERT_TRUE(PropertyList::write(
        bundle.pathForKey(QStringLiteral("CurrentJobs")),
        QVariantMap{{kAccount, QVariantList{QVariantMap{{"operationType", 0},
                                                        {"operationDetailedType", 0},
                                                        {"operationStartType", 0},
                                                        {"profileName", QString::fromLocal8Bit(entry->pw_name)}}}}}));
    backup->mFileSysController()->loadDataFromDisk();
    pane->readBackupSetFromFile({});
    ASSERT_EQ(pane->backupSet().size(), 1);
    pane->deleteIndexes({0});
    EXPECT_TRUE(host.sent.isEmpty()) << "dedup accounts are not told before the answer";
    host.answers = {0};
    pane->deleteChosenItems();
    EXPECT_EQ(BackupSetFiles::readArray(file(20)), QStringList{data + "/file.txt"});
    EXPECT_TRUE(host.alerts.last().startsWith("Backupset content is changed during ongoing backup operation."));

    // The delete request of the dedup walk.
    host.sent.clear();
    pane->performDeleteFromEnumeratedBackupsetWithFiles({data + "/file.txt"});
    ASSERT_EQ(host.sentTypes(), QStringList{"DeleteOperation"});
    const QVariantMap request = host.sent.first().value("data").toMap();
    EXPECT_EQ(request.value("BackupsetType"), "Online");
    EXPECT_EQ(request.value("Delete").toStringList(), QStringList{data + "/file.txt"});
}

TEST_F(BackupsetPaneTest, RemovingAllClearsTheTimeMachineList)
{
    write(20, QVariantList{data + "/file.txt"});
    write(80, QVariantMap{{data + "/file.txt", "1"}});
    backup->mFileSysController()->loadDataFromDisk();
    const QString listPath = backup->mFileSysController()->timeMachineList().path();
    QDir().mkpath(QFileInfo(listPath).absolutePath());
    ASSERT_TRUE(PropertyList::write(listPath, QVariantList{"/Volumes/TM/Backups.backupdb"}));
    pane->readBackupSetFromFile({});
    host.answers = {1};
    pane->deleteAllItems();
    EXPECT_TRUE(BackupSetFiles::readArray(file(20)).isEmpty());
    EXPECT_TRUE(backup->mFileSysController()->timeMachineList().paths().isEmpty());
    EXPECT_TRUE(pane->mTimer()->isActive()) << "the refresh runs again";
}

// The list as a user drives it: Delete asks to remove the selected rows, a click below the rows
// clears the selection, and files dropped on it join the saved set and the engine is told; a set
// the administrator locked takes no drop.
TEST_F(BackupsetPaneTest, TheListTakesTheDeleteKeyClicksAndDroppedFiles)
{
    write(20, QVariantList{data + "/file.txt"});
    write(80, QVariantMap{{data + "/file.txt", "1"}});
    backup->mFileSysController()->loadDataFromDisk();
    pane->readBackupSetFromFile({});
    QTableWidget *list = pane->mBackupsetTableView();
    QWidget *window = list->window();
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(list->rowCount(), 1);

    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(pane->mFileListingPanel()->isVisible());
    EXPECT_EQ(pane->theTextView()->toPlainText(), data + "/file.txt");
    pane->doNotDeleteSelectedItems();
    EXPECT_EQ(BackupSetFiles::readArray(file(20)), QStringList{data + "/file.txt"});

    list->selectRow(0);
    ASSERT_FALSE(list->selectionModel()->selectedRows().isEmpty());
    const QPoint below(5, list->viewport()->height() - 3);
    ASSERT_FALSE(list->indexAt(below).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());

    const auto drop = [&](const QString &path) { return dropPath(list->viewport(), path); };
    host.sent.clear();
    EXPECT_TRUE(drop(data + "/folder"));
    EXPECT_EQ(BackupSetFiles::readArray(file(20)), (QStringList{data + "/file.txt", data + "/folder"}));
    EXPECT_EQ(host.sentTypes(), QStringList{"BackupSetChanged"});
    EXPECT_TRUE(host.channels.contains("OnlineBackupSet"));

    write(119, QVariantMap{{QStringLiteral("Default BackupSet"), true}});
    backup->checkFoOnlineBackupsetLock();
    ASSERT_TRUE(backup->isChangeButtonLocked());
    host.sent.clear();
    TestFiles::write(data + "/other.txt", "y");
    EXPECT_FALSE(drop(data + "/other.txt"));
    EXPECT_EQ(BackupSetFiles::readArray(file(20)).size(), 2);
    EXPECT_TRUE(host.sent.isEmpty());
    window->hide();
}

// A click on a column title sorts the rows by that column (folders first), a second click turns
// the order round, a selected row stays selected, and later refreshes keep the order.
TEST_F(BackupsetPaneTest, ColumnTitlesSortTheRows)
{
    const QString big = data + "/b.txt", small = data + "/a.txt", mid = data + "/C.txt";
    for (const QString &path : {big, small, mid})
        TestFiles::write(path, "x");
    write(20, QVariantList{big, small, mid, data + "/folder"});
    write(80, QVariantMap{{big, "9000"}, {small, "10"}, {mid, "500"}, {data + "/folder", "5"}});
    pane->readBackupSetFromFile({});
    QTableWidget *list = pane->mBackupsetTableView();
    QWidget *window = list->window();
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QHeaderView *header = list->horizontalHeader();
    const auto clickTitle = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    };
    const auto ascending = [&] { return header->sortIndicatorOrder() == Qt::AscendingOrder; };

    clickTitle(BackupsetViewController::Size);
    const QStringList bySize{data + "/folder", small, mid, big};
    QStringList reversed{data + "/folder", big, mid, small};
    EXPECT_EQ(column(list, 0), ascending() ? bySize : reversed);
    clickTitle(BackupsetViewController::Size);
    EXPECT_EQ(column(list, 0), ascending() ? bySize : reversed) << "the second click turns the order round";

    clickTitle(BackupsetViewController::FileName);
    const QStringList byName{data + "/folder", small, big, mid};
    reversed = QStringList{data + "/folder", mid, big, small};
    EXPECT_EQ(column(list, 0), ascending() ? byName : reversed) << "by name, in any case";

    list->selectRow(int(column(list, 0).indexOf(big)));
    clickTitle(BackupsetViewController::FileName);
    EXPECT_EQ(column(list, 0), ascending() ? byName : reversed);
    const QModelIndexList chosen = list->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(list->item(chosen.first().row(), 0)->text(), big) << "the selected row moves with its path";

    pane->readBackupSetFromFile({});
    EXPECT_EQ(column(list, 0), ascending() ? byName : reversed) << "a refresh keeps the order";
    window->hide();
}

// Paths dropped on the network-drive list join the backup set; the selection tree puts those on
// network drives into the network-drive set.
TEST_F(BackupsetPaneTest, TheNetworkDriveListTakesDroppedFolders)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const QString share = SystemLocations::volumesRoot() + "/share/Docs";
    QDir().mkpath(share);
    write(20, QVariantList{data + "/file.txt"});
    write(21, QVariantList());
    backup->mFileSysController()->loadDataFromDisk();
    QTableWidget *list = network->mMappedDriveBackupsetTableView();
    const auto drop = [&](const QString &path) { return dropPath(list->viewport(), path); };

    // Refused while the network-drive backup runs.
    backup->setIsNetworkDriveBackupRunning(true);
    EXPECT_FALSE(drop(share));
    EXPECT_TRUE(host.alerts.last().startsWith("Network and External drive backup is in progress."));
    EXPECT_TRUE(BackupSetFiles::readArray(file(21)).isEmpty());
    backup->setIsNetworkDriveBackupRunning(false);

    EXPECT_TRUE(drop(share));
    EXPECT_EQ(BackupSetFiles::readArray(file(21)), QStringList{share});
    EXPECT_EQ(BackupSetFiles::readArray(file(20)), QStringList{data + "/file.txt"});
    EXPECT_EQ(PropertyList::readDictionary(file(121)).value("IsMappedDriveSelectedForBackup"), "YES");
}

// A running network-drive backup takes its pane's Backup Now away until the engine reports it
// finished; an online backup leaves it.
TEST_F(BackupsetPaneTest, TheNetworkDriveBackupNowWaitsForItsOwnRunToEnd)
{
    auto *backupNow = network->findChild<QPushButton *>(QStringLiteral("startMappedDriveBackupNow"));
    ASSERT_NE(backupNow, nullptr);
    const auto progress = [&](int type) {
        QVariantMap data{{"progressType", type}, {"operationDetailedType", 1}, {"operationStartType", 0}};
        if (type == 6)
            data.insert("operationData", QVariantMap{{"completionStatus", 0}});
        backup->didReceiveOperationProgress(data);
    };
    backup->setMOtherClient(true);
    progress(0);
    EXPECT_TRUE(backupNow->isEnabled()) << "an online backup";
    progress(6);

    backup->setIsNetworkDriveBackup(true);
    backup->setIsNetworkDriveBackupRunning(true);
    backup->setMOtherClient(true);
    progress(0);
    EXPECT_FALSE(backupNow->isEnabled());
    progress(6);
    EXPECT_TRUE(backupNow->isEnabled());
}

TEST_F(BackupsetPaneTest, NetworkDrivePaneListsItsOwnSet)
{
    // The lists' menus: removal on both, the exclusions on the online list only.
    const auto shownItems = [](BackupsetViewController *list) {
        QStringList shown;
        for (QAction *action : list->tableViewMenu()->actions())
            if (action->isVisible())
                shown << action->text();
        return shown;
    };
    EXPECT_EQ(shownItems(pane), (QStringList{"Remove selected item(s) from backup set",
                                             "Remove all item(s) from backup set", "View Exclusions"}));
    EXPECT_EQ(shownItems(network),
              (QStringList{"Remove selected item(s) from backup set", "Remove all item(s) from backup set"}));

    ZPUtilityBase::setUserTypeWithDedupState(true);
    write(21, QVariantList());
    network->updateNetworkDriveSize();
    EXPECT_EQ(backup->totalBackupSizeMappedDrive()->text(), "Total Size: 0 bytes");

    write(21, QVariantList{data + "/folder", data + "/gone"});
    write(81, QVariantMap{{data + "/folder", "3000"}, {data + "/gone", "--"}, {data + "/old", "1"}});
    network->updateNetworkDriveSize();
    EXPECT_EQ(column(network->table(), 1), (QStringList{"3.00 KB", "File/Folder is missing"}));
    EXPECT_FALSE(PropertyList::readDictionary(file(81)).contains(data + "/old"));
    EXPECT_EQ(backup->totalBackupSizeMappedDrive()->text(), "Total Size: 3.00 KB");

    // A running network-drive backup refuses removals with its own text.
    backup->setIsNetworkDriveBackupRunning(true);
    network->deleteIndexes({0});
    EXPECT_TRUE(host.alerts.last().startsWith("Network and External drive backup is in progress."));
    EXPECT_FALSE(network->mFileListingPanel()->isVisible());
    backup->setIsNetworkDriveBackupRunning(false);

    // Removing every row saves the selection and lays the container out again.
    backup->mFileSysController()->loadDataFromDisk();
    network->deleteIndexes({0, 1});
    network->deleteChosenItems();
    EXPECT_TRUE(network->networkDriveArrayData().isEmpty());
    EXPECT_TRUE(host.sent.isEmpty()) << "no set-change message for network drives";
}

} // namespace
