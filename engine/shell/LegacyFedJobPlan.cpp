#include "engine/shell/LegacyFedJobPlan.h"

#include "common/account/DedupStatusFile.h"
#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyBatchLists.h"
#include "engine/legacy/LegacyChecksumFlow.h"
#include "engine/legacy/LegacyDedupSyncCheck.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/StandardPath.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/runner/QVCommandExcecuter.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFile>
#include <QFileInfo>

#include <thread>

namespace {

const QString kOnline = QStringLiteral("Online");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

void dedupTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, true);
}

LegacyDatabaseSource::Account walkerOf(const LegacyJobStart &start, const QuarvelUserData &account)
{
    LegacyDatabaseSource::Account walker;
    walker.user = account.userName();
    walker.profile = start.profile;
    walker.port = UserDS::userDsObject()->getVornSrvPort(start.profile);
    walker.encodedPassword = account.encodedPwd();
    walker.encodedPrivateKey = account.encodedPrivKey();
    walker.userAtServer = QStringLiteral("%1@%2::home/").arg(account.userName().toLower(), account.vornServerIP());
    return walker;
}

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// The account's file of the last index re-creation time, beside its device file.
QString lastCreateTimeFile(const QString &account)
{
    const QString deviceInfo = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("DeviceInfoPath"))), {account}));
    return QFileInfo(deviceInfo).absolutePath() + QStringLiteral("/LastCreateTime.txt");
}

QString checkSumFolder(const VornOperationManager::Settings &s)
{
    const QString folder =
        QuarvelOperationFolder::runFolderForProfile(s.profile, s.account, QStringLiteral("IntCheckSumLink"));
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QVariantList valuesOf(const QVariantMap &map)
{
    return map.values();
}

QList<QVariantMap> recordsOf(const QVariantList &list)
{
    QList<QVariantMap> records;
    for (const QVariant &entry : list)
        records << entry.toMap();
    return records;
}

// A type-1 account's checksum and link flow on the profile's database; the engine runs as the
// profile's user with the account's owner-only secret files.
std::shared_ptr<LegacyChecksumFlow> checksumFlow(const VornOperationManager::Settings &s,
                                                 const std::shared_ptr<DataBaseController> &db, const ChildUser &runAs)
{
    LegacyChecksumFlow::Settings settings;
    settings.workFolder = checkSumFolder(s);
    settings.account.portArgument = s.portArgument;
    settings.account.user = s.account;
    settings.account.serverIP = s.server;
    settings.account.passwordFileArgument = QStringLiteral("--password-file=") + s.passwordFile;
    if (!s.keyFile.isEmpty())
        settings.account.privateKeyArgument = QStringLiteral("--pvt-key=") + s.keyFile;
    settings.user = s.account;
    settings.profile = s.profile;
    const QString executable = s.executable;
    settings.runEngine = [executable, runAs](const QStringList &arguments, const QString &errorFile) {
        QFile::remove(errorFile);
        QVCommandExcecuter runner;
        runner.setCommandString(executable);
        runner.setCommandArguments(arguments);
        runner.setRunAs(runAs);
        runner.setEnvironment({{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                               {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}});
        QString standardError;
        qint32 pid = 0;
        runner.excecute(&standardError, &pid);
        if (!runner.launchError().isEmpty())
            return runner.launchError();
        return (readText(errorFile).value_or(QString()) + QLatin1Char('\n') + standardError).trimmed();
    };
    const QString profile = s.profile;
    settings.writeInput = [profile](const QString &path, const QString &text) {
        return LegacyBatchLists::writeFile(path, text, profile);
    };
    settings.trace = [](const QString &line) { trace(line); };

    LegacyChecksumFlow::Database d;
    d.prepare = [db, profile] {
        db->updateConsideredInZpfileBasedOnBackupStatusForProfile(profile, kOnline);
        db->deleteRecordsFromChecksumForProfileForBackupType(profile, kOnline);
    };
    d.insertUniqueChecksums = [db, profile] { return db->insertChecksumInzpchecksumForProfileName(profile, kOnline); };
    d.nextChecksums = [db, profile] {
        return db->fetchCheckSumWithOffSet(0, profile, kOnline).value(QStringLiteral("HASH_VALUES")).toStringList();
    };
    d.firstFiles = [db, profile](const QStringList &checksums) {
        return recordsOf(valuesOf(db->fetchSingleFileWithChecksumsInfo(checksums, profile, kOnline)));
    };
    d.otherFiles = [db, profile](const QStringList &checksums) {
        return recordsOf(db->fetchAllFilesForMultipleChecksums(checksums, profile, kOnline));
    };
    d.notConsidered = [db, profile] {
        return quint64(std::max(0, db->getTotalFileCountNotConsideredForProfile(profile, kOnline)));
    };
    d.emptyFiles = [db, profile] { return recordsOf(db->fetchZeroKBFilesForProfileName(profile, kOnline)); };
    return std::make_shared<LegacyChecksumFlow>(std::move(settings), std::move(d));
}

// The sync check of a dedup account: what the server holds is marked in the profile's database
// before the feed reads it. Answers the reason the job cannot go on (empty when it can).
QString syncCheck(const LegacyJobStart &start, const VornOperationManager::Settings &s,
                  const std::shared_ptr<DataBaseController> &db)
{
    const QString folder = checkSumFolder(s);
    if (const Result<bool> made = folder.isEmpty() ? Result<bool>::failure(QString())
                                                   : QuarvelOperationFolder::recreateRunFolder(folder);
        !made)
        return QStringLiteral("Unable to start the backup: the sync check's folder could not be made (%1)")
            .arg(made.error());
    const auto runAs = ChildUser::forName(s.profile);
    if (!runAs)
        return QStringLiteral("Unable to start the backup: the profile \"%1\" is no user of this machine").arg(s.profile);

    LegacyDedupSyncCheck::Settings settings;
    settings.workFolder = folder;
    settings.lastCreateTimeFile = lastCreateTimeFile(s.account);
    settings.fileIndex = ZPUtility::getFileIndexForDedupUser(s.account);
    settings.deviceId = s.deviceId;
    settings.passwordFileArgument = QStringLiteral("--password-file=") + s.passwordFile;
    if (!s.keyFile.isEmpty())
        settings.privateKeyArgument = QStringLiteral("--pvt-key=") + s.keyFile;
    settings.portArgument = s.portArgument;
    settings.destination = QStringLiteral("%1@%2::home/").arg(s.account.toLower(), s.server);
    settings.proxyArgument = s.proxyArgument;

    QString failure;
    const QString profile = s.profile;
    const QString account = s.account;
    LegacyDedupSyncCheck::Hooks hooks;
    hooks.runEngine = [&](const QStringList &arguments, const QString &output, const QString &error) {
        QFile::remove(output);
        QFile::remove(error);
        QVCommandExcecuter runner;
        runner.setCommandString(s.executable);
        runner.setCommandArguments(arguments);
        runner.setRunAs(runAs.value());
        runner.setEnvironment({{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                               {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}});
        QString standardError;
        qint32 pid = 0;
        runner.excecute(&standardError, &pid);
        LegacyDedupSyncCheck::Run run;
        run.standardError = runner.launchError().isEmpty() ? standardError.trimmed() : runner.launchError();
        run.errorFile = readText(error);
        run.output = readText(output).value_or(QString());
        return run;
    };
    hooks.resetAllFiles = [db, profile] {
        return db->resetBackupStatusForAllFilesInZpfileForProfileForBackupType(profile, kOnline);
    };
    hooks.storeIndex = [account](const QString &index) { ZPUtility::setFileIndexForDedupUser(account, index); };
    hooks.markFiles = [db, profile](const QStringList &files) {
        db->updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus(files, profile, kOnline, true);
    };
    hooks.markFolders = [db, profile](const QStringList &folders) {
        db->updateBackupStatusInZpfileForFolderPaths(folders, profile, kOnline);
    };
    hooks.failJob = [&failure](int code, const QString &description) {
        failure = QStringLiteral("%1 (error %2)").arg(description).arg(code);
    };
    const auto stopped = start.stopped;
    hooks.stopped = [stopped] { return stopped && stopped->load(); };
    hooks.wait = [stopped](std::chrono::seconds pause) {
        // A stop ends the pause early.
        for (auto left = std::chrono::milliseconds(pause); left.count() > 0 && !(stopped && stopped->load());
             left -= std::chrono::milliseconds(200))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    hooks.trace = [](const QString &line) { trace(line); };
    LegacyDedupSyncCheck check(std::move(settings), std::move(hooks));
    if (check.perform())
        return {};
    if (!failure.isEmpty())
        return failure;
    return QStringLiteral("The backup was stopped before it started");
}

} // namespace

QString LegacyFedJobPlan::prepare(LegacyTransferJob::Plan &plan, const LegacyJobStart &start,
                                  const QuarvelUserData &account, std::function<bool(const QString &folder)> mayList)
{
    const VornOperationManager::Settings &s = plan.manager;
    // Rsync accounts send their walked set through their own manager, which has no feed.
    if (plan.rsync)
        return {};
    if (start.dedupAccount && s.accountType != 1 && s.accountType != 2)
        return {};
    const QString statusFile = StandardPath::standardize(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("UserStatusForDedup"), start.profile, {start.user}));
    if (!DedupStatusFile::flowsOn(ProfileFiles::readPropertyList(statusFile, start.profile)))
        return {};
    QString error;
    LegacyDatabaseSource::Account walker = walkerOf(start, account);
    walker.mayList = std::move(mayList);
    if (!start.dedupAccount) {
        plan.fed = LegacyDatabaseSource::storage(walker, &error);
        return plan.fed ? QString() : error;
    }
    dedupTrace(QStringLiteral("ExecuteBackup : check new vorn Status From Plist = 1"));
    // A dedup account's walk takes its set from the order file; without one the job walks the
    // backup set itself, as it did before.
    const QString orderFile = StandardPath::standardize(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("DedupBackupsetOrder"), start.profile, {start.user}));
    if (ProfileFiles::readPropertyList(orderFile, start.profile).toMap().isEmpty()) {
        trace(QStringLiteral("IntBackup: no dedup backup set order (%1): the job walks its backup set").arg(orderFile));
        return {};
    }
    const std::shared_ptr<DataBaseController> db =
        UserDS::userDsObject()->dbControllerForUser(account.userName(), start.profile);
    if (!db)
        return QStringLiteral("Unable to start the backup: the backup state of the profile %1 cannot be opened")
            .arg(start.profile);
    if (const QString problem = syncCheck(start, s, db); !problem.isEmpty()) {
        dedupTrace(QStringLiteral("return from processChecksumData int backup"));
        return problem;
    }
    dedupTrace(QStringLiteral("IntBackup:Processing Checksum Data for user: %1 \n").arg(account.userName()));
    // What the profile's database holds once the server's index is applied.
    const QVariantMap totals = db->getFileCountAndFileSizeForProfile(start.profile, kOnline);
    dedupTrace(QStringLiteral("Total File count and Size: %1 %2 \n")
                   .arg(totals.value(QStringLiteral("fileCount")).toLongLong())
                   .arg(totals.value(QStringLiteral("fileSize")).toLongLong()));
    const QVariantMap nonSync = db->getNonSyncCountAndFileSizeForProfile(start.profile, kOnline);
    dedupTrace(QStringLiteral("Total Non-Sync File count and Size: %1 %2 \n")
                   .arg(nonSync.value(QStringLiteral("fileCount")).toULongLong())
                   .arg(nonSync.value(QStringLiteral("fileSize")).toULongLong()));
    // Type 1: once the walk has made the checksums, the checksum and link flow sends the files the
    // sync check left waiting.
    if (s.accountType == 1) {
        const auto runAs = ChildUser::forName(s.profile);
        if (!runAs)
            return QStringLiteral("Unable to start the backup: the profile \"%1\" is no user of this machine")
                .arg(s.profile);
        plan.fed = LegacyDatabaseSource::dedupType2(walker, true, &error);
        if (!plan.fed)
            return error;
        plan.fed->kind = LegacyDatabaseFeed::Kind::DedupType1;
        plan.fed->hooks.checksumFlow = checksumFlow(s, db, runAs.value());
        return {};
    }
    // Rows the sync check left waiting are the job; without any, every considered row is read and
    // those already held count as done.
    const bool pendingOnly = nonSync.value(QStringLiteral("fileCount")).toULongLong() != 0;
    plan.fed = LegacyDatabaseSource::dedupType2(walker, pendingOnly, &error);
    return plan.fed ? QString() : error;
}
