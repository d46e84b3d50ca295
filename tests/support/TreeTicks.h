#pragma once

#include "app/onlinebackup/FileSystemController.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "tests/support/TreeModelTestAccess.h"

#include <QStringList>

#include <gtest/gtest.h>

// Ticks a folder of a loaded set tree as a click would, opening the folders above it first as the
// user does (nothing saved).
inline void tickInTree(FileSystemController *tree, const QString &path)
{
    QStringList chain;
    for (QString p = path; p != SelectionPaths::volumesRoot() && !p.isEmpty(); p = SelectionPaths::parentPath(p))
        chain.prepend(p);
    TreeViewNode *node = tree->mController().mRootItem();
    for (const QString &p : std::as_const(chain)) {
        const QModelIndex index = tree->indexForNode(node);
        if (tree->canFetchMore(index))
            tree->fetchMore(index);
        ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
        node = tree->mController().nodeForPath(p);
        ASSERT_NE(node, nullptr) << qPrintable(p);
    }
    tree->toggleCheckBoxState(node);
}
