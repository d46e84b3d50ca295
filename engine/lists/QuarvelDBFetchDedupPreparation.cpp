// The preparation of a dedup account's database-driven backup: the device data, the file-index
// sync check against the server, and the counts that end a backup with nothing to do.
#include "common/runner/EngineRelaunchRule.h"
#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/QVServerDatabaseUpdater.h"
#include "engine/foundation/UserDS.h"
#include "engine/lists/QuarvelDBFetchBackupManager.h"
#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/ProfileEnumeration.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineOneShotRun.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <chrono>
#include <thread>
#include <utility>

namespace {
const QString kOnline = QStringLiteral("Online");

QString userFile(const QString &account, const QString &name)
{
    const QString deviceInfo = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("DeviceInfoPath"))), {account}));
    return QFileInfo(deviceInfo).absolutePath() + QLatin1Char('/') + name;
}

QString readText(const QString &path, bool *readable = nullptr)
{
    QFile file(path);
    const bool ok = file.open(QIODevice::ReadOnly);
    if (readable)
        *readable = ok;
    return ok ? QString::fromUtf8(file.readAll()) : QString();
}

QString argumentOf(const QMap<QString, QString> &table, const char *option)
{
    return table.value(QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The answer of the file-index query

QuarvelDBFetchAccountDedupFlows::IndexAnswer
QuarvelDBFetchAccountDedupFlows::readIndexAnswer(const QString &text, const QString &lastCreateTime,
                                                 const std::function<bool()> &cancelled)
{
    IndexAnswer answer;
    ZPSYNCParserDictionaryData record;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (cancelled && cancelled())
            break;
        if (line.size() < 31 || ZPSYNCParser::ParseLineStr(line, &record, 0) != 0)
            continue;
        const QVariantMap fields = record.dataDictionary();
        const QString index = fields.value(QStringLiteral("index")).toString();
        if (!index.isEmpty() && index.toLongLong() == -1) {
            answer.resetAll = true;
            answer.lastIndex.clear();
            return answer;
        }
        const QString type = fields.value(QStringLiteral("restype")).toString();
        const QString name = fields.value(QStringLiteral("fname")).toString();
        if (type == QLatin1String("F") && !name.isEmpty()) {
            answer.files.append(name);
            QVariantMap entry{{QStringLiteral("fileName"), name}};
            if (fields.contains(QStringLiteral("fullpath_seekid")))
                entry.insert(QStringLiteral("fullPathSeekID"), fields.value(QStringLiteral("fullpath_seekid")));
            answer.accountEntries.append(entry);
        } else if (type == QLatin1String("D") && !name.isEmpty()) {
            answer.folders.append(name);
        }
        const QString created = fields.value(QStringLiteral("last_recreate_time")).toString();
        if (!created.isEmpty()) {
            // Nanoseconds since 1970; the same instant to the second is the same database.
            const bool same = !lastCreateTime.isNull() &&
                              lastCreateTime.trimmed().toLongLong() / 1000000000 == created.toLongLong() / 1000000000;
            if (!same) {
                answer.newCreateTime = created;
                answer.resetAll = true;
            }
        }
        if (!index.isEmpty())
            answer.lastIndex = index;
    }
    if (answer.resetAll)
        answer.lastIndex.clear();
    return answer;
}

QStringList QuarvelDBFetchAccountDedupFlows::syncCheckArguments(const QString &fileIndex, const QString &deviceId,
                                                                const QString &output, const QString &error,
                                                                const QString &proxyArgument,
                                                                const QString &passwordFileArgument,
                                                                const QString &privateKeyArgument,
                                                                const QString &portArgument,
                                                                const QString &destination)
{
    QStringList arguments{QStringLiteral("--encode"),
                          QStringLiteral("--xml-output"),
                          QStringLiteral("--search"),
                          QStringLiteral("--file-index64=%1").arg(fileIndex),
                          QStringLiteral("--app-index64"),
                          QStringLiteral("--device-id=%1").arg(deviceId),
                          QStringLiteral("--o=%1").arg(output),
                          QStringLiteral("--e=%1").arg(error),
                          proxyArgument,
                          passwordFileArgument,
                          privateKeyArgument,
                          portArgument,
                          destination};
    // Secrets reach the engine only as files: an entry the table lacks is not passed at all.
    arguments.removeAll(QString());
    return arguments;
}

// ---------------------------------------------------------------------------------------------
// The sync check

bool QuarvelDBFetchAccountDedupFlows::performSyncCheckWithIndexCommand(QuarvelDBFetchBackupManager &manager)
{
    const auto data = manager.operationData();
    const auto account = manager.userObject();
    const QString user = account->userName();
    const QString profile = manager.profile();
    // After the engine could not resolve the storage server, it is addressed by its number.
    bool isDNSRetryError = false;
    for (int attempt = 0;; ++attempt) {
        if (data->operationCurrentState() != QuarvelOperationDataModel::Running || data->operationErrorCode() != 0)
            return false;
        manager.writeTraceWithString(
            QStringLiteral("call performSyncCheckWithIndexCommand for creating LastCreateTime.txt "));
        if (account->deviceID().isEmpty())
            return true;
        const QString folder = QuarvelOperationFolder::runFolderForProfile(profile, user, QStringLiteral("IntCheckSumLink"));
        if (const Result<bool> made = folder.isEmpty() ? Result<bool>::failure(QString())
                                                       : QuarvelOperationFolder::recreateRunFolder(folder);
            !made) {
            manager.writeTraceWithString(
                QStringLiteral("Sync check folder %1 not made: %2").arg(folder, made.error()), true);
            return true;
        }
        const QString output = QStringLiteral("%1%2_OutData-%3.txt").arg(folder, QStringLiteral("indexCheck")).arg(0);
        const QString error = QStringLiteral("%1%2_ErrorData-%3.txt").arg(folder, QStringLiteral("indexCheck")).arg(0);
        if (manager.opEngineArguments().isEmpty())
            manager.setBackupArguments();
        const QMap<QString, QString> table = manager.opEngineArguments();
        const QString port = attempt == 0 ? argumentOf(table, "--port=") : EngineRelaunchRule::retryPortArgument();
        const QString destination =
            isDNSRetryError && !account->serverIP().isEmpty()
                ? QStringLiteral("%1@%2::home/").arg(user.toLower(), account->serverIP())
                : argumentOf(table, "userAtServer");
        QStringList arguments{ZPLocalizedString(QStringLiteral("ExecuterPathDedupVorn"))};
        arguments += syncCheckArguments(ZPUtility::getFileIndexForDedupUser(user), account->deviceID(), output, error,
                                        argumentOf(table, "proxy"), argumentOf(table, "--password-file=%@"),
                                        argumentOf(table, "--pvt-key=%@"), port, destination);
        QuarvelEngineOneShotRun run(profile);
        // The backup's client waits on this check: a silent engine is told as the pool's are.
        run.setQuietNotice([&manager](std::chrono::seconds quiet) { manager.engineIsWaiting(quiet, {}); });
        const QString runError = run.run(arguments, output, error);
        const QString errorText = run.errors.trimmed();
        if (runError.isEmpty() && errorText.isEmpty()) {
            applyIndexAnswer(
                user, profile, run.output,
                [&manager](const QString &line) { manager.writeTraceWithString(line, true); },
                [data] { return data->operationCurrentState() == QuarvelOperationDataModel::Cancelled; });
            return true;
        }
        if (runError.isEmpty()) {
            manager.writeTraceWithString(
                QStringLiteral("Error occurred during app index(sync check) command = %1\n").arg(errorText));
            QuarvelOperationErrorDataModel record = manager.errorDataModel();
            record.errorDescriptionForSyncCheckErrors(errorText);
            if (record.FailureType() == QuarvelOperationErrorDataModel::Critical) {
                manager.writeTraceWithString(QStringLiteral(" Error while synch check:%1 ").arg(errorText));
                manager.setErrorDataModel(record);
                data->setOperationCurrentState(QuarvelOperationDataModel::Failed);
                manager.completeOperationProcessing();
                return false;
            }
            if (errorText.contains(QLatin1String("qvorn: getaddrinfo"), Qt::CaseInsensitive))
                isDNSRetryError = true;
        } else {
            manager.writeTraceWithString(
                QStringLiteral("Task Error occurred during app index(sync check) command = %1\n").arg(runError));
        }
        if (attempt < 2)
            continue;
        // Three failed checks: nothing is known of the server, so every file is uploaded again.
        const bool reset = resetAllFileStatuses(user, profile);
        manager.writeTraceWithString(
            QStringLiteral("Resetting backup status of all files to 1 as retry count for sync check command "
                           "execeeded 3 (insertedSuccesfully = %1)\n")
                .arg(int(reset)));
        return true;
    }
}

bool QuarvelDBFetchAccountDedupFlows::resetAllFileStatuses(const QString &user, const QString &profile)
{
    const auto db = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!db)
        return false;
    if (!isCheckSumCreationComplete(profile))
        db->resetBackupStatusForAllFilesInCacheDBZpfileForProfile(profile, kOnline);
    return db->resetBackupStatusForAllFilesInZpfileForProfileForBackupType(profile, kOnline);
}

void QuarvelDBFetchAccountDedupFlows::applyIndexAnswer(const QString &user, const QString &profile, const QString &text,
                                                       const std::function<void(const QString &)> &trace,
                                                       const std::function<bool()> &cancelled)
{
    const auto db = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (text.isEmpty() || !db)
        return;
    const QString createTimeFile = userFile(user, QStringLiteral("LastCreateTime.txt"));
    bool readable = false;
    const QString stored = readText(createTimeFile, &readable);
    const IndexAnswer answer = readIndexAnswer(text, readable ? stored : QString(), cancelled);
    const QString &created = answer.newCreateTime;
    if (!created.isEmpty() &&
        !QuarvelOperationFileAccess::replaceFile(createTimeFile, created.toUtf8(), profile))
        trace(QStringLiteral("LastCreateTime.txt could not be written"));
    if (answer.resetAll) {
        resetAllFileStatuses(user, profile);
        return;
    }
    if (answer.lastIndex.isEmpty())
        return;
    ZPUtility::setFileIndexForDedupUser(user, answer.lastIndex);
    // The previous-state copy follows while the enumeration still consults it.
    const bool copyInUse = (!answer.files.isEmpty() || !answer.folders.isEmpty()) && !isCheckSumCreationComplete(profile);
    if (!answer.files.isEmpty()) {
        if (copyInUse)
            db->updateStatusinCacheDBForFilePathsForProfileNameForBackupTypeSetStatus(answer.files, profile, kOnline,
                                                                                     true);
        db->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus(answer.files, profile, kOnline, true);
    }
    if (!answer.folders.isEmpty()) {
        if (copyInUse)
            db->updateBackupStatusInCacheDBZpfileForFolderPaths(answer.folders, profile, kOnline);
        db->updateBackupStatusInZpfileForFolderPaths(answer.folders, profile, kOnline);
    }
    // What changed on the server is no longer a copy the mirror may offer.
    if (answer.accountEntries.isEmpty() && answer.folders.isEmpty())
        return;
    const auto mirror = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile);
    if (!mirror)
        return;
    if (!answer.accountEntries.isEmpty())
        mirror->updateRecordsAccountDBForIndexingWithFiles(answer.accountEntries, profile, kOnline);
    if (!answer.folders.isEmpty())
        mirror->updateRecordsInZpfolderAndZpfileForFolderPaths(answer.folders, profile, kOnline);
}

// ---------------------------------------------------------------------------------------------
// The preparation

bool QuarvelDBFetchAccountDedupFlows::isCheckSumCreationComplete(const QString &profile)
{
    return UserDS::userDsObject()->isChecksumInsertionInProgressForUser(QString(), profile, kOnline) == 2;
}

void QuarvelDBFetchAccountDedupFlows::fetchDeviceIdAndServerRoot(QuarvelDBFetchBackupManager &manager)
{
    const auto account = manager.userObject();
    const QString deviceInfo = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("DeviceInfoPath"))), {account->userName()}));
    if (!QFileInfo::exists(deviceInfo))
        return;
    const QVariantMap info = PropertyList::readDictionary(deviceInfo);
    account->setServerRoot(info.value(QStringLiteral("server_root")).toString());
    account->setDeviceID(info.value(QStringLiteral("device_id")).toString());
}

bool QuarvelDBFetchAccountDedupFlows::prepareBackup(QuarvelDBFetchBackupManager &manager)
{
    const auto data = manager.operationData();
    const QString user = manager.userObject()->userName();
    const QString profile = manager.profile();

    fetchDeviceIdAndServerRoot(manager);
    if (const auto db = database(user, profile))
        db->deleteWaitingHashValuesFromZpChecksumTable();

    if (data->operationCurrentState() == QuarvelOperationDataModel::Cancelled)
        return true;
    // A pass this run asked for ends with the run when it is cancelled or fails.
    const std::shared_ptr<ProfileEnumeration> pass = updateChecksumForEnumerator(manager);
    const auto endPass = qScopeGuard([&] {
        const qint32 state = data->operationCurrentState();
        if (pass &&
            (state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed))
            pass->cancelChecksumPass();
    });
    return processChecksumData(manager, pass);
}

bool QuarvelDBFetchAccountDedupFlows::processChecksumData(QuarvelDBFetchBackupManager &manager,
                                                          const std::shared_ptr<ProfileEnumeration> &pass)
{
    const auto data = manager.operationData();
    const QString user = manager.userObject()->userName();
    const QString profile = manager.profile();
    const bool synced = performSyncCheckWithIndexCommand(manager);
    if (!synced || data->operationErrorCode() != 0 || data->operationCurrentState() != QuarvelOperationDataModel::Running) {
        manager.writeTraceWithString(QStringLiteral("Exit backup as error encountered during synch check"));
        return synced;
    }
    manager.writeTraceWithString(QStringLiteral("IntBackup:Processing Checksum Data for user: %1").arg(user));
    manager.setNonSyncFileCount(0);
    if (pass && !waitForChecksumPass(manager, *pass))
        return false;
    if (data->operationCurrentState() != QuarvelOperationDataModel::Running &&
        data->operationCurrentState() != QuarvelOperationDataModel::Paused)
        return synced;
    // The previous backup's uploads are in the mirror (or the checksum table) before this one
    // looks for link sources there.
    if (data->operationDetailedType() == 0) {
        if (const auto updater = UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(user, profile)) {
            bool traced = false;
            while (updater->isDBUpdateRunning() &&
                   data->operationCurrentState() == QuarvelOperationDataModel::Running) {
                if (!std::exchange(traced, true))
                    manager.writeTraceWithString(QStringLiteral("Waiting for DB updates to completed"));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    // While the walk or its checksums go on, the listing pages what is there and waits for more.
    const auto enumeration = ProfileEnumeration::find(profile, user, kOnline);
    if (enumeration && (enumeration->isEnumerationProgress() || enumeration->checksumCreationStatus() != 2))
        return synced;
    if (enumeration && !enumeration->checksumFailure().isEmpty()) {
        manager.failOperation(QStringLiteral("Backup failed since files of the backup set got no checksum: %1")
                                  .arg(enumeration->checksumFailure()));
        manager.completeOperationProcessing();
        return false;
    }
    const auto db = database(user, profile);
    if (!db)
        return synced;
    const bool continuous = data->operationDetailedType() == 0 && data->operationStartType() == 2;
    const QVariantMap total = continuous ? db->getFileCountAndFileSizeForProfileCDPDedup(profile, kOnline)
                                         : db->getFileCountAndFileSizeForProfile(profile, kOnline);
    const quint64 count = total.value(QStringLiteral("fileCount")).toULongLong();
    manager.setTotalFilesConsidered(count, total.value(QStringLiteral("fileSize")).toULongLong());
    manager.writeTraceWithString(QStringLiteral("Total File count and Size: %1 %2")
                                     .arg(count)
                                     .arg(total.value(QStringLiteral("fileSize")).toULongLong()));
    const QVariantMap sync = continuous ? db->getSyncCountAndFileSizeForProfileCDPDedup(profile, kOnline)
                                        : db->getSyncCountAndFileSizeForProfile(profile, kOnline);
    const quint64 syncCount = sync.value(QStringLiteral("fileCount")).toULongLong();
    if (!sync.isEmpty()) {
        manager.setSyncedFilesFetchedFromDB(syncCount);
        manager.writeTraceWithString(QStringLiteral("Total Sync File count and Size: %1 %2")
                                         .arg(syncCount)
                                         .arg(sync.value(QStringLiteral("fileSize")).toULongLong()));
    }
    if (count != 0 && count == syncCount &&
        data->operationCurrentState() != QuarvelOperationDataModel::Cancelled) {
        manager.completeOperationProcessing();
        return false;
    }
    // With files still to send, the listing pages only those: the ones in sync are counted above.
    const QVariantMap pending = continuous ? db->getNonSyncCountAndFileSizeForProfileCDPDedup(profile, kOnline)
                                           : db->getNonSyncCountAndFileSizeForProfile(profile, kOnline);
    if (pending.isEmpty())
        return synced;
    const quint64 pendingCount = pending.value(QStringLiteral("fileCount")).toULongLong();
    manager.setNonSyncFileCount(pendingCount);
    manager.writeTraceWithString(QStringLiteral("Total Non-Sync File count and Size: %1 %2")
                                     .arg(pendingCount)
                                     .arg(pending.value(QStringLiteral("fileSize")).toULongLong()));
    return synced;
}

std::shared_ptr<ProfileEnumeration>
QuarvelDBFetchAccountDedupFlows::updateChecksumForEnumerator(QuarvelDBFetchBackupManager &manager)
{
    const QString user = manager.userObject()->userName();
    const QString profile = manager.profile();
    UserDS *registry = UserDS::userDsObject();
    if (registry->GetTimerDataForProfileName(profile))
        registry->RemoveTimerDataForProfile(profile);
    const auto enumeration = ProfileEnumeration::find(profile, user, kOnline);
    const auto db = database(user, profile);
    if (!enumeration || !db)
        return nullptr;
    const int status = enumeration->checksumCreationStatus();
    if (status == 1)
        return nullptr;
    manager.writeTraceWithString(QStringLiteral("Before getting getEmptyChecksumTotalFileCountForProfile"));
    const int count = db->getEmptyChecksumTotalFileCountForProfile(profile, kOnline);
    manager.writeTraceWithString(
        QStringLiteral("After getting getEmptyChecksumTotalFileCountForProfile %1 existingEnum obj %2 %3")
            .arg(count)
            .arg(QStringLiteral("%1_%2").arg(profile, kOnline))
            .arg(status));
    if (count <= 0)
        return nullptr;
    manager.writeTraceWithString(
        QStringLiteral("Entered into wait condition untill check sum creation complete"));
    return enumeration->cdpCheckSumCalculation(true) ? enumeration : nullptr;
}

bool QuarvelDBFetchAccountDedupFlows::waitForChecksumPass(QuarvelDBFetchBackupManager &manager,
                                                          ProfileEnumeration &enumeration)
{
    using Clock = std::chrono::steady_clock;
    const auto data = manager.operationData();
    const QuarvelDBFetchTimings timings = manager.timings();
    qint64 progress = enumeration.checksumPassProgress();
    Clock::time_point moved = Clock::now();
    bool traced = false;
    while (enumeration.isChecksumPassRunning() && !enumeration.isStopped()) {
        const qint32 state = data->operationCurrentState();
        if (state != QuarvelOperationDataModel::Running && state != QuarvelOperationDataModel::Paused)
            return true;
        if (const qint64 now = enumeration.checksumPassProgress(); now != progress) {
            progress = now;
            moved = Clock::now();
        } else if (Clock::now() - moved >= timings.checksumPassStallLimit) {
            enumeration.cancelChecksumPass();
            manager.failOperation(
                QStringLiteral(
                    "Backup failed since the checksum pass of the backup set handled no file for %1 s")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(timings.checksumPassStallLimit)
                             .count()));
            manager.completeOperationProcessing();
            return false;
        }
        if (!std::exchange(traced, true))
            manager.writeTraceWithString(
                QStringLiteral("Waiting for checksum to complete during process check sum data"), true);
        std::this_thread::sleep_for(timings.checksumPoll);
    }
    return true;
}

void QuarvelDBFetchAccountDedupFlows::completeServerDatabaseUpdates(QuarvelDBFetchBackupManager &manager)
{
    const auto data = manager.operationData();
    const qint32 state = data->operationCurrentState();
    if (state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed)
        return;
    const auto db = database(manager.userObject()->userName(), manager.profile());
    if (!db)
        return;
    // Files that were neither uploaded nor linked (their first copy failed and no other file of
    // the checksum could stand in) did not reach the server: they count as failed.
    quint64 left = 0;
    quint64 offset = 0;
    for (;;) {
        const QVariantMap page = db->fetchPendingRecordsFromMasterDB(offset, manager.profile(), kOnline,
                                                                     data->operationType(), data->operationStartType());
        const quint64 count = page.value(QStringLiteral("TOTAL_FILE_COUNT")).toULongLong();
        if (count == 0)
            break;
        // Files without a checksum are uploaded one by one and counted by their own uploads.
        const QVariantMap byChecksum = page.value(QStringLiteral("duplicaterecords")).toMap();
        for (auto it = byChecksum.cbegin(); it != byChecksum.cend(); ++it)
            if (it.key() != QLatin1String("NA"))
                left += quint64(it.value().toList().size());
        offset = page.value(QStringLiteral("ROW_ID")).toULongLong();
    }
    if (left == 0)
        return;
    manager.writeTraceWithString(
        QStringLiteral("LINK-FLOW:%1 file(s) were neither uploaded nor linked; they count as failed").arg(left), true);
    manager.addFailedFiles(left);
}
