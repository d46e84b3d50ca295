// Operations on account items from the restore tree: rename, share link and search.
#include "app/restore/RemoteViewController.h"

#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/FileSystemNode.h"
#include "app/restore/RestoreHost.h"
#include "app/restore/RestoreListingNodes.h"
#include "app/restore/RestoreRenameFlow.h"
#include "common/utility/ZPUtilityBase.h"

#include <QLabel>
#include <QTreeView>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QString parentOf(const QString &treePath)
{
    const qsizetype slash = treePath.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? treePath.left(slash) : QString();
}

} // namespace

bool RemoteViewController::reIndexRefused()
{
    if (!mHost.isReIndexInProgress() || mRestoreType != 1)
        return false;
    alert(localized("Unable to proceed as database re-indexing is underway."));
    return true;
}

void RemoteViewController::RenameFile(TreeViewNode *node)
{
    if (reIndexRefused())
        return;
    hideRefreshGuide();
    if (!node || !mModel->treeViewController().nodeForPath(node->fullPath()))
        return;
    mStatusLine->clear();
    const QModelIndex index = mModel->indexForNode(node, mModel->columnFor(QStringLiteral("Name")));
    mOutline->setCurrentIndex(index);
    mOutline->edit(index);
}

void RemoteViewController::commitRename(TreeViewNode *node, const QString &name)
{
    if (!node || !mHost.isVornUser() || mIsLocalDiskRestore)
        return;
    if (!mRenameFlow->start(node->fullPath(), name, mRestoreDeviceId) && !name.isEmpty() && name != node->relativePath)
        trace(QStringLiteral("Rename of %1 not started").arg(node->fullPath()));
}

void RemoteViewController::renamedInTree(const QString &oldPath, const QString &newPath)
{
    TreeViewController &tree = mModel->treeViewController();
    const QString parent = parentOf(oldPath);
    TreeViewNode *folder = parent.isEmpty() ? nullptr : tree.nodeForPath(parent);
    // The folder is listed again; the marks below it live on in the set of checked paths,
    // which follow the item to its new name.
    if (folder)
        mModel->refreshFolder(folder);
    QSet<QString> &checked = tree.mBackupSet();
    bool moved = false;
    for (const QString &path : QSet<QString>(checked)) {
        if (!RestoreListingNodes::isAtOrBelow(path, oldPath))
            continue;
        checked.remove(path);
        checked.insert(newPath + path.mid(oldPath.size()));
        moved = true;
    }
    if (moved) {
        const User *user = User::sharedUser();
        RestoreSetFiles(restoreSetKind(), {user->UserName(), user->LoggedUserName(), mHost.isVornUser()},
                        getLocalRestoreSourceVolume())
            .moveItems(oldPath, newPath);
        saveDataToDisk();
    }
    if (!folder)
        mModel->refresh(tree.mBackupSet().values());
}

void RemoteViewController::shareFileFromMenu(TreeViewNode *node)
{
    if (!node || !mModel->treeViewController().nodeForPath(node->fullPath()))
        return;
    if (!User::sharedUser()->isDefaultKey()) {
        alert(localized("Your account has been configured with a private encryption key. \nFile/folder sharing is "
                        "allowed only for a default key account."));
        return;
    }
    startShare({node}, QStringLiteral("Proxy Failure:Failed to get token while sharing file"));
}

void RemoteViewController::shareFile()
{
    hideRefreshGuide();
    if (!User::sharedUser()->isDefaultKey()) {
        alert(localized("Your account has been configured with a private encryption key.\nFile/folder sharing is "
                        "allowed only for a default key account."));
        return;
    }
    const QList<TreeViewNode *> nodes = mModel->treeViewController().getAllSelectedNode();
    if (nodes.isEmpty()) {
        alert(localized("Select file(s)/folder(s) to share."));
        return;
    }
    startShare(nodes, QStringLiteral("Proxy Failure:Failed to get token while sharing files"));
}

void RemoteViewController::startShare(const QList<TreeViewNode *> &nodes, const QString &proxyFailure)
{
    // No token is asked for through a proxy that has not passed the service's check.
    if (!DomainResponseHandler::isValidResponse()) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(proxyFailure, false);
        return;
    }
    QList<FileSystemNode> items;
    for (const TreeViewNode *node : nodes) {
        FileSystemNode item;
        item.fullPath = node->fullPath().startsWith(QLatin1Char('/')) ? node->fullPath()
                                                                       : QLatin1Char('/') + node->fullPath();
        item.isAFile = node->isAFile;
        items.append(item);
    }
    if (!mHost.startShareLink(items, mRestoreNickName, mRestoreDeviceId))
        trace(QStringLiteral("Failed to get token while sharing files: no share request"));
}

void RemoteViewController::searchFile(TreeViewNode *node)
{
    if (localVolumeGone() || reIndexRefused() || !node || node->isAFile ||
        !mModel->treeViewController().nodeForPath(node->fullPath()))
        return;
    RestoreHost::SearchFromTree search;
    const QString path = node->fullPath().startsWith(QLatin1Char('/')) ? node->fullPath()
                                                                        : QLatin1Char('/') + node->fullPath();
    search.root = path + QLatin1Char('/');
    search.localSource = mIsLocalDiskRestore;
    if (mIsLocalDiskRestore && ZPUtilityBase::isDedupServer()) {
        search.deviceId = mRestoreDeviceId;
        search.nickName = mRestoreNickName;
    }
    mStatusLine->clear();
    if (!mHost.displaySearchView(search))
        alert(localized("Searching is not available here."));
}
