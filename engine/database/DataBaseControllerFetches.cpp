// Windows of file rows for engine lists, link lists and searches, the same-file search in the
// previous-state copy and the sync check against the account database's mirror.

#include "engine/database/DataBaseController.h"
#include "engine/database/DataBaseController_Private.h"

#include "common/database/QBDatabaseQueue.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <optional>
#include <thread>

using namespace dbc;

namespace {
const QString kEmpty = QStringLiteral("");

void pause50()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool isContinuousBackup(int opType, int opStartType)
{
    return opType == 0 && opStartType == 2;
}

QVariant rowIdValue(quint64 rowId)
{
    return QVariant::fromValue(rowId);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Same-file search in the previous-state copy

QVariantMap DataBaseController::searchIfFileWithSameLMDAndSizeExists(const QVariantList &request,
                                                                     const QString &profile,
                                                                     const QString &backupType)
{
    QVariantMap answer;
    const bool ran = queuedTransactionOn(
        QStringLiteral("invocationSearchIfFileWithSameLMDAndSizeExists"), [this] { return qbdbq_prev(); },
        [&](QBDatabase *db) {
            answer = executeSearchIfFileWithSameLMDAndSizeExists(request, profile, db, backupType);
        });
    if (!ran)
        dedupTrace(QStringLiteral("Exception while searchIfFileWithSameLMDAndSizeExists_> %1 ")
                       .arg(QStringLiteral("cancelled")));
    return answer;
}

QVariantMap DataBaseController::executeSearchIfFileWithSameLMDAndSizeExists(const QVariantList &request,
                                                                            const QString &, QBDatabase *db,
                                                                            const QString &)
{
    pause50();
    if (!db || request.isEmpty())
        return {};
    const QVariantMap keysByPath = request.first().toMap();
    QSet<QString> open;
    QStringList paths;
    for (auto it = keysByPath.cbegin(); it != keysByPath.cend(); ++it) {
        open.insert(it.key());
        paths.append(it.key());
    }
    const AccountType type = typeOfUser();
    QVariantList matching;
    int rows = 0;
    // File names narrow the rows through the name index; the whole key decides.
    forEachSlice(paths, [&](const QStringList &slice) {
        QStringList names;
        QVariantList keys;
        for (const QString &path : slice) {
            names.append(fileStoredName(path));
            keys.append(keysByPath.value(path).toString());
        }
        QVariantList values = toVariants(names);
        values.append(keys);
        auto rs = db->executeQueryWithArgumentsInArray(
            QStringLiteral(
                "SELECT zpfile.NAME || ':' || zpfolder.NAME || ':' || zpfile.FILE_SIZE || ':' || "
                "zpfile.FILE_LMD "
                "AS LMDString, zpfile.HASH_VALUE, zpfile.EXCLUDED, zpfile.CONSIDERED, zpfile.SEEK_ID, "
                "zpfile.FULLPATHSEEK_ID, zpfile.LINK_CONSIDERED, zpfile.CDP_CONSIDERED, "
                "zpfile.BACKUP_STATUS, "
                "zpfolder.SEEK_ID, zpfile.NAME, zpfolder.NAME, zpfile.FILE_SIZE, zpfile.FILE_LMD FROM zpfile "
                "INNER "
                "JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE zpfile.NAME IN (%1) AND (zpfile.NAME "
                "|| ':' || "
                "zpfolder.NAME || ':' || zpfile.FILE_SIZE || ':' || zpfile.FILE_LMD) IN (%2)")
                .arg(placeholders(names.size()), placeholders(keys.size())),
            values);
        while (rs && rs->next()) {
            if (++rows % kYieldEvery == 0)
                pause50();
            bool complete = true;
            for (int column : {1, 2, 3, 4, 5, 8, 9})
                complete = complete && !rs->columnIndexIsNull(column);
            if (!complete)
                continue;
            const QString checksum = rs->stringForColumnIndex(1);
            const QString considered = rs->stringForColumnIndex(3);
            const QString fileSeekId = rs->stringForColumnIndex(4);
            const QString fullPathSeekId = rs->stringForColumnIndex(5);
            const QString folderSeekId = rs->stringForColumnIndex(9);
            const qint64 size = rs->longLongIntForColumnIndex(12);
            if (type == AccountType::DedupDBFetch &&
                (checksum.compare(QLatin1String("NA"), Qt::CaseInsensitive) == 0 || checksum.size() <= 4)) {
                // Files of these sizes never get a checksum; others without one must be read again.
                const bool noChecksumExpected = size == 0 || size > 4294967294LL || size < 1048577;
                if (checksum.isEmpty() || !noChecksumExpected)
                    continue;
            }
            if (type == AccountType::Dedup &&
                (fileSeekId.isEmpty() || checksum.isEmpty() || folderSeekId.isEmpty() ||
                 fullPathSeekId.isEmpty() || considered != QLatin1String("1")))
                continue;
            const QString status = rs->stringForColumnIndex(8);
            const QString path = joinedPath(rs->stringForColumnIndex(11), rs->stringForColumnIndex(10));
            matching.append(QVariantMap{{QStringLiteral("IS_FOUND"), true},
                                        {QStringLiteral("CHECKSUM_FILENAME"), path},
                                        {QStringLiteral("CHECKSUM_VALUE"), checksum},
                                        {QStringLiteral("CHECKSUM_FILELMD"), rs->stringForColumnIndex(13)},
                                        {QStringLiteral("CHECKSUM_FILESIZE"), QString::number(size)},
                                        {QStringLiteral("CHECKSUM_FILESEEKID"), fileSeekId},
                                        {QStringLiteral("CHECKSUM_FOLDERSEEKID"), folderSeekId},
                                        {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), fullPathSeekId},
                                        {QStringLiteral("CONSIDERED"),
                                         status == QLatin1String("0") ? QStringLiteral("1") : considered},
                                        {QStringLiteral("IS_EXCLUDED"), rs->stringForColumnIndex(2)},
                                        {QStringLiteral("BACKUP_STATUS"), status},
                                        {QStringLiteral("CDP_CONSIDERED"), QStringLiteral("0")},
                                        {QStringLiteral("LINK_CONSIDERED"), QStringLiteral("0")}});
            open.remove(path);
        }
    });
    QVariantMap answer = {{QStringLiteral("matchingRecords"), matching}};
    if (!open.isEmpty()) {
        QStringList notMatching;
        for (const QString &path : std::as_const(paths))
            if (open.contains(path))
                notMatching.append(path);
        answer.insert(QStringLiteral("notMatchingRecords"), notMatching);
    }
    return answer;
}

QVariantMap DataBaseController::searchIfFileWithSameLMDAndSizeExistsForNonDedup(const QVariantList &paths,
                                                                                const QString &profile,
                                                                                const QString &backupType)
{
    QVariantMap answer;
    const bool ran = queuedTransactionOn(
        QStringLiteral("invocationSearchIfFileWithSameLMDAndSizeExistsForNonDedup"),
        [this] { return qbdbq_prev(); },
        [&](QBDatabase *db) {
            answer = executeSearchIfFileWithSameLMDAndSizeExistsForNonDedup(paths, profile, db, backupType);
        });
    if (!ran)
        dedupTrace(QStringLiteral("Exception while searchIfFileWithSameLMDAndSizeExists_> %1 ")
                       .arg(QStringLiteral("cancelled")));
    return answer;
}

QVariantMap DataBaseController::executeSearchIfFileWithSameLMDAndSizeExistsForNonDedup(
    const QVariantList &paths, const QString &profile, QBDatabase *db, const QString &backupType)
{
    if (!db || !isCacheDBExists())
        return {};
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    QVariantList matching;
    QStringList notMatching;
    const StatementCacheScope cache(db);
    // The last element is the caller's row id, not a path.
    for (qsizetype i = 0; i + 1 < paths.size(); ++i) {
        const QString path = paths.at(i).toString();
        const ItemAttributes attributes = itemAttributes(path);
        const QString lmd =
            attributes.modified.isValid()
                ? convertDateFormatToGMT(QString::number(attributes.modified.toSecsSinceEpoch()), lmdFormat())
                : QString();
        const QString size = QString::number(attributes.size);
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT COUNT(*), zpfile.HASH_VALUE, zpfile.EXCLUDED, zpfile.CONSIDERED, zpfile.SEEK_ID, "
                "zpfile.FULLPATHSEEK_ID, zpfile.BACKUP_STATUS, zpfolder.SEEK_ID FROM zpfile INNER JOIN "
                "zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE zpfolder.NAME = ? AND zpfile.NAME = ? AND "
                "zpfile.FILE_LMD = ? AND zpfile.FILE_SIZE = ? AND zpfile.BKSET_NAME = ?"),
            folderStoredName(parentPath(path)), fileStoredName(path), lmd, attributes.size, setName);
        bool matched = false;
        if (rs && rs->next() && rs->intForColumnIndex(0) >= 1) {
            QString checksum = rs->stringForColumnIndex(1);
            QString fileSeekId = rs->stringForColumnIndex(4);
            QString fullPathSeekId = rs->stringForColumnIndex(5);
            QString folderSeekId = rs->stringForColumnIndex(7);
            const QString considered = rs->stringForColumnIndex(3);
            const bool lineBreak = path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'));
            if (lineBreak && considered != QLatin1String("1")) {
                checksum = fileSeekId = fullPathSeekId = folderSeekId = kEmpty;
                matched = true;
            } else {
                matched = !fileSeekId.isEmpty() && !checksum.isEmpty() && !folderSeekId.isEmpty() &&
                          !fullPathSeekId.isEmpty() && considered == QLatin1String("1");
            }
            if (matched)
                matching.append(QVariantMap{{QStringLiteral("CHECKSUM_FILENAME"), path},
                                            {QStringLiteral("CHECKSUM_FILELMD"), lmd},
                                            {QStringLiteral("CHECKSUM_FILESIZE"), size},
                                            {QStringLiteral("CHECKSUM_VALUE"), checksum},
                                            {QStringLiteral("CHECKSUM_FILESEEKID"), fileSeekId},
                                            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), folderSeekId},
                                            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), fullPathSeekId},
                                            {QStringLiteral("CONSIDERED"), considered},
                                            {QStringLiteral("IS_EXCLUDED"), rs->stringForColumnIndex(2)},
                                            {QStringLiteral("BACKUP_STATUS"), rs->stringForColumnIndex(6)},
                                            {QStringLiteral("CDP_CONSIDERED"), QStringLiteral("0")},
                                            {QStringLiteral("LINK_CONSIDERED"), QStringLiteral("0")}});
        }
        if (rs)
            rs->close();
        if (!matched)
            notMatching.append(path);
        if ((i + 1) % kYieldEvery == 0)
            std::this_thread::yield();
    }
    return {{QStringLiteral("matchingRecords"), matching},
            {QStringLiteral("notMatchingRecords"), notMatching}};
}

// ---------------------------------------------------------------------------------------------
// Windows for engine lists and searches

QVariantMap DataBaseController::fetchConsideredFilesFromDBwithOffSet(quint64 rowId, const QString &profile,
                                                                     const QString &backupType, bool nonSync)
{
    QVariantMap answer;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME, zpfolder.NAME, zpfile.FILE_LMD, zpfile.FILE_SIZE, zpfile.HASH_VALUE, "
                "zpfile.BACKUP_STATUS, zpfile.SEEK_ID, zpfolder.SEEK_ID, zpfile.FULLPATHSEEK_ID, "
                "zpfile.rowid FROM zpfile INNER JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE "
                "zpfile.BKSET_NAME = ? AND zpfile.HASH_VALUE != ? AND zpfile.EXCLUDED = 0 AND "
                "zpfile.CONSIDERED = 1 AND zpfile.rowid > ?%1 ORDER BY zpfile.rowid LIMIT ?")
                .arg(nonSync ? QStringLiteral(" AND zpfile.BACKUP_STATUS = 1") : QString()),
            getBackupsetStringWithBackupType(backupType, profile), kEmpty, qint64(rowId), kOnlineWindow);
        QVariantList pending;
        QVariantList synced;
        quint64 total = 0;
        quint64 last = rowId;
        int rows = 0;
        while (rs && rs->next()) {
            const QVariantMap record = linkFileRecord(*rs, false);
            total += quint64(rs->longLongIntForColumnIndex(3));
            last = std::max(last, rs->unsignedLongLongIntForColumnIndex(9));
            (rs->intForColumnIndex(5) != 0 ? pending : synced).append(record);
            if (++rows % 1000 == 0)
                std::this_thread::yield();
        }
        if (!pending.isEmpty())
            answer.insert(QStringLiteral("AllFiles"), pending);
        if (!synced.isEmpty())
            answer.insert(QStringLiteral("SYNC_TOTAL_FILE_COUNT"), synced);
        answer.insert(QStringLiteral("ROW_ID"), rowIdValue(last));
        if (total != 0)
            answer.insert(QStringLiteral("TOTAL_FILE_SIZE"), QVariant::fromValue(total));
    });
    return answer;
}

QVariantList DataBaseController::fetchForCacheDBQuery(quint64 rowId, const QString &profile,
                                                      const QString &backupType, bool)
{
    QVariantList answer;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.rowid, zpfolder.NAME, zpfile.NAME, zpfile.NAME || ':' || zpfolder.NAME || "
                "':' || zpfile.FILE_SIZE || ':' || zpfile.FILE_LMD AS LMDString FROM zpfile INNER JOIN "
                "zpfolder ON zpfile.DIRID = zpfolder.DIRID WHERE zpfile.HASH_VALUE = ? AND "
                "zpfile.BKSET_NAME = ? AND zpfile.rowid > ? ORDER BY zpfile.rowid LIMIT ?"),
            kEmpty, getBackupsetStringWithBackupType(backupType, profile), qint64(rowId), kOnlineWindow);
        QVariantMap keys;
        std::optional<quint64> last;
        while (rs && rs->next()) {
            keys.insert(joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(2)),
                        rs->stringForColumnIndex(3));
            last = rs->unsignedLongLongIntForColumnIndex(0);
        }
        answer.append(keys);
        if (last)
            answer.append(rowIdValue(*last));
    });
    return answer;
}

QVariantList DataBaseController::fetchFilesForDedupUserFromDBwithOffSet(qint64 offset, const QString &profile,
                                                                        const QString &backupType)
{
    const bool online = backupType == QLatin1String("Online");
    const QString setName =
        (online ? QStringLiteral("Default Backupset") : QStringLiteral("Local Backupset")) +
        QStringLiteral("_") + profile;
    QVariantList files;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfolder.NAME, zpfile.NAME, zpfile.FILE_SIZE FROM zpfile INNER JOIN zpfolder ON "
                "zpfile.DIRID = zpfolder.DIRID WHERE zpfile.BACKUP_STATUS = 1 AND zpfile.BKSET_NAME = ? "
                "AND zpfile.CONSIDERED = 0 ORDER BY zpfile.rowid LIMIT ? OFFSET ?"),
            setName, online ? 1000 : 5000, offset);
        while (rs && rs->next())
            files.append(QVariantMap{{QStringLiteral("FILE_PATH"),
                                      joinedPath(rs->stringForColumnIndex(0), rs->stringForColumnIndex(1))},
                                     {QStringLiteral("FILE_SIZE"), rs->objectForColumnIndex(2)}});
    });
    return files;
}

QVariantMap DataBaseController::fetchFilesWithDIRID(qint64 dirid, const QString &profile,
                                                    const QString &backupType)
{
    QVariantMap checksums;
    if (mShouldStopDBOperation)
        return checksums;
    if (const auto main = qbdbq())
        main->inTransaction([&](QBDatabase *db, bool *) {
            if (!db)
                return;
            auto rs = db->executeQuery(
                QStringLiteral(
                    "SELECT NAME, HASH_VALUE FROM zpfile WHERE DIRID = ? AND BKSET_NAME = ? ORDER BY rowid"),
                dirid, getBackupsetStringWithBackupType(backupType, profile));
            while (rs && rs->next())
                checksums.insert(trimFirstLastCharacters(rs->stringForColumnIndex(0)),
                                 rs->stringForColumnIndex(1));
        });
    return checksums;
}

QVariantMap DataBaseController::fetchEnumeratedFilesFromDBwithOffSet(quint64 offset, const QString &profile,
                                                                     const QString &backupType)
{
    QVariantMap answer;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME,zpfolder.NAME, zpfile.FILE_SIZE,zpfile.rowid FROM zpfile INNER JOIN "
                "zpfolder ON zpfile.DIRID = zpfolder.DIRID AND zpfile.BKSET_NAME = ? AND zpfile.EXCLUDED "
                "= 0 AND zpfile.rowid > ? ORDER BY zpfile.rowid LIMIT ?"),
            getBackupsetStringWithBackupType(backupType, profile), qint64(offset), kOnlineWindow);
        QVariantList files;
        quint64 total = 0;
        quint64 last = offset;
        int rows = 0;
        while (rs && rs->next()) {
            const qint64 size = rs->longLongIntForColumnIndex(2);
            files.append(QVariantMap{{QStringLiteral("FILE_PATH"),
                                      joinedPath(rs->stringForColumnIndex(1), rs->stringForColumnIndex(0))},
                                     {QStringLiteral("FILE_SIZE"), QVariant::fromValue(size)}});
            total += quint64(size);
            last = std::max(last, rs->unsignedLongLongIntForColumnIndex(3));
            if (++rows % 1000 == 0)
                std::this_thread::yield();
        }
        if (db->hadError())
            dedupTrace(QStringLiteral("fetchEnumeratedFiles  error %1 ").arg(db->lastErrorMessage()));
        if (rs)
            rs->close();
        if (files.isEmpty())
            return;
        answer.insert(QStringLiteral("AllFiles"), files);
        answer.insert(QStringLiteral("ROW_ID"), rowIdValue(last));
        if (total != 0)
            answer.insert(QStringLiteral("TOTAL_FILE_SIZE"), QVariant::fromValue(total));
    });
    return answer;
}

// ---------------------------------------------------------------------------------------------
// Reads of the link flow

bool DataBaseController::containsLinkUnSupportedChars(const QString &path)
{
    return path.contains(QLatin1Char(':')) || path.contains(QLatin1Char('$'));
}

QVariantMap DataBaseController::linkWindow(const QString &tail, const QVariantList &tailValues,
                                           quint64 offset, const QString &profile, const QString &backupType,
                                           bool sortForLinking)
{
    QVariantMap unique;
    QVariantMap duplicates;
    QVariantList notLinkable;
    QVariantList synced;
    quint64 total = 0;
    quint64 last = offset;
    qint64 rows = 0;
    direct([&](QBDatabase *db) {
        QVariantList values = {getBackupsetStringWithBackupType(backupType, profile), kEmpty};
        values.append(tailValues);
        auto rs = db->executeQueryWithArgumentsInArray(
            linkColumns() +
                QStringLiteral("FROM zpfile INNER JOIN zpfolder ON zpfile.DIRID = zpfolder.DIRID AND "
                               "zpfile.BKSET_NAME = ? AND zpfile.HASH_VALUE != ? AND zpfile.EXCLUDED = 0 "
                               "AND ") +
                tail,
            values);
        while (rs && rs->next()) {
            const QVariantMap record = linkFileRecord(*rs, true);
            total += quint64(rs->longLongIntForColumnIndex(3));
            last = std::max(last, rs->unsignedLongLongIntForColumnIndex(9));
            ++rows;
            const QString checksum = rs->stringForColumnIndex(4);
            const auto appendTo = [&](QVariantMap &map) {
                QVariantList list = map.value(checksum).toList();
                list.append(record);
                map.insert(checksum, list);
            };
            if (!sortForLinking) {
                appendTo(duplicates);
                continue;
            }
            if (rs->intForColumnIndex(5) == 0) {
                synced.append(record);
            } else if (checksum == QLatin1String("NA") ||
                       containsLinkUnSupportedChars(record.value(QStringLiteral("FILE_PATH")).toString())) {
                notLinkable.append(record);
            } else if (!unique.contains(checksum)) {
                unique.insert(checksum, record);
            } else {
                appendTo(duplicates);
            }
        }
    });
    QVariantMap answer = {{QStringLiteral("TOTAL_FILE_COUNT"), rows},
                          {QStringLiteral("ROW_ID"), rowIdValue(last)}};
    if (!unique.isEmpty())
        answer.insert(QStringLiteral("uniqueRecords"), unique);
    if (!duplicates.isEmpty())
        answer.insert(QStringLiteral("duplicaterecords"), duplicates);
    if (!notLinkable.isEmpty())
        answer.insert(QStringLiteral("recordsWithNAChecksum"), notLinkable);
    if (!synced.isEmpty())
        answer.insert(QStringLiteral("SYNC_TOTAL_FILE_COUNT"), synced);
    if (total != 0)
        answer.insert(QStringLiteral("TOTAL_FILE_SIZE"), QVariant::fromValue(total));
    return answer;
}

QVariantMap DataBaseController::fetchRecordsFromMasterDB(quint64 offset, const QString &profile,
                                                         const QString &backupType, int opType,
                                                         int opStartType, bool nonSync)
{
    QString tail = QStringLiteral("zpfile.rowid > ? ORDER BY zpfile.rowid LIMIT ?");
    if (isContinuousBackup(opType, opStartType))
        tail.prepend(QStringLiteral("CDP_CONSIDERED = 1 AND "));
    else if (nonSync)
        tail.prepend(QStringLiteral("BACKUP_STATUS = 1 AND "));
    return linkWindow(tail, {qint64(offset), kOnlineWindow}, offset, profile, backupType, true);
}

QVariantMap DataBaseController::fetchPendingRecordsFromMasterDB(quint64 offset, const QString &profile,
                                                                const QString &backupType, int opType,
                                                                int opStartType)
{
    const QString tail =
        QStringLiteral("BACKUP_STATUS = 1 AND LINK_CONSIDERED = 0 AND %1zpfile.rowid > ? ORDER BY "
                       "zpfile.rowid LIMIT ?")
            .arg(isContinuousBackup(opType, opStartType) ? QStringLiteral("CDP_CONSIDERED = 1 AND ")
                                                         : QString());
    return linkWindow(tail, {qint64(offset), kOnlineWindow}, offset, profile, backupType, false);
}

QVariantMap DataBaseController::fetchMissedRecordsFromMasterDB(quint64 offset, quint64 maxRowId,
                                                               const QString &profile,
                                                               const QString &backupType, int opType,
                                                               int opStartType)
{
    const QString tail =
        QStringLiteral("BACKUP_STATUS = 1 AND LINK_CONSIDERED = 0 AND %1zpfile.rowid > ? AND "
                       "zpfile.rowid <= ? ORDER BY zpfile.rowid LIMIT ?")
            .arg(isContinuousBackup(opType, opStartType) ? QStringLiteral("CDP_CONSIDERED = 1 AND ")
                                                         : QString());
    return linkWindow(tail, {qint64(offset), qint64(maxRowId), kOnlineWindow}, offset, profile, backupType,
                      false);
}

QVariantMap DataBaseController::fetchSecondMatchinFileFromMainDBWithChecksums(
    const QStringList &checksums, const QStringList &fullPathSeekIds, const QString &profile,
    const QString &backupType, int opStartType)
{
    // The failed files' own seek ids are left out here rather than in SQL, so that each list
    // can go to SQLite in slices of its own.
    const QSet<QString> failed(fullPathSeekIds.cbegin(), fullPathSeekIds.cend());
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    QVariantMap matches;
    direct([&](QBDatabase *db) {
        forEachSlice(checksums, [&](const QStringList &slice) {
            QVariantList values = toVariants(slice);
            values << setName << 0;
            auto rs = db->executeQueryWithArgumentsInArray(
                linkColumns() +
                    QStringLiteral(
                        "FROM zpfile INNER JOIN zpfolder on zpfile.DIRID = zpfolder.DIRID WHERE HASH_VALUE "
                        "IN (%1) AND zpfile.BKSET_NAME = ? AND EXCLUDED = ? AND zpfile.BACKUP_STATUS = 1 "
                        "AND zpfile.LINK_CONSIDERED = 0%2 ORDER BY zpfile.rowid")
                        .arg(placeholders(slice.size()),
                             opStartType == 2 ? QStringLiteral(" AND zpfile.CDP_CONSIDERED = 1") : QString()),
                values);
            while (rs && rs->next()) {
                const QString checksum = rs->stringForColumnIndex(4);
                if (matches.contains(checksum) || failed.contains(rs->stringForColumnIndex(8)))
                    continue;
                matches.insert(checksum, linkFileRecord(*rs, true));
            }
        });
    });
    return matches;
}

QString DataBaseController::mirrorPathOfAccountDatabase() const
{
    const QString folder = fillFormat(ZPLocalizedString(QStringLiteral("LDB_NEW_DEDUP")), {mUserName});
    return StandardPath::standardize(fillFormat(QStringLiteral("%@/%@_account.zp"), {folder, mUserName}));
}

QVariantMap DataBaseController::fetchConsideredFilesFromDBwithOffSetForDedup(quint64 offset,
                                                                             const QString &profile,
                                                                             const QString &backupType, bool)
{
    QVariantMap answer;
    const QString mirror = mirrorPathOfAccountDatabase();
    if (!QFileInfo(mirror).isFile())
        return answer;
    direct([&](QBDatabase *db) {
        if (!db->executeUpdate(QStringLiteral("ATTACH DATABASE ? AS second_db"), mirror)) {
            dedupTrace(QStringLiteral("Attaching the account database %1 failed: %2")
                           .arg(mirror, db->lastErrorMessage()));
            return;
        }
        QVariantList rowIds;
        quint64 last = offset;
        {
            auto rs = db->executeQuery(
                QStringLiteral(
                    "select L.rowid from zpfile L INNER join second_db.zpfile S ON L.HASH_VALUE = "
                    "S.HASH_VALUE AND L.FULLPATHSEEK_ID = S.FULLPATHSEEK_ID Where L.CONSIDERED = 0 AND "
                    "L.BKSET_NAME = ? AND L.HASH_VALUE != ? AND L.rowid > ?  ORDER BY L.rowid LIMIT ?"),
                getBackupsetStringWithBackupType(backupType, profile), kEmpty, qint64(offset),
                kSyncCheckWindow);
            while (rs && rs->next()) {
                const quint64 rowId = rs->unsignedLongLongIntForColumnIndex(0);
                rowIds.append(rowIdValue(rowId));
                last = std::max(last, rowId);
                if (rowIds.size() % 1000 == 0)
                    std::this_thread::yield();
            }
        }
        db->executeUpdate(QStringLiteral("DETACH DATABASE 'second_db'"));
        if (!rowIds.isEmpty())
            answer.insert(QStringLiteral("Dedup_Sync_Row_Ids"), rowIds);
        answer.insert(QStringLiteral("ROW_ID"), rowIdValue(last));
    });
    return answer;
}

QVariantMap DataBaseController::linkChecksumWindow(const QString &statement, const QVariantList &values,
                                                   quint64 offset)
{
    QStringList checksums;
    quint64 last = offset;
    qint64 rows = 0;
    direct([&](QBDatabase *db) {
        auto rs = db->executeQueryWithArgumentsInArray(statement, values);
        if (!rs)
            interactiveTrace(QStringLiteral("Error while reading the remaining link records %1 ")
                                 .arg(db->lastErrorMessage()));
        while (rs && rs->next()) {
            ++rows;
            const QString checksum = rs->stringForColumnIndex(0);
            if (checksum != QLatin1String("NA"))
                checksums.append(checksum);
            last = std::max(last, rs->unsignedLongLongIntForColumnIndex(1));
        }
    });
    return {{QStringLiteral("duplicaterecords"), checksums},
            {QStringLiteral("TOTAL_FILE_COUNT"), rows},
            {QStringLiteral("ROW_ID"), rowIdValue(last)}};
}

QVariantMap DataBaseController::fetchMissedLinkRecordsInPreviousBatch(quint64 offset, quint64 maxRowId,
                                                                      const QString &profile,
                                                                      const QString &backupType, int,
                                                                      int opStartType)
{
    return linkChecksumWindow(
        QStringLiteral(
            "SELECT HASH_VALUE,zpfile.rowid FROM zpfile WHERE BKSET_NAME = ? AND BACKUP_STATUS = 1 AND "
            "LINK_CONSIDERED = 0 %1AND EXCLUDED = 0 AND zpfile.rowid > ? AND zpfile.rowid <= ? ORDER BY "
            "zpfile.rowid LIMIT ?")
            .arg(opStartType == 2 ? QStringLiteral("AND CDP_CONSIDERED = 1 ") : QString()),
        {getBackupsetStringWithBackupType(backupType, profile), qint64(offset), qint64(maxRowId),
         kOnlineWindow},
        offset);
}

QVariantMap DataBaseController::fetchRemainingLinkRecods(quint64 offset, const QString &profile,
                                                         const QString &backupType, int, int opStartType)
{
    return linkChecksumWindow(
        QStringLiteral(
            "SELECT HASH_VALUE,zpfile.rowid FROM zpfile WHERE BKSET_NAME = ? AND BACKUP_STATUS = 1 AND "
            "LINK_CONSIDERED = 0 %1AND EXCLUDED = 0 AND zpfile.rowid > ? ORDER BY zpfile.rowid LIMIT ?")
            .arg(opStartType == 2 ? QStringLiteral("AND CDP_CONSIDERED = 1 ") : QString()),
        {getBackupsetStringWithBackupType(backupType, profile), qint64(offset), kOnlineWindow}, offset);
}

QVariantMap DataBaseController::fetchSingleRecordsMatchingFor(const QStringList &checksums,
                                                              const QString &profile,
                                                              const QString &backupType)
{
    QVariantList records;
    quint64 total = 0;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    direct([&](QBDatabase *db) {
        QSet<QString> seen;
        forEachSlice(checksums, [&](const QStringList &slice) {
            QVariantList values = toVariants(slice);
            values << setName << 0 << slice.size();
            auto rs = db->executeQueryWithArgumentsInArray(
                linkColumns() +
                    QStringLiteral("FROM zpfile INNER JOIN zpfolder on zpfile.DIRID = zpfolder.DIRID "
                                   "WHERE HASH_VALUE IN (%1) AND zpfile.BKSET_NAME = ? AND EXCLUDED = ? "
                                   "AND zpfile.BACKUP_STATUS = 1 GROUP BY HASH_VALUE LIMIT ?")
                        .arg(placeholders(slice.size())),
                values);
            while (rs && rs->next()) {
                if (seen.contains(rs->stringForColumnIndex(4)))
                    continue;
                seen.insert(rs->stringForColumnIndex(4));
                records.append(linkFileRecord(*rs, true));
                total += quint64(rs->longLongIntForColumnIndex(3));
            }
        });
    });
    QVariantMap answer = {{QStringLiteral("FILE_Records"), records}};
    if (total != 0)
        answer.insert(QStringLiteral("TOTAL_FILE_SIZE"), QVariant::fromValue(total));
    return answer;
}

QVariantList DataBaseController::linkFilesForChecksums(const QStringList &checksums,
                                                       const QString &extraCondition,
                                                       const QVariantList &extraValues,
                                                       const QString &profile, const QString &backupType,
                                                       bool markLinkConsidered, const QString &failureMessage)
{
    QVariantList records;
    QStringList seekIds;
    const QString setName = getBackupsetStringWithBackupType(backupType, profile);
    direct([&](QBDatabase *db) {
        forEachSlice(checksums, [&](const QStringList &slice) {
            QVariantList values = toVariants(slice);
            values << setName << 0;
            values.append(extraValues);
            auto rs = db->executeQueryWithArgumentsInArray(
                QStringLiteral(
                    "SELECT zpfile.NAME, zpfolder.NAME, zpfile.FILE_LMD, zpfile.FILE_SIZE, "
                    "zpfile.HASH_VALUE, zpfile.BACKUP_STATUS, zpfile.SEEK_ID, zpfolder.SEEK_ID, "
                    "zpfile.FULLPATHSEEK_ID, zpfile.rowid FROM zpfile JOIN zpfolder on "
                    "zpfile.DIRID=zpfolder.DIRID WHERE HASH_VALUE IN (%1) AND BKSET_NAME = ? AND EXCLUDED "
                    "= ? AND zpfile.BACKUP_STATUS = 1%2")
                    .arg(placeholders(slice.size()), extraCondition),
                values);
            while (rs && rs->next()) {
                records.append(linkFileRecord(*rs, true));
                seekIds.append(rs->stringForColumnIndex(8));
            }
        });
    });
    if (markLinkConsidered && !seekIds.isEmpty()) {
        if (!updateLinkConsideredForSeekIds(seekIds, 1))
            interactiveTrace(failureMessage.arg(QStringLiteral("update failed")));
    }
    return records;
}

QVariantList DataBaseController::fetchAllFilesForChecksumsForProfileNameForBackupType(
    const QStringList &checksums, const QString &profile, const QString &backupType)
{
    return linkFilesForChecksums(checksums, QString(), {}, profile, backupType, true,
                                 QStringLiteral("Update link considered failed while fetching with %1 "));
}

QVariantList
DataBaseController::fetchAllFilesForChecksumsWithOffsetWithMaxRowIdForProfileNameForBackupTypeOpStartType(
    const QStringList &checksums, quint64 offset, quint64 maxRowId, const QString &profile,
    const QString &backupType, int opStartType)
{
    const QString condition =
        QStringLiteral(
            "%1 AND zpfile.LINK_CONSIDERED = 0 AND zpfile.rowid > ? AND zpfile.rowid <= ? ORDER BY "
            "zpfile.rowid LIMIT ?")
            .arg(opStartType == 2 ? QStringLiteral(" AND zpfile.CDP_CONSIDERED = 1") : QString());
    return linkFilesForChecksums(
        checksums, condition, {qint64(offset), qint64(maxRowId), kOnlineWindow}, profile, backupType, true,
        QStringLiteral("Update link considered failed while fetching records with offset  %1 "));
}
