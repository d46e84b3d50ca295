#include "engine/runner/QuarvelCoreOperationEngineOperation.h"

#include "common/runner/EngineRelaunchRule.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/runner/QuarvelEngineControllerProtocol.h"
#include "engine/runner/QuarvelEngineOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelEngineText.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/account/ZPUtility.h"

#include "common/utility/EngineLineDecoder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QuarvelEngineText;

namespace {
const QLatin1String kServiceNotKnown("nodename nor servname provided, or not known");
const QLatin1String kSkippingPrefix("skipping non-regular file ");

bool isRestore(qint32 type)
{
    return type == QuarvelOperationDataModel::OnlineRestore ||
           type == QuarvelOperationDataModel::LocalRestore;
}
} // namespace

QuarvelCoreOperationEngineOperation::QuarvelCoreOperationEngineOperation(qint64 engineNumber,
                                                                         const QStringList &arguments)
    : mEngineNumber(engineNumber), mEngineArguments(arguments), mRunner(this)
{
    mParserController.setOpDelegate(this);
    mErrorParserController.setOpDelegate(this);
}

QuarvelCoreOperationEngineOperation::~QuarvelCoreOperationEngineOperation() = default;

QStringList QuarvelCoreOperationEngineOperation::engineArguments() const
{
    std::lock_guard lock(mLock);
    return mEngineArguments;
}

void QuarvelCoreOperationEngineOperation::setEngineArguments(const QStringList &arguments)
{
    std::lock_guard lock(mLock);
    mEngineArguments = arguments;
}

void QuarvelCoreOperationEngineOperation::setTimings(const QuarvelEngineTimings &timings)
{
    mTimings = timings;
    mRunner.setTimings(timings);
    mParserController.setTimings(timings);
}

void QuarvelCoreOperationEngineOperation::writeTraceWithString(const QString &text,
                                                               bool shouldWriteImmediately) const
{
    const QString format = mParserType == LinkRun ? QStringLiteral("[%1] Link Engine No : %2 | %3 ")
                                                  : QStringLiteral("[%1] Engine No : %2 | %3 ");
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        format.arg(QuarvelOperationDataModel::nameOfOperationType(mEngineOperationType))
            .arg(mEngineNumber)
            .arg(text),
        shouldWriteImmediately);
}

// ---------------------------------------------------------------------------------------------
// The queue's side

bool QuarvelCoreOperationEngineOperation::engineStopped() const
{
    std::lock_guard lock(mLock);
    return mEngineStopped;
}

bool QuarvelCoreOperationEngineOperation::isCancelled() const
{
    std::lock_guard lock(mLock);
    return mCancelled;
}

bool QuarvelCoreOperationEngineOperation::isExecuting() const
{
    std::lock_guard lock(mLock);
    return mExecuting;
}

bool QuarvelCoreOperationEngineOperation::stoppedOrCancelled() const
{
    std::lock_guard lock(mLock);
    return mEngineStopped || mCancelled;
}

bool QuarvelCoreOperationEngineOperation::isReplacedByRelaunch() const
{
    std::lock_guard lock(mLock);
    return mReplacedByRelaunch;
}

void QuarvelCoreOperationEngineOperation::markReplacedByRelaunch()
{
    std::lock_guard lock(mLock);
    mReplacedByRelaunch = true;
}

void QuarvelCoreOperationEngineOperation::cancel()
{
    std::lock_guard lock(mLock);
    mCancelled = true;
    mCondition.notify_all();
}

std::function<void()> QuarvelCoreOperationEngineOperation::takeCompletionAction()
{
    std::lock_guard lock(mLock);
    return std::exchange(mCompletionAction, nullptr);
}

void QuarvelCoreOperationEngineOperation::start()
{
    {
        std::lock_guard lock(mLock);
        mExecuting = true;
    }
    try {
        main();
    } catch (const std::exception &e) {
        writeTraceWithString(
            QStringLiteral("Exception in engine operation : %1").arg(QString::fromUtf8(e.what())));
    }
    std::lock_guard lock(mLock);
    mExecuting = false;
}

void QuarvelCoreOperationEngineOperation::main()
{
    if (stoppedOrCancelled()) {
        if (!isReplacedByRelaunch())
            terminateEngineProcessing();
        return;
    }
    intializeEngineOperation();
}

void QuarvelCoreOperationEngineOperation::setCompletionReport()
{
    QuarvelEngineControllerProtocol *controller = mEngineControllerDelegate;
    if (!controller)
        return;
    const QuarvelEngineCompletionReport report{mEngineNumber, mEngineRetryCount};
    std::lock_guard lock(mLock);
    mCompletionAction = [controller, report] { controller->didCompleteEngineTaskWithEngineNumber(report); };
}

void QuarvelCoreOperationEngineOperation::terminateEngineProcessing()
{
    writeTraceWithString(QStringLiteral("Terminate Engine Processing"));
    if (isReplacedByRelaunch())
        return;
    if (mManagerDelegate && !mStopReported.exchange(true)) {
        // A restore that failed has not brought back what its stopped engines never reported:
        // each such file of the list is named and counted failed, however far the engine got.
        // A cancelled one counts none of them.
        const auto data = mManagerDelegate->operationData();
        if (isRestore(mEngineOperationType) && data &&
            data->operationCurrentState() == QuarvelOperationDataModel::Failed)
            reportUnsentFiles(UnsentReason::RestoreEnded);
        mManagerDelegate->engineDidStopWithEngineDetails(details());
    }
    if (QuarvelEngineRunnerServices::doesOperationExist(mUserName, mEngineOperationType, mProfileName))
        setCompletionReport();
}

void QuarvelCoreOperationEngineOperation::stopEngine()
{
    bool executing = false;
    {
        std::lock_guard lock(mLock);
        mEngineStopped = true;
        executing = mExecuting;
        mCondition.notify_all();
    }
    writeTraceWithString(QString::asprintf(mParserType == LinkRun
                                               ? "Stop Link engine isready %d isExecuting %d"
                                               : "Stop engine isready %d isExecuting %d",
                                           1, executing ? 1 : 0));
    if (!executing) {
        writeTraceWithString(
            QStringLiteral("Operation stopped before it started executing : terminate engine"));
        terminateEngineProcessing();
        return;
    }
    // The runner kills a live child, or keeps a child that is about to be launched from starting.
    // What it reported done before it went is still read: those files stand whole.
    mRunner.stopProcess();
    mErrorParserController.setShouldStopParsing(true);
}

// ---------------------------------------------------------------------------------------------
// Attempts and retries

void QuarvelCoreOperationEngineOperation::intializeEngineOperation()
{
    // Each retry is a new attempt of the same list on this thread, after the previous one ended.
    for (;;) {
        {
            std::lock_guard lock(mLock);
            mRetryRequested = false;
        }
        runAttempt();
        bool retry = false;
        {
            std::lock_guard lock(mLock);
            retry = mRetryRequested;
        }
        if (!retry || !retryEngineOperation())
            return;
    }
}

void QuarvelCoreOperationEngineOperation::runAttempt()
{
    if (mIsEngineRetrying) {
        resetArgumentsForRetryOperation();
        mIsEngineRetrying = false;
    }
    mAttemptHadErrorText = false;
    mAttemptEndedUnexpectedly = false;
    mRunner.setOperationDelegate(this);
    mRunner.setProfile(mProfileName);
    mRunner.setErrorDataFilePath(mErrorFilePath);
    mRunner.setOutDataFilePath(mOutputFilePath);
    mIsEngineRetryingForServiceNotKnow = false;
    mRunner.setArguments(engineArguments());
    if (mEnvironment)
        mRunner.setEnvironment(*mEnvironment);
    mRunner.setReadBudget(readBudget());
    mRunner.startProcess();
}

QuarvelRunnerReadBudget QuarvelCoreOperationEngineOperation::readBudget() const
{
    // The list is the engine's own file in its run folder; the files it names are the user's.
    QStringList lines;
    QFile file(mInputFilePath);
    if (file.open(QIODevice::ReadOnly)) {
        EngineLineDecoder decoder;
        QString text = decoder.feed(file.readAll());
        text += decoder.takeRest();
        lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // A local device's listing is the user's to write: its run is read to what the files its
    // list names hold on the device, below the device's folder, as her own files are. Every line
    // counts (its base line too, which only widens the budget by one entry).
    if (mEngineOperationType == QuarvelOperationDataModel::LocalRestore) {
        const auto data = mManagerDelegate ? mManagerDelegate->operationData() : nullptr;
        const QString device = data ? QDir::cleanPath(data->destinationForEngine()) : QString();
        static const QRegularExpression version(QStringLiteral("_ZPVER\\d{3,}$"));
        return QuarvelRunnerReadBudget::forListWhenNeeded(lines.size(), [this, lines, device] {
            QStringList paths;
            for (const QString &line : lines) {
                const QString path =
                    QDir::cleanPath(device + QLatin1Char('/') + QString(line).remove(version));
                if (!device.isEmpty() && path.startsWith(device + QLatin1Char('/')))
                    paths.append(path);
            }
            return bytesOnDisk(paths, false);
        });
    }
    // Any other restore's list names what the account holds, not local files: every line counts,
    // with the bytes the account's listing gave.
    if (isRestore(mEngineOperationType))
        return QuarvelRunnerReadBudget::forList(
            lines.size(), qint64(std::min<quint64>(mListedBytes, std::numeric_limits<qint64>::max())));
    return QuarvelRunnerReadBudget::forListWhenNeeded(lines.size(), [this, lines] {
        QStringList paths;
        for (const QString &line : lines)
            paths.append(pathOfListLine(line));
        return bytesOnDisk(paths, true);
    });
}

qint64 QuarvelCoreOperationEngineOperation::bytesOnDisk(const QStringList &paths, bool followLinks) const
{
    // A file counts by what it takes on the disk: a sparse one widens nothing. A profile the
    // machine does not know gets no run at all, and no look at its files here.
    // The files are taken folder by folder: each folder is looked up once and its files by name
    // from it, which meets the same links and permissions as each full path would.
    struct Entry {
        QByteArray path;
        qsizetype slash;
        QByteArrayView folder() const { return QByteArrayView(path).first(slash); }
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(paths.size()));
    for (const QString &path : paths)
        if (!path.isEmpty()) {
            QByteArray name = QFile::encodeName(path);
            const qsizetype slash = name.lastIndexOf('/');
            entries.push_back({std::move(name), slash});
        }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int folders =
            a.slash < 0 || b.slash < 0 ? int(a.slash) - int(b.slash) : a.folder().compare(b.folder());
        return folders != 0 ? folders < 0 : a.path < b.path;
    });
    qint64 bytes = 0;
    UserFileIdentity::runForProfile(mProfileName, [&entries, &bytes, followLinks] {
        QByteArray openFolder;
        int folderFd = -1;
        bool folderOpened = false;
        for (const Entry &entry : entries) {
            struct stat info {};
            const char *name = entry.path.constData();
            int rc = -1;
            // A bare name or one ending in "/" is looked up whole.
            if (entry.slash <= 0 || entry.slash == entry.path.size() - 1) {
                rc = followLinks ? ::stat(name, &info) : ::lstat(name, &info);
            } else {
                if (!folderOpened || entry.folder() != QByteArrayView(openFolder)) {
                    if (folderFd >= 0)
                        ::close(folderFd);
                    openFolder = entry.folder().toByteArray();
                    folderFd = ::open(openFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                    folderOpened = true;
                }
                // A folder that cannot be reached holds no file that could.
                if (folderFd >= 0)
                    rc = ::fstatat(folderFd, name + entry.slash + 1, &info,
                                   followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
            }
            if (rc == 0 && S_ISREG(info.st_mode))
                bytes += qint64(info.st_blocks) * 512;
        }
        if (folderFd >= 0)
            ::close(folderFd);
        return true;
    });
    return bytes;
}

void QuarvelCoreOperationEngineOperation::reportOverBudget()
{
    const QuarvelRunnerReadBudget &budget = mRunner.readBudget();
    const QString reason = QStringLiteral("the transfer engine's output and error files held more than a run of "
                                          "this list can write (%1 lines, %2 bytes); the run was ended after %3 "
                                          "lines and %4 bytes")
                               .arg(budget.lines)
                               .arg(budget.bytes)
                               .arg(mRunner.lastRunLinesRead())
                               .arg(mRunner.lastRunBytesRead());
    writeTraceWithString(QStringLiteral("Engine ended: %1").arg(reason));
    mAttemptEndedUnexpectedly = true;
    mIsEngineRetrying = false;
    QuarvelOperationErrorDataModel record;
    record.setFailureType(QuarvelOperationErrorDataModel::Failure);
    record.setErrorDescription(QStringLiteral("Error Info: [%1] Reason: %2").arg(logTime(), reason));
    errorParserDidReceiveErrorForFileData(record);
}

bool QuarvelCoreOperationEngineOperation::shouldRetryAfterRun() const
{
    return mShouldEngineRetry && mIsEngineRetrying && mEngineRetryCount <= mTotalPerEngineRetryCount;
}

void QuarvelCoreOperationEngineOperation::updateEngineRetryTime()
{
    mEngineRetryTime = ENGINE_RETRY_TIME;
}

void QuarvelCoreOperationEngineOperation::waitForRetry()
{
    updateEngineRetryTime();
    writeTraceWithString(QStringLiteral("Entered in retrying mode for Engine Retrying Count: %1 | Retry "
                                        "time: %2| Per Engine Retry count: %3")
                             .arg(mEngineRetryCount)
                             .arg(mEngineRetryTime)
                             .arg(mTotalPerEngineRetryCount));
    std::unique_lock lock(mLock);
    // The engine's configured wait (ENGINE_RETRY_TIME seconds unless the timings say otherwise),
    // cut short by a stop; the manager hears at each notice interval that it still waits.
    const auto end = std::chrono::steady_clock::now() + mTimings.retryWait;
    const auto interval = std::max(mTimings.retryNoticeInterval, std::chrono::milliseconds(1));
    for (;;) {
        const auto next = std::min(end, std::chrono::steady_clock::now() + interval);
        if (mCondition.wait_until(lock, next, [this] { return mEngineStopped || mCancelled; }) ||
            std::chrono::steady_clock::now() >= end)
            break;
        if (QuarvelEngineOperationManagerProtocol *manager = mManagerDelegate) {
            lock.unlock();
            manager->engineIsWaitingToRetry(details());
            lock.lock();
        }
    }
    mRetryRequested = true;
}

bool QuarvelCoreOperationEngineOperation::retryEngineOperation()
{
    if (stoppedOrCancelled()) {
        writeTraceWithString(QStringLiteral("Terminate engine operation if cancelled during retrying"));
        terminateEngineProcessing();
        return false;
    }
    if (mIsSSL && mEngineRetryCount >= 4 && mEngineControllerDelegate &&
        mEngineControllerDelegate->relaunchEnginesAndDisableSSl())
        return false;
    writeTraceWithString(QStringLiteral("Starting Engine again after retry time"));
    mAwaitingAnswerAfterRetry = true;
    mParserController.resetParserController();
    mParserController.setShouldSkipAlreadyProcessedPath(true);
    mErrorParserController.resetParserController();
    return true;
}

void QuarvelCoreOperationEngineOperation::resetArgumentsForRetryOperation()
{
    const QString name = mUserObject ? mUserObject->vornServerIP() : QString();
    const QString address = mUserObject ? mUserObject->serverIP() : QString();
    auto swapHost = [&](QString target) {
        if (mIsEngineRetryingForServiceNotKnow && !name.isEmpty() && !address.isEmpty())
            target.replace(name, address);
        return target;
    };
    if (!isRestore(mEngineOperationType)) {
        QStringList arguments = engineArguments();
        const qsizetype n = arguments.size();
        if (n < 2)
            return;
        arguments[n - 1] = swapHost(arguments.at(n - 1));
        arguments[n - 2] = EngineRelaunchRule::retryPortArgument();
        setEngineArguments(arguments);
        return;
    }
    QFile file(mArgumentsFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        writeTraceWithString(
            QStringLiteral("Cannot read the argument file %1 for the retry").arg(mArgumentsFilePath));
        return;
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    const qsizetype n = lines.size();
    if (n < 3)
        return;
    lines[n - 2] = swapHost(lines.at(n - 2));
    lines[n - 3] = EngineRelaunchRule::retryPortArgument();
    QString error;
    if (!SafeFile::replace(mArgumentsFilePath, lines.join(QLatin1Char('\n')).toUtf8(), 0600, &error))
        writeTraceWithString(QStringLiteral("Cannot rewrite the argument file for the retry: %1").arg(error));
}

// ---------------------------------------------------------------------------------------------
// Runner call-backs

void QuarvelCoreOperationEngineOperation::taskDidReceiveData(const QString &text,
                                                             QuarvelCoreOperationProcessLib *)
{
    if (stoppedOrCancelled()) {
        if (mParserType == LinkRun) {
            trace(QStringLiteral("LINK-FLOW:Engine No:%1 received data in cancelled state %2")
                      .arg(mEngineNumber)
                      .arg(text));
            return;
        }
        // The files a stopped engine reported done stand whole and are counted; a replaced one's
        // list runs again in its replacement, which counts them.
        if (!isReplacedByRelaunch())
            mParserController.parseOutputForEngine(text);
        return;
    }
    if (mIsEngineRetrying)
        writeTraceWithString(
            QStringLiteral("Retry Flag set  But task received with data %1").arg(text.size()));
    mEngineRetryCount = 0;
    if (mParserType == LinkRun)
        mParserController.parseLinkOutputForEngine(text);
    else
        mParserController.parseOutputForEngine(text);
}

void QuarvelCoreOperationEngineOperation::taskDidReceiveError(const QString &text,
                                                              QuarvelCoreOperationProcessLib *runner)
{
    if (stoppedOrCancelled()) {
        if (mParserType == LinkRun)
            trace(QStringLiteral("LINK-FLOW:Engine No:%1 taskDidReceiveError in cancelled state %2")
                      .arg(mEngineNumber)
                      .arg(text));
        return;
    }
    if (!text.trimmed().isEmpty())
        mAttemptHadErrorText = true;
    if (mParserType == LinkRun) {
        trace(QStringLiteral("LINK-FLOW:Engine No:%1 taskDidReceiveError %2").arg(mEngineNumber).arg(text));
        mErrorParserController.parseLinkErrorString(text, runner);
        return;
    }
    writeTraceWithString(QStringLiteral("Engine Task encountered an error: %1").arg(text));
    mErrorParserController.parseErrorString(text, runner);
}

void QuarvelCoreOperationEngineOperation::taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *)
{
    if (stoppedOrCancelled()) {
        // A replaced engine leaves its list, argument file and report to its replacement.
        if (!isReplacedByRelaunch())
            terminateEngineProcessing();
        return;
    }
    // Text past the budget is not the engine's: the run ends there, its unsent files named,
    // and is not run again.
    if (mRunner.lastRunOverBudget()) {
        reportOverBudget();
        endOfRun();
        return;
    }
    retryAfterUnexpectedEnd();
    if (shouldRetryAfterRun()) {
        waitForRetry();
        return;
    }
    endOfRun();
}

bool QuarvelCoreOperationEngineOperation::taskMayBeQuiet()
{
    const auto data = mManagerDelegate ? mManagerDelegate->operationData() : nullptr;
    return data && data->operationCurrentState() == QuarvelOperationDataModel::Paused;
}

void QuarvelCoreOperationEngineOperation::taskHasBeenQuiet(std::chrono::seconds quiet)
{
    writeTraceWithString(QStringLiteral("The transfer engine has written nothing for %1 seconds; it is ended "
                                        "after %2 seconds of silence")
                             .arg(quiet.count())
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(mTimings.stallTimeout).count()));
    if (mManagerDelegate)
        mManagerDelegate->engineIsWaiting(quiet, details());
}

void QuarvelCoreOperationEngineOperation::retryAfterUnexpectedEnd()
{
    const int status = mRunner.lastTerminationStatus();
    const bool stalled = mRunner.lastRunStalled();
    const bool signalled = mRunner.lastRunWasSignalled();
    // An engine that ends in order says why in its error text; one that crashed, was killed or
    // stalled leaves its list unfinished without a word.
    if (!stalled && !signalled && (status <= 0 || mAttemptHadErrorText))
        return;
    mAttemptEndedUnexpectedly = true;
    QString reason;
    if (stalled)
        reason = QStringLiteral("the transfer engine wrote nothing for %1 seconds and was ended")
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(mTimings.stallTimeout).count());
    else if (signalled)
        reason = QStringLiteral("the transfer engine ended by signal %1").arg(status);
    else
        reason = QStringLiteral("the transfer engine exited with status %1 without an error").arg(status);
    writeTraceWithString(QStringLiteral("Engine ended unexpectedly: %1").arg(reason));
    if (mIsEngineRetrying)
        return;
    QuarvelOperationErrorDataModel record;
    record.setFailureType(QuarvelOperationErrorDataModel::Retry);
    record.setErrorDescription(QStringLiteral("Reason: %1").arg(reason));
    updateRetryErrorForFileData(record);
}

QString QuarvelCoreOperationEngineOperation::pathOfListLine(const QString &line)
{
    // ":<checksum>$<20-digit date>$<20-digit size>$<file>$<folder>$<full path>", then a link's part.
    static const QRegularExpression dedupTail(
        QStringLiteral(":[^:/$]*\\$\\d{20}\\$\\d{20}\\$[^$]*\\$[^$]*\\$[^$]*$"));
    QString entry = line;
    const qsizetype link = entry.indexOf(QuarvelEngineText::linkSeparator());
    if (link >= 0)
        entry.truncate(link);
    const QRegularExpressionMatch match = dedupTail.match(entry);
    if (match.hasMatch())
        entry.truncate(match.capturedStart());
    return entry;
}

bool QuarvelCoreOperationEngineOperation::isRestoredItemLine(const QString &line)
{
    // The mark of a list whose names are relative names no item of its own.
    return line != QLatin1String("$$$$$$$$$$$$$$###############");
}

void QuarvelCoreOperationEngineOperation::reportUnsentFiles(UnsentReason why)
{
    if (mParserType != ListRun)
        return;
    const bool restore = isRestore(mEngineOperationType);
    QFile file(mInputFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        writeTraceWithString(
            QStringLiteral("Cannot read the list %1 for its unsent files").arg(mInputFilePath));
        return;
    }
    EngineLineDecoder decoder;
    QString text = decoder.feed(file.readAll());
    text += decoder.takeRest();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    qint64 unsent = 0;
    for (const QString &line : lines) {
        const QString path = restore ? line : pathOfListLine(line);
        if (path.isEmpty() || mEngineBackupFileList.contains(path) ||
            mEngineSyncBackupFileList.contains(path) || containsFileInSkippedList(path) ||
            containsFileInFailureList(path) || (restore && !isRestoredItemLine(line)))
            continue;
        QuarvelOperationErrorDataModel record;
        record.setFailureType(QuarvelOperationErrorDataModel::Failure);
        record.setErrorFileName(path);
        const QString reason =
            why == UnsentReason::RestoreEnded
                ? QStringLiteral(
                      "Reason: not restored, the restore ended before the transfer engine reported it")
            : restore ? QStringLiteral("Reason: not restored, the transfer engine never reported it")
                      : QStringLiteral("Reason: not sent, the transfer engine ended unexpectedly");
        record.setErrorDescription(QStringLiteral("Error Info: [%1] %2 %3").arg(logTime(), path, reason));
        // Counted whether or not the engine was stopped: this is the run's own account of its list.
        acceptErrorRecord(record);
        ++unsent;
    }
    writeTraceWithString((restore ? QStringLiteral("Files of the list never reported by the engine: %1")
                                  : QStringLiteral("Files left unsent by the engine: %1"))
                             .arg(unsent));
}

void QuarvelCoreOperationEngineOperation::endOfRun()
{
    // A restore that reports fewer items than its list holds has not brought the rest back,
    // however the engine ended.
    if (mAttemptEndedUnexpectedly || isRestore(mEngineOperationType))
        reportUnsentFiles(UnsentReason::EngineEnded);
    if (!ZPUtility::shouldRetainCoreOperationFiles()) {
        ZPUtility::removeFile(mInputFilePath);
        if (isRestore(mEngineOperationType))
            ZPUtility::removeFile(mArgumentsFilePath);
    }
    mEngineStatsModel.setPermissionDeniedErrorForFiles(quint64(qMax<qint64>(0, mFilePermissionError)));
    if (!mSkippingNonRegularFileList.isEmpty())
        processSkippingNonRegularFileError();
    if (mManagerDelegate) {
        QuarvelEngineDetails end = details();
        if (!mUpdateRetainFailureFileList.isEmpty()) {
            end.engineUpdateRetainFailureList = mUpdateRetainFailureFileList;
            qint64 bytes = 0;
            for (const QString &name : std::as_const(mUpdateRetainFailureFileList))
                bytes += qint64(byteCount(leadingDouble(mEngineBackupFileList.value(name))));
            end.backedupSize = bytes;
        }
        mManagerDelegate->engineDidCompleteProcessingwithEngineDetails(end);
    }
    if (mEngineControllerDelegate)
        mEngineControllerDelegate->totalOutputFileFromEngine(
            quint64(mEngineBackupFileList.size() + mEngineSyncBackupFileList.size() +
                    mEngineSkippedFileList.size() + mEngineFailureFileList.size()));
    readjustCounts();
    setCompletionReport();
}

// ---------------------------------------------------------------------------------------------
// Parser call-backs and accounting

QuarvelEngineDetails QuarvelCoreOperationEngineOperation::details() const
{
    QuarvelEngineDetails d;
    d.engineDetails = mEngineStatsModel;
    d.engineNumber = mEngineNumber;
    return d;
}

void QuarvelCoreOperationEngineOperation::parserDidReceiveProgressForFileData(
    const QuarvelProgressMessage &message)
{
    // A stopped engine's files still in progress are of no more interest; those it reported done
    // are counted, as they stand whole.
    if (!message.progressData || (stoppedOrCancelled() && !message.syncFile))
        return;
    // The first file reported after a retry is the sign that the server answers again.
    if (mAwaitingAnswerAfterRetry.exchange(false) && mManagerDelegate)
        mManagerDelegate->engineDidResumeAfterRetry(details());
    try {
        if (message.syncFile) {
            if (*message.syncFile)
                updateSyncCountForFileData(*message.progressData);
            else
                updateSuccessCountForFileData(*message.progressData);
        }
        QuarvelEngineDetails d = details();
        d.syncFile = message.syncFile;
        if (mManagerDelegate)
            mManagerDelegate->engineDidRecieveProgressForFileData(message, d);
    } catch (const std::exception &e) {
        writeTraceWithString(QStringLiteral("Exception in parserDidReceiveProgressForFileData : %1")
                                 .arg(QString::fromUtf8(e.what())));
    }
}

void QuarvelCoreOperationEngineOperation::updateSuccessCountForFileData(
    const QuarvelCoreOperationProgressModel &model)
{
    try {
        const quint64 size = byteCount(model.filesize());
        mEngineStatsModel.setFileCountSuccessForEngine(mEngineStatsModel.fileCountSuccessForEngine() + 1);
        mEngineStatsModel.setTotalBackedUpFileSizeForEngine(
            mEngineStatsModel.totalBackedUpFileSizeForEngine() + size);
        mEngineBackupFileList.insert(model.transferedFilePath(), QString::number(size));
    } catch (const std::exception &e) {
        writeTraceWithString(
            QStringLiteral("Execption while updating succes %1").arg(QString::fromUtf8(e.what())));
    }
}

void QuarvelCoreOperationEngineOperation::updateSyncCountForFileData(
    const QuarvelCoreOperationProgressModel &model)
{
    try {
        const quint64 size = byteCount(model.filesize());
        mEngineStatsModel.setFileCountSyncForEngine(mEngineStatsModel.fileCountSyncForEngine() + 1);
        mEngineStatsModel.setTotalSyncFileSizeForEngine(mEngineStatsModel.totalSyncFileSizeForEngine() +
                                                        size);
        mEngineSyncBackupFileList.insert(model.transferedFilePath(), QString::number(size));
    } catch (const std::exception &e) {
        writeTraceWithString(
            QStringLiteral("Execption while updating sync %1").arg(QString::fromUtf8(e.what())));
    }
}

void QuarvelCoreOperationEngineOperation::errorParserDidReceiveErrorForFileData(
    const QuarvelOperationErrorDataModel &record)
{
    // What a stopped engine still says of its files is not waited for: its list accounts for them.
    if (stoppedOrCancelled())
        return;
    acceptErrorRecord(record);
}

void QuarvelCoreOperationEngineOperation::acceptErrorRecord(const QuarvelOperationErrorDataModel &record)
{
    bool isNew = true;
    switch (record.FailureType()) {
    case QuarvelOperationErrorDataModel::Critical:
        updateCriticalErrorForFileData(record);
        break;
    case QuarvelOperationErrorDataModel::Retry:
        // Handed on there, once for the attempt.
        updateRetryErrorForFileData(record);
        return;
    case QuarvelOperationErrorDataModel::Skip:
        isNew = updateSkipErrorForFileData(record);
        break;
    case QuarvelOperationErrorDataModel::Failure:
        isNew = updateFailureForFileData(record);
        break;
    default:
        break;
    }
    const QString description = record.errorDescription();
    if (description.isEmpty() || !isNew || mEngineErrorLogsFileList.contains(description))
        return;
    mEngineErrorLogsFileList.append(description);
    if (mManagerDelegate)
        mManagerDelegate->engineDidReceiveErrorForFileData(record, details());
}

bool QuarvelCoreOperationEngineOperation::updateFailureForFileData(
    const QuarvelOperationErrorDataModel &record)
{
    const QString name =
        record.errorFileName().isEmpty() ? record.errorDescription() : record.errorFileName();
    if (name.isEmpty() || containsFileInFailureList(name))
        return false;
    mEngineFailureFileList.append(name);
    if (record.errorCode() == 1012)
        mUpdateRetainFailureFileList.append(record.errorFileName());
    mEngineStatsModel.setFileCountFailureForEngine(mEngineStatsModel.fileCountFailureForEngine() + 1);
    return true;
}

bool QuarvelCoreOperationEngineOperation::updateSkipErrorForFileData(
    const QuarvelOperationErrorDataModel &record)
{
    const QString name =
        record.errorFileName().isEmpty() ? record.errorDescription() : record.errorFileName();
    if (name.isEmpty() || containsFileInSkippedList(name))
        return false;
    mEngineSkippedFileList.append(name);
    return true;
}

void QuarvelCoreOperationEngineOperation::updateRetryErrorForFileData(
    const QuarvelOperationErrorDataModel &record)
{
    if (record.errorDescription().contains(kServiceNotKnown))
        mIsEngineRetryingForServiceNotKnow = true;
    // One run is retried once, however many of its error texts ask for it: the engine writes its
    // reason and its exit line apart, and whether they are read as one text or two depends on
    // timing alone. Counting each would let the limit fall a run early or late.
    const bool firstOfThisRun = !mIsEngineRetrying;
    mIsEngineRetrying = true;
    if (firstOfThisRun) {
        ++mEngineRetryCount;
        writeTraceWithString(QStringLiteral("Retry for engine with retry count: %1").arg(mEngineRetryCount));
        if (mEngineControllerDelegate)
            mEngineControllerDelegate->engineDidReceiveRetryWithEngineNumber({mEngineNumber, true});
        // The first reason of the attempt is the one the user hears; its exit line adds nothing.
        if (mManagerDelegate)
            mManagerDelegate->engineDidReceiveErrorForFileData(record, details());
    }
}

void QuarvelCoreOperationEngineOperation::willSendToCollectLinkFailedDetails(
    const QuarvelFailedLinkEntries &entries)
{
    if (mManagerDelegate)
        mManagerDelegate->shouldSendToCollectLinkFailedDetails(entries);
}

void QuarvelCoreOperationEngineOperation::appendSkippingNonRegularFile(const QString &line)
{
    mSkippingNonRegularFileList.append(line);
}

bool QuarvelCoreOperationEngineOperation::containsFileInBackupList(const QString &path) const
{
    return mEngineBackupFileList.contains(path);
}

bool QuarvelCoreOperationEngineOperation::containsFileInSyncList(const QString &path) const
{
    return mEngineSyncBackupFileList.contains(path);
}

bool QuarvelCoreOperationEngineOperation::containsFileInSkippedList(const QString &name) const
{
    return mEngineSkippedFileList.contains(name);
}

bool QuarvelCoreOperationEngineOperation::containsFileInFailureList(const QString &name) const
{
    return mEngineFailureFileList.contains(name);
}

bool QuarvelCoreOperationEngineOperation::containsFileInErrorLogsList(const QString &description) const
{
    return mEngineErrorLogsFileList.contains(description);
}

void QuarvelCoreOperationEngineOperation::processSkippingNonRegularFileError()
{
    const QStringList entries = mSkippingNonRegularFileList;
    for (const QString &entry : entries) {
        if (!entry.startsWith(kSkippingPrefix))
            continue;
        // The path sits between the quotes that follow the prefix.
        const qsizetype from = kSkippingPrefix.size() + 1;
        const QString path = entry.mid(from, entry.size() - 1 - from);
        QuarvelOperationErrorDataModel record;
        record.setFailureType(QuarvelOperationErrorDataModel::Failure);
        record.setErrorFileName(QStringLiteral("[%1]").arg(path));
        record.setErrorDescription(
            QStringLiteral("Error Info: [%1] [%2] %3")
                .arg(logTime(), path, QStringLiteral("Reason: skipping non-regular file")));
        errorParserDidReceiveErrorForFileData(record);
    }
}

qint64 QuarvelCoreOperationEngineOperation::checkSkipFailureFileExistInBackedupList() const
{
    qint64 count = 0;
    for (const QString &name : mEngineSkippedFileList) {
        count += mEngineBackupFileList.contains(name) ? 1 : 0;
        count += mEngineSyncBackupFileList.contains(name) ? 1 : 0;
        count += containsFileInFailureList(name) ? 1 : 0;
    }
    return count;
}

qint64 QuarvelCoreOperationEngineOperation::checkFailureFileInBackupSet() const
{
    qint64 count = 0;
    QStringList remaining = mEngineFailureFileList;
    for (auto it = mEngineBackupFileList.cbegin(); it != mEngineBackupFileList.cend() && !remaining.isEmpty();
         ++it) {
        const QString &path = it.key();
        const QStringList matches = remaining.filter(path, Qt::CaseSensitive);
        if (matches.size() >= 2) {
            count += matches.size() - 1;
            for (const QString &match : matches)
                remaining.removeAll(match);
        }
    }
    return count;
}

void QuarvelCoreOperationEngineOperation::readjustCounts()
{
    const qint64 considered = checkSkipFailureFileExistInBackedupList();
    const qint64 failures = checkFailureFileInBackupSet();
    if ((considered >= 1 || failures >= 1) && mManagerDelegate)
        mManagerDelegate->reAdjustConsideredFilesCount({considered, failures});
}
