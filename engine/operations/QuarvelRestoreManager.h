#pragma once

#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "common/platform/SerialQueue.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QuarvelOperationDataModel;

// The manager of one restore, online or local: it builds the restore argument tables, chooses
// between the SSL tunnel and the plain port for rsync-type accounts, has the restore list creator
// expand the restore set into engine lists, runs one engine per list and completes the restore
// once, also when the engines finish before the list creator has finished searching.
//
// The two halves of the end (the lists complete, the engines all done) arrive on the creator's
// and the pool's threads; both are decided on the manager's own serial queue, one after the
// other, so exactly one of them completes the operation.
class QuarvelRestoreManager : public QuarvelCoreOperationManager,
                              public QuarvelOperationProcessesFilesCreatorProtocol {
public:
    // What the restore list creator of a run is made with.
    struct ListRequest {
        QuarvelOperationProcessesFilesCreatorProtocol *delegate = nullptr;
        // The name as typed at sign-in for rsync-type accounts, else the account name.
        QString userName;
        QString profile;
        QString operationFolder;
        // The search output of this operation alone, removed when it completes.
        QString searchFolder;
        QVariant restoreSet;
        QVariant restoreSetSizes;
        // Version restores (detailed types 6 and 7) only.
        std::optional<qint64> version;
        QVariant snapShotEndDate;
        QString cluPath;
        std::shared_ptr<QuarvelOperationDataModel> operationData;
    };
    using FilesCreatorFactory =
        std::function<std::shared_ptr<QuarvelEngineInputFilesCreator>(const ListRequest &)>;
    // The restore list creator's part of the engine sets it; without one the restore fails.
    static void setFilesCreatorFactory(FilesCreatorFactory factory);

    QuarvelRestoreManager();
    ~QuarvelRestoreManager() override;

    void startOperationExecutionWithDetails(const CoreOperationRequest &details) override;
    bool initializeRestoreOperation();
    void initializeLocalRestore() {}
    void setArgumentsWhenSSlIsDisabled();
    void setRestoreArguments();
    QString getUserAtServerArgument() override;
    QMap<QString, QString> disableSSLArguments() const;
    void startEngineFilesCreationWithDeatil(const CoreOperationRequest &details);

    // ---- List creator ----
    void didStartEngineFileCreation() override;
    void didCreateFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                const QString &fileName) override;
    void didEncounterFileErrorFileListCreationWithDetails(const QVariantMap &details) override;
    void didCompleteFileListCreationWithDetails(const QVariantMap &details) override;
    void didFailToWriteRunFile(const QString &reason) override { failForUnwritableRunFile(reason); }
    void noteOperationExtraData(const QString &key, const QVariant &value) override
    {
        QuarvelCoreOperationManager::updateOperationExtraDataWithKey(key, value);
    }

    // ---- Engine pool ----
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    // Taken up on the completion queue: the pool says it from within its decision, which the
    // stop waits for.
    void enginesControllerCouldNotWriteRunFile(const QString &reason) override;
    bool shouldStartEngineWithEngineNumber(qint64 engineNumber);
    void disableSSLAndKillSSLExe() override;

    // ---- Requests ----
    void cancelOperation() override;
    void localBackupDestinationEjectedDuringRestore() override;
    bool handlesLocalBackupDestinationEjectedDuringRestore() const override { return true; }

    // ---- SSL for rsync-type accounts ----
    void checkForSSL();
    void cleanExecutables();

    bool waitingForSearchToComplete() const { return mWaitingForSearchToComplete; }
    void setWaitingForSearchToComplete(bool waiting) { mWaitingForSearchToComplete = waiting; }
    // This operation's own search output folder.
    QString searchFolder() const { return mSearchFolder; }
    // Waits until the completion work queued so far has run (tests and the end of the manager).
    void waitForQueuedCompletionWork();

protected:
    void completeOperation() override;

private:
    void listsComplete(const QVariantMap &details);
    void enginesComplete();
    void finishAfterLists();
    void failListCreation(const QString &reason);
    void makeSearchFolder();
    void noteRestoreLocationEntries();
    // Puts the saved attributes back on restored Time Machine folders.
    void restoreTimeMachineAttributes();
    // The attributes put back below the checked restore folder; run with the user's identity.
    void resetTimeMachineAttributesBelow(const QString &checked);
    void giveRestoredEntriesToUser();

    mutable std::mutex mTablesLock;
    QMap<QString, QString> mDisableSSLArguments;
    std::atomic<bool> mWaitingForSearchToComplete{false};
    std::atomic<bool> mDidComplete{false};
    std::atomic<bool> mClosing{false};
    QString mSearchFolder;
    // What the restore location held before the engines ran: only what they added is given to
    // the user afterwards.
    QString mRestoreLocation;
    bool mRestoreLocationExisted = false;
    QStringList mEntriesBeforeRestore;

    // Last, so that it is drained first when the manager goes.
    SerialQueue mCompletionQueue{QStringLiteral("restoreCompletionQueue")};
};

// Makes the operation controllers' restores run through QuarvelRestoreManager.
void installRestoreManager();
