#pragma once

#include "app/onlinebackup/FileSystemController.h"
#include "app/onlinebackup/TreeViewController.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/sync/SyncTreeViewController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// The trees' rows by path, and waits (running the event loop) until their listings or folder
// loads have ended; a wait is false when `ms` passed first.
class RestoreTreeModelTestAccess {
public:
    static QModelIndex indexForPath(RestoreTreeModel &model, const QString &path, int column = 0)
    {
        return model.indexForNode(model.treeViewController().nodeForPath(path), column);
    }
    static bool waitForListings(const RestoreTreeModel &model, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (model.runningListings() > 0) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }
};

class SyncTreeViewControllerTestAccess {
public:
    static QModelIndex indexForPath(SyncTreeViewController &model, const QString &path, int column = 0)
    {
        return model.indexForNode(model.treeViewController().nodeForPath(path), column);
    }
};

class FileSystemControllerTestAccess {
public:
    static bool waitForLoads(const FileSystemController &tree, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (tree.runningLoads() > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        QCoreApplication::processEvents();
        return tree.runningLoads() == 0;
    }
};
