#pragma once

#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "app/shell/QVMainController.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TreeModelTestAccess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace e2etest {

// Writes `files` (names relative to `folder`) and a sibling folder the tick must leave alone;
// the system-name filter is emptied so that the test's temporary home shows in the tree.
inline void writeSample(TestBundle &bundle, const QString &folder, const QMap<QString, QByteArray> &files)
{
    QDir().mkpath(bundle.home() + "/Documents/Other");
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(folder + it.key()).path());
        QFile file(folder + it.key());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
    QFile(bundle.pathForKey("ExcludeSystemFilePath")).open(QIODevice::WriteOnly);
}

// Ticks `folder` in the Online Backup tab's set window as a user does: opens the window, expands
// the tree down to the folder, clicks its check box and saves.
inline void tickInSetWindow(QVMainController &controller, BackupViewController &view, const QString &folder)
{
    controller.mTabViewController()->displayBackupView();
    view.changeBackupset();
    ASSERT_TRUE(view.backupsetWindow()->isVisible());
    QTreeView *outline = view.backupsetOutline();
    FileSystemController *tree = view.mFileSysController();
    tree->refreshLocalView();
    tree->fetchMore({});
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    const QString target = SelectionPaths::bootVolumePath() + folder;
    QStringList chain;
    for (QString path = target; SelectionPaths::isBelow(path, SelectionPaths::volumesRoot());
         path = SelectionPaths::parentPath(path))
        chain.prepend(path);
    QModelIndex index;
    for (const QString &path : chain) {
        TreeViewNode *node = tree->mController().nodeForPath(path);
        ASSERT_NE(node, nullptr) << path.toStdString();
        index = tree->indexForNode(node);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        if (path != target) {
            outline->expand(index);
            ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
        }
    }
    outline->scrollTo(index);
    QApplication::processEvents();
    const QRect cell = outline->visualRect(index);
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, QPoint(cell.x() + 10, cell.center().y()));
    ASSERT_EQ(tree->mController().nodeForPath(target)->checkState(), TreeViewNode::kOn);
    view.saveChanges();
    ASSERT_FALSE(view.backupsetWindow()->isVisible());
}

} // namespace e2etest
