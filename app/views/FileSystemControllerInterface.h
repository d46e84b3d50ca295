#pragma once

#include <QStringList>
#include <QVariantMap>

// What the shell asks of a backup view's file-system tree. Until that tree is built these do
// nothing.
class FileSystemControllerInterface {
public:
    virtual ~FileSystemControllerInterface() = default;
    virtual void refreshLocalView() {}
    virtual void loadDataFromDisk() {}
    virtual void remoteLoadDataFromDisk() {}
    virtual void reloadData() {}
    virtual void setTreeViewController() {}
    virtual void initializeTreeView() {}
    virtual void saveBackupSetForSizeCalculation(const QStringList &, bool /*isNetworkDrive*/) {}
    virtual void addRemoveTimeMachineFilesToBackupSet(const QString & /*object*/, const QVariantMap & /*info*/) {}
};
