#include "enumeration/DedavirOrodCheckDedup.h"

#include "database/DataBaseController.h"
#include "database/QVServerDatabaseController.h"
#include "foundation/UserDS.h"

void DedavirOrodCheckDedup::syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(QVariantMap &records)
{
    UserDS *registry = UserDS::userDsObject();
    const auto mirror = registry->serverAccountDatabaseControllerForUser(mUserName, mProfileName);
    if (!mirror || records.isEmpty())
        return;
    const QStringList synced = mirror->fetchMatchedFilesFromDBWith(mProfileName, records, QStringLiteral("Online"));
    if (synced.isEmpty())
        return;
    if (const auto database = registry->dbControllerForUser(mUserName, mProfileName))
        database->updateCleanupTableWithFilePaths(synced, mProfileName, QStringLiteral("Online"));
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
        DedavirOrodCheckDedup(userName, profileName).syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(keyed);
    QVariantList result = keyed.values();
    result.append(unkeyed);
    return result;
}
