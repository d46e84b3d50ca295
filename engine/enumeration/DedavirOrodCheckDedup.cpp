#include "engine/enumeration/DedavirOrodCheckDedup.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"

#include <thread>

void DedavirOrodCheckDedup::syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(QVariantMap &records)
{
    UserDS *registry = UserDS::userDsObject();
    const auto mirror = registry->serverAccountDatabaseControllerForUser(mUserName, mProfileName);
    if (!mirror || records.isEmpty())
        return;
    const QStringList synced =
        mirror->fetchMatchedFilesFromDBWith(mProfileName, records, QStringLiteral("Online"));
    if (synced.isEmpty())
        return;
    if (const auto database = registry->dbControllerForUser(mUserName, mProfileName))
        database->updateCleanupTableForSyncFilePaths(synced, mProfileName, QStringLiteral("Online"));
}

QVariantList DedavirOrodCheckDedup::checkedRecords(const QString &userName, const QString &profileName,
                                                   const QVariantList &records)
{
    QVariantMap keyed;
    QVariantList unkeyed;
    bool anyChecksum = false;
    for (const QVariant &entry : records) {
        const QVariantMap record = entry.toMap();
        const QString checksum = record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
        const QString seekId = record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString();
        const QString key = QStringLiteral("%1_%2").arg(checksum, seekId);
        // Two results of one path cannot share a key; a second path with the same content and
        // seek id would, so it keeps its own entry unchecked rather than hide the first.
        if (seekId.isEmpty() || keyed.contains(key)) {
            unkeyed.append(record);
            continue;
        }
        anyChecksum = anyChecksum || checksum != QLatin1String("NA");
        keyed.insert(key, record);
    }
    if (anyChecksum)
        DedavirOrodCheckDedup(userName, profileName)
            .syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(keyed);
    QVariantList result = keyed.values();
    result.append(unkeyed);
    return result;
}

void DedavirOrodCheckDedup::fetchRecordsFromDBAndDoSyncCheckDedup()
{
    const auto database = UserDS::userDsObject()->dbControllerForUser(mUserName, mProfileName);
    if (!database)
        return;
    constexpr qsizetype kWrite = 1000;
    bool emptyBefore = false;
    while (ZPUtility::isAccountDBDownloadedForUser(mUserName) && !mStopCurrentExecutingTask) {
        const QVariantMap page = database->fetchConsideredFilesFromDBwithOffSetForDedup(
            mRowOffset, mProfileName, QStringLiteral("Online"), false);
        const QVariantList rowIds = page.value(QStringLiteral("Dedup_Sync_Row_Ids")).toList();
        if (rowIds.isEmpty()) {
            // One more look after a pause: a second empty page in a row ends the paging.
            if (emptyBefore)
                break;
            emptyBefore = true;
            std::this_thread::sleep_for(mTimings.emptyPage);
            continue;
        }
        emptyBefore = false;
        mRowOffset = page.value(QStringLiteral("ROW_ID")).toULongLong();
        mHashValueRowIDArray.append(rowIds);
        while (mHashValueRowIDArray.size() >= kWrite) {
            updateMasterDBWith(mHashValueRowIDArray.mid(0, kWrite));
            mHashValueRowIDArray.remove(0, kWrite);
        }
        std::this_thread::sleep_for(mTimings.afterPage);
    }
    if (!mHashValueRowIDArray.isEmpty())
        updateMasterDBWith(std::exchange(mHashValueRowIDArray, {}));
}

bool DedavirOrodCheckDedup::updateMasterDBWith(const QVariantList &rowIds)
{
    const auto database = UserDS::userDsObject()->dbControllerForUser(mUserName, mProfileName);
    const bool updated = database && database->updateMasterDB(mProfileName, QStringLiteral("Online"), rowIds);
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        ZPLoggerSupport::stringWithFormat(QStringLiteral("SYNC-UPDATE: Updated file count %lu"),
                                          {qulonglong(rowIds.size())}),
        true);
    return updated;
}
