#include "engine/driver/DriverDedupFlows.h"

#include "engine/driver/DriverChecksumFlow.h"
#include "engine/driver/DriverChecksumLinks.h"
#include "engine/driver/DriverCriticalErrors.h"
#include "engine/driver/DriverDatabaseLoops.h"
#include "engine/driver/DriverEndServices.h"
#include "engine/driver/DriverJobEnds.h"
#include "engine/driver/DriverSyncCheck.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyDatabaseSource.h"
#include "engine/lists/QuarvelDBFetchAccountDedupFlows.h"
#include "engine/operations/ProfileEnumeration.h"
#include "engine/runner/QuarvelEngineOneShotRun.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "common/platform/ChildProcessSpawner.h"

#include <QFile>

#include <thread>

namespace {
const QString kOnline = QStringLiteral("Online");
} // namespace

DriverDedupFlows::DriverDedupFlows(Parts parts) : m(std::move(parts))
{
    DriverSyncedProgress::Hooks synced;
    synced.addBackedUpFile = [this](const QString &path) { m.services.addBackedUpFile(path); };
    synced.sendProgress = m.sendProgressMessage;
    synced.trace = [this](const QString &line) { m.services.daemonTrace(line); };
    synced.timerStarted = m.runStarted;
    synced.batteryStatus = m.batteryStatus;
    synced.cancelBackup = m.cancelBackup;
    mSynced = std::make_unique<DriverSyncedProgress>(m.state, m.accountType, synced);
    DriverDedupUploads::Hooks uploads;
    uploads.cancelled = [this] { return cancelled(); };
    uploads.startEngine = m.startEngine;
    uploads.syncedFile = [this](const QVariantMap &record) { mSynced->update(record); };
    mUploads = std::make_unique<DriverDedupUploads>(m.state, m.files, m.accountType, uploads);
}

DriverDedupFlows::~DriverDedupFlows() = default;

std::shared_ptr<DataBaseController> DriverDedupFlows::database() const
{
    return UserDS::userDsObject()->dbControllerForUser(m.account, m.profile);
}

bool DriverDedupFlows::cancelled() const
{
    std::lock_guard lock(m.state.lock());
    return m.state.mIsBackupCancel || m.state.mAccountUnderMaintananceErrFlag;
}

// Waits in short steps so that a cancel ends the wait early.
void DriverDedupFlows::fillUploadHooks(DriverDatabaseLoops::Hooks &loops)
{
    loops.writeForUpload = [this](const QVariantList &records) { mUploads->writeForUpload(records); };
    loops.enginesRunning = [this] { return m.engineRunning(1) || m.engineRunning(2); };
    loops.stopSequence = [this] {
        m.ends.stopSequence(QStringLiteral("Close Progress window.6"),
                            QStringLiteral("Retry count set to zero called from write Backup set objects to file1 function"));
    };
    loops.updateStatusClean = [this] { m.services.updateStatusCleanInDBInBackground(); };
    loops.sendProgress = [this](const QVariantMap &) { m.services.sendProgress(QStringLiteral("SizeCalculated")); };
    loops.wait = [this](std::chrono::seconds pause) { wait(pause); };
    loops.scheduleTrace = [this](const QString &line) { m.services.trace(line); };
}

void DriverDedupFlows::wait(std::chrono::milliseconds pause) const
{
    const auto scaled = std::chrono::milliseconds(qint64(double(pause.count()) * m.pauseScale));
    const auto end = std::chrono::steady_clock::now() + scaled;
    while (std::chrono::steady_clock::now() < end && !cancelled() && !mEnded)
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(scaled, std::chrono::milliseconds(50)));
}

QString DriverDedupFlows::portArgument() const
{
    std::lock_guard lock(m.state.lock());
    const QString port = m.state.portNumber;
    return port.startsWith(QLatin1String("--port=")) ? port : QStringLiteral("--port=") + port;
}

void DriverDedupFlows::fail(const QString &reason)
{
    m.services.daemonTrace(reason);
    m.services.sessionLine(reason);
    m.services.daemonSessionLine(reason);
    {
        std::lock_guard lock(m.state.lock());
        m.state.isFailureMessage = true;
        ++m.state.mFailureCount;
    }
    m.services.countBackupFailure(reason);
    m.services.sendReports(reason);
    m.ends.stopSequence(QStringLiteral("Close Progress window.6"), reason);
}

bool DriverDedupFlows::walkAndChecksum()
{
    const Account account = m.inputs ? m.inputs() : Account{};
    mEnumeration = ProfileEnumeration::find(m.profile, m.account, kOnline);
    if (!mEnumeration) {
        UserDS *registry = UserDS::userDsObject();
        mEnumeration = ProfileEnumeration::create(
            {.userName = m.account,
             .profileName = m.profile,
             .backupType = kOnline,
             .port = registry->getVornSrvPort(m.profile),
             .encodedPassword = {},
             .encodedPrivateKey = {},
             .userAtServer = QStringLiteral("%1@%2::home/").arg(account.user.toLower(), account.server)});
    }
    if (!mEnumeration) {
        fail(kNoEnumeration);
        return false;
    }
    // A walk already under way is waited for; otherwise the set is walked now. After a complete
    // walk the database is copied first, as for the engine's scheduled walks: the new walk then
    // keeps what is known of unchanged files (backed up or not) instead of recording them anew.
    const auto db = database();
    if (!mEnumeration->isEnumerationProgress()) {
        if (db && mEnumeration->checksumCreationStatus() == 2)
            db->copyMainDBToCacheDB();
        mEnumeration->startEnumeration();
    }
    using Clock = std::chrono::steady_clock;
    qint64 progress = -1;
    Clock::time_point moved = Clock::now();
    if (db && db->getEmptyChecksumTotalFileCountForProfile(m.profile, kOnline) > 0)
        mEnumeration->cdpCheckSumCalculation(true);
    while ((mEnumeration->isEnumerationProgress() || mEnumeration->isChecksumPassRunning()) &&
           !mEnumeration->isStopped()) {
        if (cancelled()) {
            mEnumeration->cancelChecksumPass();
            return false;
        }
        const qint64 now = mEnumeration->checksumPassProgress() + mEnumeration->fileCountUpdationForDedup();
        if (now != progress) {
            progress = now;
            moved = Clock::now();
        } else if (Clock::now() - moved >= m.checksumStallLimit) {
            mEnumeration->cancelChecksumPass();
            fail(kChecksumsStalled);
            return false;
        }
        wait(std::chrono::milliseconds(200));
    }
    return true;
}

void DriverDedupFlows::takeEjectedVolumes()
{
    const auto object = mEnumeration ? mEnumeration->object() : nullptr;
    if (!object)
        return;
    const QSet<QString> volumes = object->ejectedVolumesSet();
    std::lock_guard lock(m.state.lock());
    m.state.ejectedVolumeSetForScheduleBackup.unite(volumes);
}

bool DriverDedupFlows::syncCheck()
{
    const Account account = m.inputs ? m.inputs() : Account{};
    DriverSyncCheck::Hooks hooks;
    hooks.fileIndex = [this] { return ZPUtility::getFileIndexForDedupUser(m.account); };
    hooks.portArgument = [this] { return portArgument(); };
    hooks.passwordFileArgument = [account] {
        return account.passwordFile.isEmpty() ? QString() : QStringLiteral("--password-file=") + account.passwordFile;
    };
    hooks.privateKeyArgument = [account] {
        return account.keyFile.isEmpty() ? QString() : QStringLiteral("--pvt-key=") + account.keyFile;
    };
    hooks.destination = [account] { return QStringLiteral("%1@%2::home/").arg(account.user.toLower(), account.server); };
    hooks.proxyArgument = [account] { return account.proxyArgument; };
    // The runner hands the output over and removes the files: the answer is kept here.
    auto answer = std::make_shared<QString>();
    hooks.runEngine = [this, account, answer](const QStringList &arguments) {
        QString output, error;
        for (const QString &argument : arguments) {
            if (argument.startsWith(QLatin1String("--o=")))
                output = argument.mid(4);
            else if (argument.startsWith(QLatin1String("--e=")))
                error = argument.mid(4);
        }
        QStringList command{account.executable};
        // An absent secret file is no argument at all.
        for (const QString &argument : arguments)
            if (!argument.isEmpty())
                command << argument;
        QuarvelEngineOneShotRun run(m.profile);
        DriverSyncCheck::RunResult result;
        result.taskError = run.run(command, output, error);
        result.errorFileRead = result.taskError.isEmpty();
        result.errorFileText = run.errors.trimmed();
        *answer = run.output;
        return result;
    };
    hooks.parseIndexResponse = [this, answer](const QString &) {
        QuarvelDBFetchAccountDedupFlows::applyIndexAnswer(m.account, m.profile, *answer,
                                                         [this](const QString &line) { m.services.daemonTrace(line); });
    };
    hooks.criticalErrorHandling = [this](const QString &text) { return criticalErrorHandling(text); };
    hooks.resetAllFiles = [this] { return QuarvelDBFetchAccountDedupFlows::resetAllFileStatuses(m.account, m.profile); };
    hooks.waitBeforeRetry = [this](std::chrono::seconds pause) {
        wait(pause);
        return !cancelled();
    };
    hooks.dedupTrace = [this](const QString &line) { m.services.trace(line); };
    hooks.scheduleTrace = hooks.dedupTrace;
    hooks.interactiveTrace = hooks.dedupTrace;
    return DriverSyncCheck(m.state, hooks).perform();
}

bool DriverDedupFlows::criticalErrorHandling(const QString &text)
{
    bool continuous = false;
    {
        std::lock_guard lock(m.state.lock());
        continuous = m.state.mISCDPBackupRunning;
    }
    const auto outcome = DriverCriticalErrors::classify(text, m.account, continuous);
    if (!outcome)
        return false;
    m.ends.criticalErrorEnd(*outcome);
    return true;
}

void DriverDedupFlows::dedupCleaupSection()
{
    mEnded = true;
    mUploads->linkQueue().cancelAllOperations();
}

void DriverDedupFlows::run()
{
    mEnded = false;
    // The work folder of the flow's engine runs is the profile user's, made again per run.
    const QString work = QuarvelOperationFolder::runFolderForProfile(m.profile, m.account, QStringLiteral("SchCheckSumLink"));
    if (const Result<bool> made = work.isEmpty() ? Result<bool>::failure(QString())
                                                 : QuarvelOperationFolder::recreateRunFolder(work);
        !made) {
        fail(QStringLiteral(
                 "Unable to perform the Backup operation. Reason : The work folder %1 cannot be made (%2).")
                 .arg(work, made.error()));
        return;
    }
    {
        std::lock_guard lock(m.state.lock());
        m.state.checkSumVornTempPath = work.endsWith(QLatin1Char('/')) ? work : work + QLatin1Char('/');
        m.state.isEngine1Started = m.state.isEngine2Started = 0;
        m.state.mBackupsetFileCount = 0;
    }
    if (!walkAndChecksum())
        return;
    // Every flow's summary names the drives the walk found gone; those that go later are added
    // when the flows end.
    takeEjectedVolumes();
    const auto db = database();
    if (!db) {
        fail(kNoEnumeration);
        return;
    }
    auto enumerationRunning = [this] { return mEnumeration && mEnumeration->isEnumerationProgress(); };
    auto checksumStatus = [this] { return mEnumeration ? mEnumeration->checksumCreationStatus() : 2; };
    auto cleanUp = [this] { m.ends.cleanUpSection(); };

    DriverDatabaseLoops::Hooks loops;
    loops.fetchPage = [this, db](quint64 offset, bool pendingOnly) {
        QVariantMap page = db->fetchConsideredFilesFromDBwithOffSet(offset, m.profile, kOnline, pendingOnly);
        QVariantMap records;
        for (const char *kind : {"AllFiles", "SYNC_TOTAL_FILE_COUNT"})
            for (const QVariant &entry : page.take(QString::fromLatin1(kind)).toList()) {
                const QVariantMap record = entry.toMap();
                records.insert(record.value(QStringLiteral("FILE_PATH")).toString(), record);
            }
        if (records.isEmpty())
            return QVariantMap();
        records.insert(QStringLiteral("ROW_ID"), page.value(QStringLiteral("ROW_ID")));
        records.insert(QStringLiteral("TOTAL_FILE_SIZE"), page.value(QStringLiteral("TOTAL_FILE_SIZE")));
        return records;
    };
    loops.enumerationInProgress = enumerationRunning;
    loops.checksumStatus = checksumStatus;
    loops.fileTotals = [this, db] { return db->getFileCountAndFileSizeForProfile(m.profile, kOnline); };
    loops.nonSyncTotals = [this, db] { return db->getNonSyncCountAndFileSizeForProfile(m.profile, kOnline); };
    fillUploadHooks(loops);
    loops.cleanUpSection = cleanUp;
    // The drives of the set the enumeration found gone go into the job's summary and report.
    const auto addEjectedVolumes = [this] { takeEjectedVolumes(); };
    loops.addEjectedVolumes = addEjectedVolumes;
    DriverDatabaseLoops pages(m.state, loops);

    DriverChecksumFlow::Hooks flow;
    flow.removeTimerData = [this] {
        UserDS *registry = UserDS::userDsObject();
        if (registry->GetTimerDataForProfileName(m.profile))
            registry->RemoveTimerDataForProfile(m.profile);
    };
    flow.syncCheck = [this] { return syncCheck(); };
    flow.enumerationInProgress = enumerationRunning;
    flow.checksumStatus = checksumStatus;
    flow.fileTotals = loops.fileTotals;
    flow.syncTotals = [this, db] { return db->getSyncCountAndFileSizeForProfile(m.profile, kOnline); };
    flow.nonSyncTotals = loops.nonSyncTotals;
    flow.accountType = [this] { return m.accountType; };
    flow.cleanUpSection = cleanUp;
    flow.addEjectedVolumes = addEjectedVolumes;
    flow.updateConsidered = [this, db] { db->updateConsideredInZpfileBasedOnBackupStatusForProfile(m.profile, kOnline); };
    flow.deleteChecksumRecords = [this, db] {
        db->deleteRecordsFromChecksumForProfileForBackupType(m.profile, kOnline);
    };
    flow.addUniqueChecksums = [this, db] {
        DriverChecksumFlow::TableHooks table;
        table.insertUniqueChecksums = [this, db] {
            return db->insertChecksumInzpchecksumForProfileName(m.profile, kOnline);
        };
        table.cancelled = [this] { return cancelled(); };
        table.stopForCancel = [this] { m.ends.cleanUpSection(); };
        table.dedupTrace = [this](const QString &line) { m.services.trace(line); };
        table.daemonTrace = [this](const QString &line) { m.services.daemonTrace(line); };
        DriverChecksumFlow::addUniqueChecksumsIntoChecksumTable(m.state, m.account, m.profile, table);
    };
    flow.fetchChecksumsAndUpload = [this, db] { fetchChecksumsAndUpload(db); };
    flow.fetchForNonDedupUser = [&pages] { pages.fetchRecordsForNonDedupUser(); };
    flow.dedupTrace = [this](const QString &line) { m.services.trace(line); };
    DriverChecksumFlow(m.state, flow).processChecksumData();
}

void DriverDedupFlows::runProduction()
{
    mEnded = false;
    {
        std::lock_guard lock(m.state.lock());
        m.state.isEngine1Started = m.state.isEngine2Started = 0;
        m.state.mBackupsetFileCount = 0;
    }
    const Account account = m.inputs ? m.inputs() : Account{};
    const auto walker = ChildUser::forName(m.profile);
    if (!walker) {
        fail(kNoEnumeration);
        return;
    }
    std::optional<LegacyDatabaseSource> source;
    QString failure;

    DriverDatabaseLoops::Hooks loops;
    loops.restartWalk = [&] {
        LegacyDatabaseSource::Account details;
        details.user = m.account;
        details.profile = m.profile;
        details.port = UserDS::userDsObject()->getVornSrvPort(m.profile);
        details.userAtServer = QStringLiteral("%1@%2::home/").arg(account.user.toLower(), account.server);
        const ChildUser user = walker.value();
        details.mayList = [user](const QString &folder) { return LegacyDatabaseSource::userMayList(folder, user); };
        source = LegacyDatabaseSource::storage(details, &failure);
        return source.has_value();
    };
    // A page whose rows all lie below folders the user cannot reach is passed over: the loop
    // takes an empty page for the end of what the walk has written so far.
    loops.fetchEnumeratedPage = [&source](quint64 offset) {
        LegacyDatabaseFeed::Page page;
        qint64 from = qint64(offset);
        do {
            page = source->hooks.readPage(from);
            if (page.lastRowId <= from)
                return QVariantMap();
            from = page.lastRowId;
        } while (page.rows.isEmpty());
        QVariantMap records;
        for (const QVariantMap &row : std::as_const(page.rows))
            records.insert(row.value(QStringLiteral("FILE_PATH")).toString(), row);
        records.insert(QStringLiteral("ROW_ID"), quint64(page.lastRowId));
        records.insert(QStringLiteral("TOTAL_FILE_SIZE"), page.bytes);
        return records;
    };
    loops.enumerationInProgress = [&source] { return source && source->hooks.walkInProgress(); };
    loops.fileTotals = [&source] {
        std::optional<LegacyDatabaseFeed::Totals> totals;
        if (source)
            totals = source->hooks.readTotals();
        if (!totals)
            return QVariantMap();
        return QVariantMap{{QStringLiteral("fileCount"), totals->files}, {QStringLiteral("fileSize"), totals->bytes}};
    };
    loops.takeWalkResults = [this, &source] {
        const bool excluded = source->excluded();
        std::lock_guard lock(m.state.lock());
        m.state.mISFileExcluded = excluded;
        m.state.ejectedVolumeSetForScheduleBackup.unite(source->ejectedVolumes());
    };
    loops.stopWalk = [&source] {
        if (source && source->stopWalk)
            source->stopWalk();
    };
    fillUploadHooks(loops);
    loops.cleanUpSection = [this] { m.ends.cleanUpSection(); };
    if (!DriverDatabaseLoops(m.state, loops).fetchRecordsForProductionUser())
        fail(QStringLiteral("Unable to perform the Backup operation. Reason : %1").arg(failure));
}

QString DriverDedupFlows::runOneShot(const QStringList &arguments)
{
    const Account account = m.inputs ? m.inputs() : Account{};
    QString output, error;
    QStringList command{account.executable};
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--o=")))
            output = argument.mid(4);
        else if (argument.startsWith(QLatin1String("--e=")))
            error = argument.mid(4);
        // An absent secret file is no argument at all.
        if (!argument.isEmpty() && argument != QLatin1String("--pvt-key=") && argument != QLatin1String("--password-file="))
            command << argument;
    }
    QuarvelEngineOneShotRun run(m.profile);
    const QString failure = run.run(command, output, error);
    // The runner handed the answer over and removed its files; the readers of the answer and
    // the error file find them again in the root run folder, where only root makes files.
    for (const auto &[path, text] : {std::pair{output, run.output}, std::pair{error, run.errors}}) {
        if (path.isEmpty())
            continue;
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
            m.services.daemonTrace(QStringLiteral("The engine's answer %1 cannot be kept: %2").arg(path, file.errorString()));
    }
    return failure.isEmpty() ? run.errors.trimmed() : failure;
}

void DriverDedupFlows::fetchChecksumsAndUpload(const std::shared_ptr<DataBaseController> &db)
{
    const Account account = m.inputs ? m.inputs() : Account{};
    DriverChecksumLinks::Hooks hooks;
    hooks.cancelled = [this] { return cancelled(); };
    hooks.ended = [this] { return mEnded.load(); };
    hooks.checksumPage = [this, db] {
        return db->fetchCheckSumWithOffSet(0, m.profile, kOnline).value(QStringLiteral("HASH_VALUES")).toStringList();
    };
    hooks.fileForEachChecksum = [this, db](const QStringList &checksums) {
        return db->fetchSingleFileWithChecksumsInfo(checksums, m.profile, kOnline);
    };
    hooks.otherFilesOfChecksums = [this, db](const QStringList &checksums) {
        return db->fetchAllFilesForMultipleChecksums(checksums, m.profile, kOnline);
    };
    hooks.filesNotConsidered = [this, db] { return qint64(db->getTotalFileCountNotConsideredForProfile(m.profile, kOnline)); };
    hooks.emptyFiles = [this, db] { return db->fetchZeroKBFilesForProfileName(m.profile, kOnline); };
    hooks.markNotConsidered = [this, db](const QString &path) {
        db->setConsideredInZpchecksumAsValue(false, path, m.profile, kOnline);
    };
    hooks.deleteChecksumRecords = [this, db] { db->deleteRecordsFromChecksumForProfileForBackupType(m.profile, kOnline); };
    hooks.engine.writeInput = [this](const QString &path, const QString &contents) {
        const Result<bool> written =
            QuarvelOperationFileAccess::writeRunFile(path, contents.toUtf8(), m.profile);
        if (written)
            return true;
        m.services.daemonTrace(
            QStringLiteral("In writeFile -- file (%1) couldn't be written due to following error (%2)")
                .arg(path, written.error()));
        return false;
    };
    hooks.engine.runEngine = [this](const QStringList &arguments) { return runOneShot(arguments); };
    hooks.engine.portArgument = [this] { return portArgument(); };
    hooks.engine.passwordFileArgument = [account] { return QStringLiteral("--password-file=") + account.passwordFile; };
    hooks.engine.privateKeyArgument = [account] { return QStringLiteral("--pvt-key=") + account.keyFile; };
    hooks.engine.destination = [account] { return QStringLiteral("%1@%2::home/").arg(account.user.toLower(), account.server); };
    hooks.engine.userName = [this] { return m.account; };
    hooks.writeForUpload = [this](const QVariantList &records) { mUploads->writeForUpload(records); };
    hooks.enginesRunning = [this] { return m.engineRunning(1) || m.engineRunning(2); };
    hooks.nonUploadedFile = [this](const QVariantMap &record, bool linkCreated) {
        DriverLinkResponses::nonUploadedFile(
            record, linkCreated, [this](const QString &path) { m.services.addBackedUpFile(path); },
            [this](const QString &line) {
                m.services.daemonSessionLine(line);
                m.services.sessionLine(line);
                OnlineLogController::SharedOnlineLogController()->AppendOperationMessage(line);
            });
    };
    hooks.errorHooks.handleCancelAccount = m.handleCancelAccount;
    hooks.errorHooks.markNotConsidered = hooks.markNotConsidered;
    hooks.errorHooks.encryptionKeyRefused = [this] {
        m.services.closeProgressWindow();
        m.services.sendClientMessage(QStringLiteral("IncorrectEncryptionKey"));
    };
    hooks.errorHooks.trace = [this](const QString &line) { m.services.daemonTrace(line); };
    hooks.stopSequence = [this] {
        m.ends.stopSequence(QStringLiteral("Close Progress window.6"),
                            QStringLiteral("Retry count set to zero called from write Backup set objects to file1 function"));
    };
    hooks.resetForCancel = [this, db] {
        {
            std::lock_guard lock(m.state.lock());
            m.state.mIsBackupRunning = false;
        }
        db->deleteRecordsFromChecksumForProfileForBackupType(m.profile, kOnline);
    };
    hooks.cleanUpSection = [this] { m.ends.cleanUpSection(); };
    hooks.sizeCalculated = [this] { m.services.sendProgress(QStringLiteral("SizeCalculated")); };
    hooks.wait = [this](std::chrono::milliseconds pause) { wait(pause); };
    hooks.dedupTrace = [this](const QString &line) { m.services.trace(line); };
    hooks.daemonTrace = [this](const QString &line) { m.services.daemonTrace(line); };
    hooks.stallLimit = m.linkStallLimit;
    hooks.syncedProgress = [this](const QVariantMap &record) { mSynced->update(record); };
    mChecksumLinks = std::make_unique<DriverChecksumLinks>(m.state, hooks, mUploads->linkQueue());
    mChecksumLinks->fetchChecksumsFromDBAndUploadFiles();
}
