// The failed-file retry of a dedup account's database-driven backup: when the one upload of a
// checksum fails, a second waiting file of that checksum is uploaded instead, so the others can
// link to it.
#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"

#include "engine/database/DataBaseController.h"
#include "engine/lists/QuarvelDBFetchBackupManager.h"
#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kOnline = QStringLiteral("Online");
constexpr qsizetype kRetryBatch = 4000;

bool cancelledOrFailed(const QuarvelOperationDataModel &data)
{
    const qint32 state = data.operationCurrentState();
    return state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed;
}
} // namespace

void QuarvelDBFetchAccountDedupFlows::updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(
    QuarvelDBFetchBackupManager &manager, const QVariantMap &details)
{
    const QString checksum = details.value(QStringLiteral("checkSum")).toString();
    const QString seekId = details.value(QStringLiteral("complete_seekid")).toString();
    if (checksum.isEmpty() || seekId.isEmpty()) {
        manager.writeTraceWithString(
            QStringLiteral("ERRORQUEUE-FLOW:backup failed info not having complete seekid or checksum for "
                           "retrying second matched file %1")
                .arg(QString::fromUtf8(
                    QJsonDocument(QJsonObject::fromVariantMap(details)).toJson(QJsonDocument::Compact))));
        return;
    }
    QStringList batch;
    QStringList seekIds;
    qsizetype waiting = 0;
    {
        std::lock_guard lock(mBackupFailedLock);
        mBackupFailedChecksums.append(checksum);
        mBackupFailedSeekIds.append(seekId);
        if (mBackupFailedChecksums.size() >= kRetryBatch) {
            batch = mBackupFailedChecksums.mid(0, kRetryBatch);
            mBackupFailedChecksums.remove(0, kRetryBatch);
            seekIds = mBackupFailedSeekIds;
        }
        waiting = mBackupFailedChecksums.size();
    }
    if (batch.isEmpty())
        return;
    manager.writeTraceWithString(
        QStringLiteral(
            "ERRORQUEUE-FLOW:BACKUP-MANAGER:Start error queue files for backup failed files count %1")
            .arg(waiting));
    if (cancelledOrFailed(*manager.operationData()) || mEnded)
        return;
    mErrorQueue->addOperation(
        [this, &manager, batch, seekIds] { retryBatch(manager, batch, seekIds, false); });
}

QVariantMap QuarvelDBFetchAccountDedupFlows::eligibleSecondFiles(QuarvelDBFetchBackupManager &manager,
                                                                 const QStringList &checksums,
                                                                 const QStringList &seekIds) const
{
    if (checksums.isEmpty())
        return {};
    const auto db = database(manager.userObject()->userName(), manager.profile());
    if (!db)
        return {};
    const QVariantMap found = db->fetchSecondMatchinFileFromMainDBWithChecksums(
        checksums, seekIds, manager.profile(), kOnline, manager.operationData()->operationStartType());
    manager.writeTraceWithString(
        QStringLiteral("ERRORQUEUE-FLOW: Associated Backup items count %1").arg(found.size()));
    return found;
}

void QuarvelDBFetchAccountDedupFlows::retryBatch(QuarvelDBFetchBackupManager &manager, QStringList checksums,
                                                 const QStringList &seekIds, bool final)
{
    const auto creator = manager.listCreator();
    if (!creator || mEnded || cancelledOrFailed(*manager.operationData()))
        return;
    const QVariantMap found = eligibleSecondFiles(manager, checksums, seekIds);
    if (final) {
        manager.writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW: checksum count: %1").arg(found.size()));
        if (found.isEmpty()) {
            manager.writeTraceWithString(
                QStringLiteral("ERRORQUEUE-FLOW: Completing error queue operation from files creator"));
            didCompleteErrorFilesCration(manager);
            return;
        }
    } else if (found.isEmpty()) {
        return;
    } else {
        manager.writeTraceWithString(
            QStringLiteral("ERRORQUEUE-FLOW: Found associated backup items count %1 passed count:%2")
                .arg(found.size())
                .arg(checksums.size()));
    }
    // The retried files become ordinary backup lists: their ends ask again for pending work.
    creator->splitFileListWithFilesArrayForDedupUser(found.values());
    if (final)
        return;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        checksums.removeAll(it.key());
    if (checksums.isEmpty() ||
        manager.operationData()->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete)
        return;
    {
        std::lock_guard lock(mBackupFailedLock);
        mBackupFailedChecksums += checksums;
    }
    manager.writeTraceWithString(
        QStringLiteral("ERRORQUEUE-FLOW:BACKUP-MANAGER:After Adding backupFailedChecksums:%1")
            .arg(checksums.size()));
}

bool QuarvelDBFetchAccountDedupFlows::hasPendingFailedFilesOperation(QuarvelDBFetchBackupManager &manager)
{
    bool pending = false;
    if (cancelledOrFailed(*manager.operationData())) {
        mErrorQueue->cancelAllOperations();
    } else {
        {
            std::lock_guard lock(mBackupFailedLock);
            pending = !mBackupFailedChecksums.isEmpty();
        }
        pending = pending || mErrorQueue->operationCount() > 0;
    }
    manager.writeTraceWithString(
        QStringLiteral("ERRORQUEUE-FLOW:BACKUP-MANAGER:Inside pending check status: %1")
            .arg(pending ? QStringLiteral("YES") : QStringLiteral("NO")));
    return pending;
}

void QuarvelDBFetchAccountDedupFlows::completePendingFailedFilesBackupOperations(
    QuarvelDBFetchBackupManager &manager)
{
    QStringList rest;
    QStringList seekIds;
    {
        std::lock_guard lock(mBackupFailedLock);
        rest.swap(mBackupFailedChecksums);
        seekIds = mBackupFailedSeekIds;
    }
    if (mEnded)
        return;
    while (rest.size() > kRetryBatch) {
        const QStringList batch = rest.mid(0, kRetryBatch);
        rest.remove(0, kRetryBatch);
        mErrorQueue->addOperation(
            [this, &manager, batch, seekIds] { retryBatch(manager, batch, seekIds, false); });
    }
    mErrorQueue->addOperation([this, &manager, rest, seekIds] { retryBatch(manager, rest, seekIds, true); });
}

void QuarvelDBFetchAccountDedupFlows::didCompleteErrorFilesCration(QuarvelDBFetchBackupManager &manager)
{
    QuarvelCoreOperationEnginesController *pool = manager.enginesController();
    if (shouldStartLinkFileGeneration(manager)) {
        if (pool->didAllEnginesCompletedProcessingAndWaiting()) {
            manager.writeTraceWithString(QStringLiteral(
                "LINK-FLOW:Error file list creation completed,Completing pending link operation"));
            startLinkFileGeneration(manager);
        } else {
            manager.writeTraceWithString(
                QStringLiteral("LINK-FLOW:Error file list creation,Waiting for error queue backup flow"));
        }
        return;
    }
    if (manager.operationData()->linkEngineFileCreationState() ==
            QuarvelOperationDataModel::LinkListsInProgress &&
        !cancelledOrFailed(*manager.operationData())) {
        manager.writeTraceWithString(QStringLiteral(
            "LINK-FLOW:Error file list creation completed,Waiting for link file creation to be completed"));
        return;
    }
    manager.writeTraceWithString(QStringLiteral("LINK-FLOW:Error file list creation completed Waiting no "
                                                "pending operations found hence end task here"));
    didCompleteLinkFileCration(manager);
}
