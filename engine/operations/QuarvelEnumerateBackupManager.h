#pragma once

#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "engine/operations/QuarvelWifiWebDavTransferManager.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The manager of backups whose lists come from walking the backup set: local and network-drive
// backups and enumerating online backups. For the maker's Wi-Fi storage device small files go
// into lists of their own whose files the WebDAV transfer puts on the device; the operation
// completes, once, when both the engines and that transfer are finished.
class QuarvelEnumerateBackupManager : public QuarvelCoreOperationManager,
                                      public QuarvelOperationProcessesFilesCreatorProtocol,
                                      public QuarvelWifiWebDavTransferManager::MainManager {
public:
    // What the list creator of a run is made with.
    struct ListRequest {
        QuarvelOperationProcessesFilesCreatorProtocol *delegate = nullptr;
        QString userName;
        QString profile;
        QString operationFolder;
        QStringList set;
        std::shared_ptr<QuarvelOperationDataModel> operationData;
    };
    using FilesCreatorFactory =
        std::function<std::shared_ptr<QuarvelEngineInputFilesCreator>(const ListRequest &)>;
    // The enumeration list creator's part of the engine sets it; without one the run fails.
    static void setFilesCreatorFactory(FilesCreatorFactory factory);

    QuarvelEnumerateBackupManager();
    ~QuarvelEnumerateBackupManager() override;

    void startOperationExecutionWithDetails(const CoreOperationRequest &details) override;
    virtual bool initializeBackupOperation();
    void startEngineFilesCreationWithDeatil(const CoreOperationRequest &details);
    void cancelOperation() override;
    void localBackupDestinationEjectedDuringBackup() override;
    bool handlesLocalBackupDestinationEjectedDuringBackup() const override { return true; }

    // ---- List creator ----
    void didCreateFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                const QString &fileName) override;
    void didCompleteFileListCreationWithDetails(const QVariantMap &details) override;
    void didFailToWriteRunFile(const QString &reason) override { failForUnwritableRunFile(reason); }
    void encounteredLessThan3MBForQuarvelWifiDevice() override { mShouldStartLessThan3MBBackup = true; }
    void didSkipItem(const QString &path, const QString &reason) override;

    // ---- Engine pool and the Wi-Fi transfer ----
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    QuarvelEngineOperationManagerProtocol *webdavTransferManager() const override;
    QString wifdUredodTempDestination() const override;
    void webDavTransferCompleted() override;
    QString transferUserFolder() override;
    QString transferDestination() const override;
    QString transferUserName() const override;
    QString transferProfile() const override { return profile(); }
    QuarvelEngineOperationManagerProtocol *transferResultReceiver() override { return this; }

    // wifiLocalWebdavBackup
    void initializeWifiLocalBackup();

    // The "dbpaths.xml" text: the kept entries of other accounts and this account's entry.
    static QString dbPathsText(const QString &previous, const QString &serverRoot, const QString &deviceID,
                               const QString &user, const QString &computerName);

protected:
    void completeOperation() override;

private:
    void initializeLocalBackup();
    void initializeLocalBackupForDedupUser();
    void stopTransfer();

    std::shared_ptr<QuarvelWifiWebDavTransferManager> transferManager() const;
    mutable std::mutex mTransferLock;
    std::shared_ptr<QuarvelWifiWebDavTransferManager> mWebdavTransferManager;
    std::atomic<bool> mShouldStartLessThan3MBBackup{false};
    std::atomic<bool> mDidComplete{false};
};
