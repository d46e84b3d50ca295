#include "engine/enumeration/DedupChecksumCreator.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/ContinuousProtectionSettings.h"
#include "engine/enumeration/DedavirOrodCheckDedup.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelCoreOperationProcessLibProtocol.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

const QString kDateFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

// Runs the engine to its end on this thread; ends it when `halted` answers true.
class ChecksumRun : public QuarvelCoreOperationProcessLibProtocol {
public:
    ChecksumRun(ChecksumSubject &subject, std::chrono::milliseconds stopPoll, std::function<bool()> halted)
        : mSubject(subject), mHalted(std::move(halted)), mRunner(this)
    {
        QuarvelEngineTimings timings;
        timings.readInterval = stopPoll;
        timings.completionPause = std::chrono::milliseconds(0);
        mRunner.setTimings(timings);
    }
    // False when the engine could not be started or was ended by a signal.
    bool run(const QStringList &arguments, const QString &output, const QString &error)
    {
        mRunner.setArguments(arguments);
        mRunner.setOutDataFilePath(output);
        mRunner.setErrorDataFilePath(error);
        mRunner.setProfile(mSubject.profileName());
        mRunner.setEnvironment({{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}});
        mRunner.startProcess();
        return mRunner.lastTerminationStatus() >= 0 && !mRunner.lastRunWasSignalled();
    }
    // The runner hands the files' lines over as they grow and removes the files at the end.
    void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *) override
    {
        output += text;
    }
    void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *) override
    {
        errors += text;
    }
    void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *) override {}
    bool taskCancelledDuringExecution() override { return mHalted(); }

    QString output;
    QString errors;
    // Asked on every read interval: the place to notice a stop while a large file is read.
    bool taskMayBeQuiet() override
    {
        if (mHalted() && !mStopSent.exchange(true)) {
            trace(QStringLiteral("Stopping File calculation Utility from cleanup"));
            mRunner.stopProcess();
        }
        return true;
    }

private:
    ChecksumSubject &mSubject;
    std::function<bool()> mHalted;
    QuarvelCoreOperationProcessLib mRunner;
    std::atomic<bool> mStopSent{false};
};

} // namespace

void DedupChecksumCreator::install()
{
    DedupChecksumHandOver::setShared(std::make_shared<DedupChecksumCreator>());
}

QStringList DedupChecksumCreator::checksumArguments(bool noChecksum, const QString &serverRoot,
                                                    const QString &input, const QString &output,
                                                    const QString &error)
{
    QStringList arguments{QStringLiteral("--create-chk")};
    if (noChecksum)
        arguments << QStringLiteral("--no-checksum");
    else
        arguments << QStringLiteral("--lower-limit=1048576") << QStringLiteral("--size-limit=4294967295");
    arguments << QStringLiteral("--server-root=%1").arg(serverRoot)
              << QStringLiteral("--files-from=%1").arg(input) << QStringLiteral("--o=%1").arg(output)
              << QStringLiteral("--e=%1").arg(error) << QStringLiteral("--xml-output");
    return arguments;
}

QVariantList DedupChecksumCreator::recordsFromOutput(const QString &text, bool considered,
                                                     QStringList *skipped)
{
    QVariantList records;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The path may hold ":" itself: the fields follow the last one.
        const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
        const QStringList fields = colon > 0 ? line.mid(colon + 1).split(QLatin1Char('$')) : QStringList();
        bool sizeOk = false;
        if (fields.size() == 6)
            fields.at(2).toLongLong(&sizeOk);
        if (fields.size() != 6 || !sizeOk || fields.at(0).isEmpty()) {
            if (skipped)
                skipped->append(line);
            continue;
        }
        records.append(QVariantMap{
            {QStringLiteral("CHECKSUM_FILENAME"), line.left(colon)},
            {QStringLiteral("CHECKSUM_VALUE"), fields.at(0)},
            {QStringLiteral("CHECKSUM_FILELMD"),
             DataBaseController::convertDateFormatToGMT(fields.at(1), kDateFormat)},
            {QStringLiteral("CHECKSUM_FILESIZE"),
             ZPUtilityBase::removePrefixedZeroesFromString(fields.at(2))},
            {QStringLiteral("CHECKSUM_FILESEEKID"), fields.at(3)},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), fields.at(4)},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), fields.at(5)},
            {QStringLiteral("CONSIDERED"), considered ? 1 : 0},
            {QStringLiteral("LINK_CONSIDERED"), 0},
            {QStringLiteral("CDP_CONSIDERED"), 0},
            {QStringLiteral("IS_EXCLUDED"), 0},
            {QStringLiteral("BACKUP_STATUS"), 1},
        });
    }
    return records;
}

void DedupChecksumCreator::startCheckSumCalculationForDedupUser(ChecksumSubject &enumeration,
                                                                const QStringList &paths)
{
    if (paths.isEmpty() || enumeration.isStopped())
        return;
    const QString folder = enumeration.enumerationTempPath();
    if (folder.isEmpty()) {
        enumeration.setChecksumFailure(
            QStringLiteral("No checksum folder for user %1 in profile %2: %3 file(s) got no checksum")
                .arg(enumeration.userName(), enumeration.profileName())
                .arg(paths.size()));
        return;
    }
    for (const QStringList &run : runsOf(paths)) {
        if (enumeration.isStopped()) {
            trace(QStringLiteral(
                      "ENUMERATION_> profile -> [%1] Stopping enumeration since self.stopEnum is YES\n")
                      .arg(enumeration.profileName()));
            return;
        }
        enumeration.countInputFile();
        if (!runBatch(enumeration, run, enumeration.findChecksumFileNumer()))
            return;
    }
}

QList<QStringList> DedupChecksumCreator::runsOf(const QStringList &paths)
{
    constexpr qsizetype kWhole = 4000;
    QList<QStringList> runs;
    qsizetype from = 0;
    while (paths.size() - from > kWhole) {
        runs.append(paths.mid(from, kWhole - 1));
        from += kWhole - 1;
    }
    if (from < paths.size())
        runs.append(paths.mid(from));
    return runs;
}

bool DedupChecksumCreator::runEngine(ChecksumSubject &enumeration, const EngineRun &request,
                                     QString *outputText, QString *why)
{
    const QString input = QStringLiteral("%1input_%2.txt").arg(request.folder).arg(request.number);
    const QString output = QStringLiteral("%1OutData_%2.txt").arg(request.folder).arg(request.number);
    const QString error = QStringLiteral("%1ErrorData_%2.txt").arg(request.folder).arg(request.number);
    const Result<bool> written =
        enumeration.writeFile({{QStringLiteral("fileName"), input},
                               {QStringLiteral("bakupsetContents"), request.paths.join(QLatin1Char('\n'))}});
    if (!written) {
        *why = QStringLiteral("the input file %1 could not be written: %2").arg(input, written.error());
        return false;
    }
    QStringList arguments{ZPLocalizedString(request.executableKey)};
    arguments += checksumArguments(request.noChecksum, enumeration.serverRoot(), input, output, error);
    ChecksumRun run(enumeration, mTimings.stopPoll, request.halted);
    const bool ran = run.run(arguments, output, error);
    if (request.halted()) {
        trace(
            QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2] Stop Enum is YES After calling CLU for "
                           "file->[%3]\n")
                .arg(enumeration.profileName(), enumeration.userName())
                .arg(request.number));
        return false;
    }
    if (!run.errors.trimmed().isEmpty())
        trace(QStringLiteral("CheckSum Calculation Error From CLU = %1\n").arg(run.errors));
    if (!ran) {
        *why = QStringLiteral("the transfer engine did not run to its end");
        trace(request.engineErrorFormat.arg(*why));
        return false;
    }
    *outputText = run.output;
    QFile::remove(input);
    QFile::remove(output);
    QFile::remove(error);
    return true;
}

QVariantList DedupChecksumCreator::readRecords(const EngineRun &request, const QString &output)
{
    QStringList skipped;
    const QVariantList records = recordsFromOutput(output, request.considered, &skipped);
    for (const QString &line : std::as_const(skipped))
        trace(QStringLiteral("CDP_> parseCheckSumOutput Output string not proper :: %1").arg(line));
    // A file that went away since it was listed has no result.
    if (records.size() < request.paths.size())
        trace(QStringLiteral("ENUMERATION_> %1 of %2 file(s) got no checksum result")
                  .arg(request.paths.size() - records.size())
                  .arg(request.paths.size()));
    return records;
}

bool DedupChecksumCreator::runBatch(ChecksumSubject &enumeration, const QStringList &paths, quint64 number)
{
    const auto fail = [&](const QString &why) {
        const QString reason =
            QStringLiteral("Checksum creation failed for %1 file(s) of user %2 in profile %3: %4")
                .arg(paths.size())
                .arg(enumeration.userName(), enumeration.profileName(), why);
        trace(QStringLiteral("ENUMERATION_> ") + reason);
        enumeration.setChecksumFailure(reason);
        return false;
    };
    const bool typeTwo = enumeration.accountType() == AccountType::Dedup;
    EngineRun request;
    request.folder = enumeration.enumerationTempPath();
    request.paths = paths;
    request.number = number;
    request.noChecksum = typeTwo;
    request.considered = typeTwo;
    request.engineErrorFormat =
        QStringLiteral("ENUMERATION_> CheckSum Calculation Error From QVCommandExecutor = %1");
    request.halted = [&enumeration] { return enumeration.isStopped(); };
    QString output;
    QString why;
    if (!runEngine(enumeration, request, &output, &why))
        return why.isEmpty() ? false : fail(why);
    // A stop that came after the run's end leaves its results unread.
    if (enumeration.isStopped()) {
        trace(QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2] Stop Enum is YES, returning\n")
                  .arg(enumeration.profileName(), enumeration.userName()));
        return false;
    }
    QVariantList records = readRecords(request, output);

    // Files the server already holds under the same content and path are not backed up again.
    if (enumeration.accountType() == AccountType::DedupDBFetch && !enumeration.didSkipSyncCheck() &&
        !records.isEmpty() && !enumeration.isStopped())
        records =
            DedavirOrodCheckDedup::checkedRecords(enumeration.userName(), enumeration.profileName(), records);
    if (enumeration.isCDPInitatedEnumeration() &&
        ContinuousProtectionSettings::read(enumeration.userName(), enumeration.profileName()).enabled != 0) {
        for (QVariant &record : records) {
            QVariantMap marked = record.toMap();
            marked.insert(QStringLiteral("CDP_CONSIDERED"), 1);
            record = marked;
        }
    }
    const auto database =
        UserDS::userDsObject()->dbControllerForUser(enumeration.userName(), enumeration.profileName());
    if (!database)
        return fail(QStringLiteral("no backup-state database"));
    if (!records.isEmpty() && !database->insertChecksumConsideredAndBackupstatusInZpfile(
                                  records, enumeration.profileName(), enumeration.backupType(), false, false))
        return fail(QStringLiteral("the backup-state database did not take the results"));
    if (!records.isEmpty())
        trace(QStringLiteral("CHECKSUM UPDATED in zpfile for user: %1 profile : %2 count : %3 ")
                  .arg(enumeration.userName(), enumeration.profileName())
                  .arg(records.size()));
    // A walk stopped while the results were read keeps what was written and reports no success.
    if (enumeration.isStopped()) {
        trace(QStringLiteral("ENUMERATION_> profile -> [%1], user->[%2], Stop Enum is YES, returning\n")
                  .arg(enumeration.profileName(), enumeration.userName()));
        return false;
    }
    return true;
}

void DedupChecksumCreator::handleFileNamesWithNewline(ChecksumSubject &enumeration, const QStringList &paths,
                                                      bool, bool)
{
    if (paths.isEmpty())
        return;
    if (enumeration.isStopped()) {
        trace(QStringLiteral("user:%1 profile:%2 New line insert returning since Enumeration stopped")
                  .arg(enumeration.userName(), enumeration.profileName()));
        return;
    }
    // Names with a line feed cannot go into an input file: they get a row without a checksum and
    // are uploaded as they are.
    QVariantList records;
    for (const QString &path : paths)
        records.append(QVariantMap{{QStringLiteral("CHECKSUM_FILENAME"), path},
                                   {QStringLiteral("CHECKSUM_FILESIZE"), QStringLiteral("0")},
                                   {QStringLiteral("CHECKSUM_VALUE"), QString()},
                                   {QStringLiteral("CHECKSUM_FILELMD"), QString()},
                                   {QStringLiteral("CHECKSUM_FILESEEKID"), QString()},
                                   {QStringLiteral("CHECKSUM_FOLDERSEEKID"), QString()},
                                   {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), QString()},
                                   {QStringLiteral("CONSIDERED"), 0},
                                   {QStringLiteral("LINK_CONSIDERED"), 0},
                                   {QStringLiteral("CDP_CONSIDERED"), 0},
                                   {QStringLiteral("IS_EXCLUDED"), 0},
                                   {QStringLiteral("BACKUP_STATUS"), 1}});
    const auto database =
        UserDS::userDsObject()->dbControllerForUser(enumeration.userName(), enumeration.profileName());
    if (!database || !database->insertChecksumConsideredAndBackupstatusInZpfile(
                         records, enumeration.profileName(), enumeration.backupType(), true, false))
        trace(QStringLiteral("Checksum insert failed for user: %1 \n").arg(enumeration.userName()));
}

void DedupChecksumCreator::calculateChecksumForRemainingFiles(ChecksumSubject &enumeration)
{
    // Every batch ran when it was handed over: no input file waits for a run.
    const ChecksumSubject::WalkFigures figures = enumeration.walkFigures();
    trace(QStringLiteral("ENUMERATION_> profile -> [%1] Before calling Enumeration Completion "
                         "opQueueCLUEnumeration operation count  = %2 , isEnumerationProgress = %3, "
                         "enumerationFileCount = %4 , enumerationCurrentFileCount = %5\n")
              .arg(enumeration.profileName())
              .arg(0)
              .arg(int(enumeration.isEnumerationProgress()))
              .arg(figures.inputFiles)
              .arg(figures.queuedFiles));
    handleEnumerationCompletion(enumeration);
}

void DedupChecksumCreator::handleEnumerationCompletion(ChecksumSubject &enumeration)
{
    if (enumeration.isStopped())
        return;
    enumeration.setChecksumCreationStatus(2);
    enumeration.removeEnumerationTempFilePaths();
    if (const auto database =
            UserDS::userDsObject()->dbControllerForUser(enumeration.userName(), enumeration.profileName()))
        database->removeCacheDB();
    UserDS::userDsObject()->setShouldSkipCacheDBCheck(false);
    const ChecksumSubject::WalkFigures figures = enumeration.walkFigures();
    trace(QStringLiteral("ENUMERATION_> profile -> [%1] Completed Enumeration and inserted all data to Database "
                         "enumerationFileCount=[%2] enumerationCurrentFileCount=[%3]\n")
              .arg(enumeration.profileName())
              .arg(figures.inputFiles)
              .arg(figures.queuedFiles));
    trace(QStringLiteral("ENUMERATION_TIME> CHECKSUM_TOTAL = [%1], CHECKSUM_SKIPPED = [%2], "
                         "CHECKSUM_CONSIDERED = [%3]\n")
              .arg(figures.found)
              .arg(figures.skipped)
              .arg(figures.considered));
    trace(QStringLiteral("ENUMERATION_TIME> ENUMERATION COMPLETED\n"));
}

void DedupChecksumCreator::startCheckSumCalculation(ChecksumSubject &enumeration)
{
    // Type 1 accounts get their checksums from the walk's own runs.
    if (enumeration.accountType() == AccountType::DedupDBFetch)
        return;
    const QString user = enumeration.userName();
    const QString profile = enumeration.profileName();
    const QString setWord = enumeration.backupType();
    const int before = enumeration.checksumCreationStatus();
    enumeration.setChecksumCreationStatus(1);
    enumeration.setChecksumPassFailure({});

    EngineRun request;
    request.noChecksum = true;
    request.considered = true;
    if (enumeration.accountType() != AccountType::Dedup)
        request.executableKey = QStringLiteral("ExecuterPathVorn");
    request.halted = [&enumeration] {
        return enumeration.isStopped() || enumeration.isChecksumPassCancelled();
    };
    // The walk's checksum folder is its own: the pass never empties it under a running walk.
    QString failure;
    if (const Result<bool> made = enumeration.createCheckSumTempFilePaths(); !made)
        failure = made.error();
    request.folder = enumeration.checkSumVornTempPath();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (failure.isEmpty() && !database)
        failure = QStringLiteral("no backup-state database");

    qint64 written = 0;
    const auto runPending = [&](QStringList &pending) {
        const QStringList paths = std::exchange(pending, {});
        const QList<QStringList> runs = runsOf(paths);
        if (runs.size() > 1)
            trace(QStringLiteral("Processign 4k records for checksum"));
        qsizetype left = paths.size();
        for (const QStringList &run : runs) {
            if (request.halted())
                return false;
            if (left != paths.size())
                trace(QStringLiteral("Create checksum for pending files %1").arg(left));
            left -= run.size();
            // Switched off while the pass runs: the enumeration stops and its rows wait.
            if (!enumeration.dedupFlowsOn()) {
                enumeration.stopForDisabledDedupFlows();
                return false;
            }
            request.paths = run;
            QString output;
            QString why;
            if (!runEngine(enumeration, request, &output, &why)) {
                if (!why.isEmpty())
                    failure = why;
                return false;
            }
            ++request.number;
            const Result<qint64> taken = enumeration.parseCheckSumOutput(output);
            if (!taken) {
                failure = taken.error();
                return false;
            }
            written += taken.value();
            enumeration.addChecksumPassProgress(run.size());
        }
        return true;
    };

    quint64 rowOffset = 0;
    QStringList pending;
    while (failure.isEmpty() && !request.halted()) {
        QVariantList page = database->fetchFilesFromDBForCheckSumCalculationWithOffSet(
            rowOffset, profile, setWord, enumeration.isCalForCDP());
        if (page.isEmpty()) {
            // Rows of a running walk are still coming: short pages wait for them.
            if (!enumeration.isEnumerationProgress()) {
                runPending(pending);
                break;
            }
            std::this_thread::sleep_for(mTimings.walkPoll);
            continue;
        }
        rowOffset = page.takeLast().toULongLong();
        for (const QVariant &path : std::as_const(page)) {
            // A name an input file cannot carry keeps its row without a checksum and is uploaded as it is.
            if (QuarvelOperationProcessesFilesCreator::listsCannotCarry(path.toString()))
                trace(QStringLiteral("Checksum pass leaves out a name no input file can carry: %1")
                          .arg(path.toString()));
            else
                pending.append(path.toString());
        }
        if (pending.size() >= 4000 || (!pending.isEmpty() && !enumeration.isEnumerationProgress())) {
            if (!runPending(pending))
                break;
        }
    }
    enumeration.removeCheckSumTempFilePaths();

    if (enumeration.isStopped()) {
        // A stopped enumeration leaves the pass unfinished; a backup waiting on it fails for that.
        trace(QStringLiteral("Checksum pass of user %1 in profile %2 stopped with the enumeration")
                  .arg(user, profile));
        return;
    }
    if (enumeration.isChecksumPassCancelled()) {
        // The rows left still have no checksum: the next backup runs the pass again.
        enumeration.setChecksumCreationStatus(before == 1 ? 2 : before);
        trace(QStringLiteral("Checksum pass of user %1 in profile %2 ended as its backup was cancelled")
                  .arg(user, profile));
        return;
    }
    if (!failure.isEmpty()) {
        const QString reason =
            QStringLiteral("Checksum pass failed for user %1 in profile %2: %3").arg(user, profile, failure);
        trace(reason);
        enumeration.setChecksumPassFailure(reason);
    }
    enumeration.setChecksumCreationStatus(2);
    if (written > 0)
        trace(QStringLiteral("CHECKSUM UPDATED in zpfile for user: %1 profile : %2 count : %3 ")
                  .arg(user, profile)
                  .arg(written));
}

// ---- Continuous protection ----

namespace {

bool isRegularFileAt(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString cdpRunFolder(ChecksumSubject &enumeration, QString *why)
{
    const QString folder = enumeration.continuousChecksumFolderPath();
    if (const Result<bool> made = folder.isEmpty() ? Result<bool>::failure(QString())
                                                   : QuarvelOperationFolder::recreateRunFolder(folder);
        !made) {
        *why = QStringLiteral("the checksum folder %1 could not be made: %2").arg(folder, made.error());
        return {};
    }
    return folder;
}

} // namespace

bool DedupChecksumCreator::findCheckSumForDedupUserCDP(ChecksumSubject &enumeration, const QStringList &paths,
                                                       bool fromJournal)
{
    if (paths.isEmpty() || enumeration.isStopped())
        return false;
    const QString user = enumeration.userName();
    const QString profile = enumeration.profileName();
    const QString setWord = enumeration.backupType();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database) {
        trace(QStringLiteral(
                  "CDP_> No backup-state database for user %1: %2 changed file(s) wait for the next walk")
                  .arg(user)
                  .arg(paths.size()));
        return false;
    }
    const bool enabled = ContinuousProtectionSettings::read(user, profile).enabled != 0;
    QStringList runnable;
    QVariantList lineFeedNames;
    QStringList keptLineFeedNames;
    qint64 lineFeedSkipped = 0;
    for (const QString &path : paths) {
        if (!QuarvelOperationProcessesFilesCreator::listsCannotCarry(path)) {
            runnable.append(path);
            continue;
        }
        // Names with a line feed cannot go into an input file: a row without a checksum.
        const bool excluded = enumeration.isPathExcluded(path);
        lineFeedSkipped += excluded || !enabled ? 1 : 0;
        if (!excluded)
            keptLineFeedNames.append(path);
        lineFeedNames.append(QVariantMap{{QStringLiteral("CHECKSUM_FILENAME"), path},
                                         {QStringLiteral("CHECKSUM_FILESIZE"), QStringLiteral("0")},
                                         {QStringLiteral("CHECKSUM_VALUE"), QStringLiteral("")},
                                         {QStringLiteral("CHECKSUM_FILELMD"), QStringLiteral("")},
                                         {QStringLiteral("CHECKSUM_FILESEEKID"), QStringLiteral("")},
                                         {QStringLiteral("CHECKSUM_FOLDERSEEKID"), QStringLiteral("")},
                                         {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), QStringLiteral("")},
                                         {QStringLiteral("CONSIDERED"), 0},
                                         {QStringLiteral("LINK_CONSIDERED"), 0},
                                         {QStringLiteral("CDP_CONSIDERED"), !excluded && enabled ? 1 : 0},
                                         {QStringLiteral("IS_EXCLUDED"), excluded ? 1 : 0},
                                         {QStringLiteral("BACKUP_STATUS"), excluded ? 0 : 1}});
    }
    bool result = false;
    if (!lineFeedNames.isEmpty()) {
        if (database->insertChecksumConsideredAndBackupstatusInZpfile(lineFeedNames, profile, setWord, true,
                                                                      false)) {
            result = lineFeedSkipped < lineFeedNames.size();
            enumeration.keepNewLineNamesOfChanges(keptLineFeedNames);
        } else
            trace(QStringLiteral("Checksum insert failed for user: %1 \n").arg(user));
    }
    if (runnable.isEmpty())
        return result;

    QString why;
    EngineRun request;
    request.folder = cdpRunFolder(enumeration, &why);
    request.halted = [&enumeration] { return enumeration.isStopped(); };
    if (request.folder.isEmpty()) {
        trace(QStringLiteral("CDP_> ") + why);
        return result;
    }
    const bool syncCheck =
        enumeration.accountType() == AccountType::DedupDBFetch && !enumeration.didSkipSyncCheck();
    qint64 written = 0;
    const QList<QStringList> runs = runsOf(runnable);
    if (runs.size() > 1)
        trace(QStringLiteral("Processign 4k records for checksum"));
    qsizetype left = runnable.size();
    for (const QStringList &run : runs) {
        if (request.halted())
            break;
        if (left != runnable.size())
            trace(QStringLiteral("Create checksum for pending files %1").arg(left));
        left -= run.size();
        request.paths = run;
        QString output;
        if (!runEngine(enumeration, request, &output, &why)) {
            if (!why.isEmpty())
                trace(QStringLiteral("CDP_> Checksum run over %1 changed file(s) of user %2 failed: %3")
                          .arg(run.size())
                          .arg(user, why));
            break;
        }
        ++request.number;
        QVariantList records = readRecords(request, output);
        QVariantList fresh;
        QVariantList existing;
        qint64 skipped = 0;
        for (QVariant &entry : records) {
            QVariantMap record = entry.toMap();
            const QString path = record.value(QStringLiteral("CHECKSUM_FILENAME")).toString();
            if (!isRegularFileAt(path))
                continue;
            if (!fromJournal && database->checkIfFileWithSameDataExists(record, profile, setWord))
                continue;
            const bool excluded = enumeration.isPathExcluded(path);
            record.insert(QStringLiteral("CDP_CONSIDERED"), enabled ? 1 : 0);
            record.insert(QStringLiteral("IS_EXCLUDED"), excluded ? 1 : 0);
            record.insert(QStringLiteral("BACKUP_STATUS"), 1);
            skipped += excluded || !enabled ? 1 : 0;
            (database->checkIfFileExists(record, profile, setWord) ? existing : fresh).append(record);
        }
        if (request.halted())
            break;
        // Content the server holds already under the same path is not backed up again.
        if (syncCheck) {
            if (!fresh.isEmpty())
                fresh = DedavirOrodCheckDedup::checkedRecords(user, profile, fresh);
            if (!existing.isEmpty())
                existing = DedavirOrodCheckDedup::checkedRecords(user, profile, existing);
        }
        if (!fresh.isEmpty() &&
            !database->insertChecksumConsideredAndBackupstatusInZpfile(fresh, profile, setWord, false, false))
            trace(QStringLiteral("Checksum insert failed for user: %1 \n").arg(user));
        if (!existing.isEmpty() && !database->updateZpfile(existing, profile, setWord))
            trace(QStringLiteral("Checksum update failed for user: %1 \n").arg(user));
        written += fresh.size() + existing.size();
        if (fresh.size() + existing.size() > skipped)
            result = true;
    }
    (void)QuarvelOperationFolder::removeTree(request.folder);
    if (written > 0)
        trace(QStringLiteral("CHECKSUM UPDATED in zpfile for user: %1 profile : %2 count : %3 ")
                  .arg(user, profile)
                  .arg(written));
    return result;
}

bool DedupChecksumCreator::reIterateRenamedFilesAndUpdateSeekID(ChecksumSubject &enumeration, bool)
{
    const QString user = enumeration.userName();
    const QString profile = enumeration.profileName();
    const QString setWord = enumeration.backupType();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database || enumeration.isStopped())
        return false;
    const bool enabled = ContinuousProtectionSettings::read(user, profile).enabled != 0;
    QString why;
    EngineRun request;
    request.folder = cdpRunFolder(enumeration, &why);
    request.noChecksum = true;
    request.halted = [&enumeration] { return enumeration.isStopped(); };
    if (request.folder.isEmpty()) {
        trace(QStringLiteral("CDP_> ") + why);
        return false;
    }
    bool result = false;
    quint64 rowOffset = 0;
    while (!request.halted()) {
        QVariantList page =
            database->fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(rowOffset, profile, setWord);
        if (page.isEmpty()) {
            if (!enumeration.isEnumerationProgress())
                break;
            std::this_thread::sleep_for(mTimings.walkPoll);
            continue;
        }
        rowOffset = page.takeLast().toULongLong();
        QStringList paths;
        for (const QVariant &path : std::as_const(page))
            if (!QuarvelOperationProcessesFilesCreator::listsCannotCarry(path.toString()))
                paths.append(path.toString());
        if (paths.isEmpty())
            continue;
        request.paths = paths;
        QString output;
        if (!runEngine(enumeration, request, &output, &why)) {
            if (!why.isEmpty())
                trace(QStringLiteral("CDP_> Seek identifier run of user %1 failed: %2").arg(user, why));
            break;
        }
        ++request.number;
        QVariantList records = readRecords(request, output);
        qint64 skipped = 0;
        for (QVariant &entry : records) {
            QVariantMap record = entry.toMap();
            const bool excluded =
                enumeration.isPathExcluded(record.value(QStringLiteral("CHECKSUM_FILENAME")).toString());
            record.insert(QStringLiteral("CDP_CONSIDERED"), enabled ? 1 : 0);
            record.insert(QStringLiteral("IS_EXCLUDED"), excluded ? 1 : 0);
            skipped += excluded || !enabled ? 1 : 0;
            entry = record;
        }
        if (!records.isEmpty() && !database->updateSeekIDInZpfile(records, profile, setWord))
            trace(QStringLiteral("Seek identifier update failed for user: %1 \n").arg(user));
        if (records.size() > skipped)
            result = true;
        // With protection off the rows keep no mark, so the next page starts after them anyway.
    }
    (void)QuarvelOperationFolder::removeTree(request.folder);
    return result;
}

// ---- Modification-date check ----

QStringList DedupChecksumCreator::mdtCheckArguments(const MDTRunArguments &run)
{
    return {QStringLiteral("--encode"),
            QStringLiteral("--xml-output"),
            QStringLiteral("--port=%1").arg(run.port),
            QStringLiteral("--mdt-check"),
            QStringLiteral("--device-id=%1").arg(run.deviceId),
            QStringLiteral("--files-from=%1").arg(run.input),
            QStringLiteral("--o=%1").arg(run.output),
            QStringLiteral("--e=%1").arg(run.error),
            run.proxyArgument,
            run.userAtServer,
            QStringLiteral("--password-file=%1").arg(run.passwordFile),
            QStringLiteral("--pvt-key=%1").arg(run.privateKeyFile)};
}

bool DedupChecksumCreator::isProperChecksumData(const DedupChecksumData &data)
{
    for (const auto *field : {&data.fname, &data.fileSize, &data.checksum, &data.fileSeekID,
                              &data.folderSeekID, &data.fullPathSeekID})
        if (!field->has_value() || field->value().isEmpty())
            return false;
    return data.status.has_value() && !data.status->isEmpty();
}

DedupChecksumCreator::MDTResponse
DedupChecksumCreator::parseMDTResponseForNondedupUser(const QString &text,
                                                      const std::function<bool()> &stopped)
{
    MDTResponse response;
    if (text.isEmpty())
        return response;
    if (text.contains(QLatin1String("Unable to fetch the records"))) {
        trace(QStringLiteral("CreteMDT Failed : Unable to fetch the records(Server DB corruption case)"));
        return response;
    }
    response.usable = true;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (stopped && stopped())
            break;
        if (line.size() <= 75)
            continue;
        DedupChecksumData data;
        if (ZPSYNCParser::ParseLineStr(line, &data, 0) != 0 || !isProperChecksumData(data))
            continue;
        int status = -1;
        if (*data.status == QLatin1String("SUCCESS"))
            status = 0;
        else if (*data.status == QLatin1String("FAILURE"))
            status = 1;
        else
            continue;
        response.records.append(
            QVariantMap{{QStringLiteral("CHECKSUM_FILENAME"), *data.fname},
                        {QStringLiteral("CHECKSUM_FILESIZE"), data.fileSize->toLongLong()},
                        {QStringLiteral("CHECKSUM_FILELMD"),
                         ZPUtilityBase::convertDateFormatToGMT(DedupChecksumData::text(data.mdt))},
                        {QStringLiteral("CHECKSUM_VALUE"), *data.checksum},
                        {QStringLiteral("CHECKSUM_FILESEEKID"), *data.fileSeekID},
                        {QStringLiteral("CHECKSUM_FOLDERSEEKID"), *data.folderSeekID},
                        {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), *data.fullPathSeekID},
                        {QStringLiteral("BACKUP_STATUS"), status}});
        if (status == 0)
            response.inSync.append(*data.fname);
    }
    return response;
}

DedupChecksumCreator::MDTErrorOutcome DedupChecksumCreator::parseMDTErrorForNondedupUser(const QString &text,
                                                                                         MDTErrorState &state)
{
    MDTErrorOutcome outcome;
    if (text.isEmpty()) {
        state.retryCount = 0;
        return outcome;
    }
    trace(QStringLiteral("Create MDT Check Failed with CLU ERROR: %1 ").arg(text));
    ++state.retryCount;
    if (text.contains(QLatin1String("encryption verification failed")) &&
        !state.isIncorrectEncryptionMessageSent) {
        outcome.messages.append(QStringLiteral("IncorrectEncryptionKey"));
        state.isIncorrectEncryptionMessageSent = true;
    }
    if ((text.contains(QLatin1String("Invalid device id")) ||
         text.contains(QLatin1String("failed to get the device information"))) &&
        !state.isInvalidDeviceIdMessageSent) {
        outcome.messages.append(QStringLiteral("InvalidDeviceId"));
        state.isInvalidDeviceIdMessageSent = true;
        outcome.updateServerRoot = true;
    }
    if (text.contains(QLatin1String("device is deleted/removed.")) && !state.isDeviceDeleted) {
        outcome.messages.append(QStringLiteral("DeviceIsDeleted"));
        state.isDeviceDeleted = true;
        outcome.updateServerRoot = true;
    }
    if (text.contains(QLatin1String("Unable to fetch the records")))
        state.retryCount = 4;
    else if (state.retryCount < 3)
        return outcome;
    outcome.exceeded = true;
    trace(QStringLiteral("Create MDT Check Exceeded 2 attempts with ERROR: %1").arg(text));
    return outcome;
}
