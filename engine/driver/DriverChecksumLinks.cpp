#include "engine/driver/DriverChecksumLinks.h"

#include "engine/driver/DriverDedupUploads.h"
#include "engine/driver/DriverState.h"
#include "common/platform/OperationQueue.h"

#include <QFile>
#include <QSet>

namespace {
QStringList checksumsOf(const QVariantList &records)
{
    QStringList checksums;
    for (const QVariant &record : records)
        checksums << record.toMap().value(QStringLiteral("CHECKSUM_VALUE")).toString();
    checksums.removeDuplicates();
    return checksums;
}
} // namespace

DriverChecksumLinks::DriverChecksumLinks(DriverState &state, Hooks hooks, OperationQueue &linkQueue)
    : mState(state), mHooks(std::move(hooks)), mLinkQueue(linkQueue), mErrors(state, mHooks.errorHooks),
      mResponses(state,
                 {.cancelled = [this] { return cancelled(); },
                  .nonUploadedFile = mHooks.nonUploadedFile,
                  .syncedProgress = mHooks.syncedProgress,
                  // The link work of checksums the account holds goes to the job's link queue
                  // (at most four runs at once); the records are gathered there under the lock.
                  .startExistingChecksumLinks =
                      [this](const QVariantList &records) {
                          const QStringList checksums = checksumsOf(records);
                          if (cancelled())
                              return;
                          mLinkQueue.addOperation([this, checksums] { mLinks.createLinksForChecksums(checksums); });
                      },
                  .stopForCancel = {},
                  .writeForUpload = [this](const QVariantList &records) { handOver(records); },
                  .dedupTrace = mHooks.dedupTrace}),
      mLinks(state,
             {.cancelled = [this] { return cancelled(); },
              .filesForChecksums = mHooks.otherFilesOfChecksums,
              .engine = mHooks.engine,
              .markNotConsidered = mHooks.markNotConsidered,
              .stopForCancel = {}},
             mResponses, mErrors)
{
}

DriverChecksumLinks::~DriverChecksumLinks()
{
    // Link work still queued refers to this flow.
    mLinkQueue.cancelAllOperations();
    mLinkQueue.waitUntilAllOperationsAreFinished();
}

bool DriverChecksumLinks::cancelled() const
{
    std::lock_guard lock(mState.lock());
    return mState.mIsBackupCancel || mState.mAccountUnderMaintananceErrFlag;
}

void DriverChecksumLinks::trace(const QString &line) const
{
    if (mHooks.dedupTrace)
        mHooks.dedupTrace(line);
}

void DriverChecksumLinks::cancelEnd()
{
    {
        std::lock_guard lock(mState.lock());
        mState.mFilesEnumerationComplete = true;
    }
    if (mHooks.resetForCancel)
        mHooks.resetForCancel();
    mHooks.cleanUpSection();
}

void DriverChecksumLinks::handOver(QVariantList records)
{
    if (records.isEmpty())
        return;
    {
        std::lock_guard lock(mState.lock());
        mState.fileExists = false;
    }
    mHooks.writeForUpload(records);
}

std::optional<QVariantList> DriverChecksumLinks::getValidChecksumFromEngine(const QStringList &checksums)
{
    if (cancelled())
        return std::nullopt;
    const QVariantMap files = mHooks.fileForEachChecksum(checksums);
    if (files.isEmpty() || cancelled())
        return std::nullopt;
    QString work;
    quint64 number = 0;
    {
        std::lock_guard lock(mState.lock());
        work = mState.checkSumVornTempPath;
        number = mState.checkSumFileCount++;
    }
    const QString input = QStringLiteral("%1checksum%2.txt").arg(work).arg(number);
    const QString output = QStringLiteral("%1OutData_checksumLink%2.txt").arg(work).arg(number);
    const QString error = QStringLiteral("%1ErrorData_checksumLink%2.txt").arg(work).arg(number);
    QStringList lines;
    QVariantList records;
    for (const QVariant &record : files) {
        lines << DriverDedupUploads::engineLine(record.toMap());
        records << record;
    }
    QString runError;
    if (!mHooks.engine.writeInput(input, lines.join(QLatin1Char('\n'))))
        runError = QStringLiteral("the input %1 cannot be written").arg(input);
    else if (cancelled())
        return std::nullopt;
    else
        runError = mHooks.engine.run(input, output, error);
    if (!runError.trimmed().isEmpty()) {
        // A refused account or computer ends the run at once; its files stay as they were.
        if (mHooks.errorHooks.handleCancelAccount &&
            mHooks.errorHooks.handleCancelAccount(runError.trimmed())) {
            mRefused = true;
            return std::nullopt;
        }
        // Nothing of the page is known: its files and the other files of its checksums are not
        // passed as done, nor left waiting for a page that never comes.
        if (mHooks.daemonTrace)
            mHooks.daemonTrace(QStringLiteral("Checksum check %1 returned an error - (%2)").arg(number).arg(runError.trimmed()));
        records += mHooks.otherFilesOfChecksums(checksums);
        std::lock_guard lock(mState.lock());
        for (const QVariant &record : std::as_const(records)) {
            const QString path = record.toMap().value(QStringLiteral("FILE_PATH")).toString();
            if (path.isEmpty() || mState.mFailedBackupFiles.contains(path))
                continue;
            mState.mFailedBackupFiles.append(path);
            ++mState.mFailureCount;
        }
        return std::nullopt;
    }
    // A cancel seen here is ended by the page loop.
    const std::optional<QVariantList> uploads = mResponses.checksumResponse(output);
    if (!uploads)
        return std::nullopt;
    if (mErrors.parseErrorFile(error) == DriverLinkRunErrors::Outcome::AccountRefused) {
        mRefused = true;
        return std::nullopt;
    }
    std::lock_guard lock(mState.lock());
    mNewChecksums += checksumsOf(*uploads);
    return uploads;
}

void DriverChecksumLinks::uploadOtherFilesOfNewChecksums()
{
    QStringList checksums;
    {
        std::lock_guard lock(mState.lock());
        checksums = std::exchange(mNewChecksums, {});
    }
    if (checksums.isEmpty())
        return;
    const QVariantList others = mHooks.otherFilesOfChecksums(checksums);
    for (qsizetype at = 0; at < others.size(); at += kHandOver)
        handOver(others.mid(at, kHandOver));
}

bool DriverChecksumLinks::allCounted() const
{
    std::lock_guard lock(mState.lock());
    const qint32 counted = qint32(mState.mSuccessCount) + mState.fileInSyncCount + mState.mFailureCount +
                           qint32(mState.skippedFileCount);
    return mState.mTotalFileCount == counted;
}

void DriverChecksumLinks::queueLeftovers(bool linksToo)
{
    QVariantList links, uploads;
    {
        std::lock_guard lock(mState.lock());
        const qint64 left = qint64(mState.mTotalFileCount) - qint64(mState.totaFileCount);
        if (linksToo && !mState.isLinkCreationInProgress && !mState.allLinkCreationFileDetails.isEmpty() &&
            mState.allLinkCreationFileDetails.size() < DriverLinkRuns::kSlice && left <= kLeftoverLimit) {
            links = std::exchange(mState.allLinkCreationFileDetails, {});
            mState.isLinkCreationInProgress = true;
        }
        if (!mState.isBackupInProgress && !mState.checksumValuesForUpload.isEmpty() &&
            mState.checksumValuesForUpload.size() < DriverLinkResponses::kUploadBatch)
            uploads = std::exchange(mState.checksumValuesForUpload, {});
    }
    if (!links.isEmpty())
        mLinkQueue.addOperation([this, links] { mLinks.performLinkCreation(links); });
    handOver(uploads);
}

void DriverChecksumLinks::finish()
{
    mLinkQueue.cancelAllOperations();
    mLinkQueue.waitUntilAllOperationsAreFinished();
    std::lock_guard lock(mState.lock());
    mState.mIsBackupRunning = false;
    mState.mEngineOneRetryFlag = mState.mEngineTwoRetryFlag = false;
    mState.mRetryCountEngine1 = mState.mRetryCountEngine2 = 0;
    mState.mFilesEnumerationDone = true;
}

void DriverChecksumLinks::fetchChecksumsFromDBAndUploadFiles()
{
    {
        std::lock_guard lock(mState.lock());
        mState.mBackupsetFileCount = 0;
        mState.mTotalBytes = 0;
        mState.mSuccessCount = 0;
        mState.mFileInSyncCount = 0;
        mState.fileInSyncCount = 0;
        mState.mFailureCount = 0;
        mState.mTotalBackedupSize = 0;
        mState.cluFileCount = 0;
        mState.checkSumFileCount = 0;
        mState.mIsBackupRunning = true;
        mState.fileExists = true;
        mState.mFilesEnumerationDone = false;
        mState.isLinkCreationInProgress = false;
        mState.isBackupInProgress = false;
        mState.queueHasElementsToProcess = false;
        mState.listOfExistingFiles.clear();
        mState.listOfNonExistingFiles.clear();
        mState.allLinkCreationFileDetails.clear();
        mState.checksumValuesForUpload.clear();
        mState.listOfExistingChecksums.clear();
        mState.mFailedBackupFiles.clear();
        mNewChecksums.clear();
    }
    if (mHooks.sizeCalculated)
        mHooks.sizeCalculated();
    // Empty files have no content to check; each read marks its files considered.
    if (mHooks.emptyFiles)
        for (QVariantList empty = mHooks.emptyFiles(); !empty.isEmpty() && !cancelled(); empty = mHooks.emptyFiles())
            handOver(empty);

    QVariantList pending;
    qint64 left = 0;
    qint64 leftAtLastEmptyPage = -1;
    int emptyPagesWithoutProgress = 0;
    auto unchangedSince = std::chrono::steady_clock::now();
    do {
        if (mRefused || (mHooks.ended && mHooks.ended()))
            return;
        if (cancelled()) {
            if (!mHooks.enginesRunning() && mHooks.stopSequence)
                mHooks.stopSequence();
            cancelEnd();
            return;
        }
        for (;;) {
            {
                std::lock_guard lock(mState.lock());
                if (!mState.isPause || mState.mIsBackupCancel)
                    break;
            }
            mHooks.wait(std::chrono::seconds(2));
        }
        if (cancelled())
            continue;
        const QStringList page = mHooks.checksumPage();
        if (!page.isEmpty()) {
            if (const auto uploads = getValidChecksumFromEngine(page))
                pending += *uploads;
            if (pending.size() >= kHandOver)
                handOver(std::exchange(pending, {}));
            mHooks.wait(std::chrono::seconds(1));
        } else {
            handOver(std::exchange(pending, {}));
            uploadOtherFilesOfNewChecksums();
            left = mHooks.filesNotConsidered();
            if (left > 0) {
                // The link work queued for held checksums takes their other files first.
                mLinkQueue.waitUntilAllOperationsAreFinished();
                left = mHooks.filesNotConsidered();
            }
            // The checksum table may still be filling: files left count as unreachable only once
            // several empty pages in a row have changed nothing.
            if (left != leftAtLastEmptyPage) {
                leftAtLastEmptyPage = left;
                emptyPagesWithoutProgress = 0;
                unchangedSince = std::chrono::steady_clock::now();
            }
            if (left > 0 && !cancelled() && ++emptyPagesWithoutProgress >= kEmptyPagesBeforeGivingUp &&
                std::chrono::steady_clock::now() - unchangedSince >= std::chrono::seconds(10)) {
                // No checksum is left to page through, so these files can never come: they are
                // counted failed instead of holding the job.
                if (mHooks.daemonTrace)
                    mHooks.daemonTrace(QStringLiteral("SchBackup: %1 files of the set have no checksum to check").arg(left));
                std::lock_guard lock(mState.lock());
                mState.mFailureCount += qint32(left);
                break;
            }
            mHooks.wait(std::chrono::seconds(2));
        }
        left = mHooks.filesNotConsidered();
    } while (left > 0);
    handOver(std::exchange(pending, {}));
    uploadOtherFilesOfNewChecksums();
    if (cancelled()) {
        cancelEnd();
        return;
    }
    if (mHooks.hideIndefiniteProgress)
        mHooks.hideIndefiniteProgress();
    trace(QStringLiteral("Fetch records Done"));
    bool handedOver = false;
    {
        std::lock_guard lock(mState.lock());
        mState.shouldDecreaseCount = true;
        handedOver = !mState.fileExists;
        if (!handedOver)
            mState.mFilesEnumerationDone = true;
    }

    // The wait for every file to be counted: link leftovers are queued once few files are left,
    // upload leftovers whenever no batch is being handed over. A job with nothing handed to the
    // engines ends here; once the engines have files, their ends end it unless this wait does.
    using Clock = std::chrono::steady_clock;
    Clock::time_point idleSince = Clock::now();
    for (;;) {
        if (mRefused || (mHooks.ended && mHooks.ended()))
            return;
        if (cancelled()) {
            cancelEnd();
            return;
        }
        bool linkRunning = false, queued = false, retrying = false;
        {
            std::lock_guard lock(mState.lock());
            linkRunning = mState.isLinkCreationInProgress;
            queued = mState.queueHasElementsToProcess;
            retrying = mState.mEngineOneRetryFlag || mState.mEngineTwoRetryFlag || mState.mEngineOneRetryInProgress ||
                       mState.mEngineTwoRetryInProgress;
        }
        const bool busy = mLinkQueue.operationCount() > 0 || linkRunning || queued || mHooks.enginesRunning() || retrying;
        if (!busy && allCounted())
            break;
        queueLeftovers(true);
        if (!handedOver) {
            std::lock_guard lock(mState.lock());
            if (!mState.fileExists)
                return;
        }
        bool waiting = false;
        {
            std::lock_guard lock(mState.lock());
            waiting = !mState.allLinkCreationFileDetails.isEmpty() || !mState.checksumValuesForUpload.isEmpty();
        }
        if (busy || waiting) {
            idleSince = Clock::now();
        } else if (Clock::now() - idleSince >= mHooks.stallLimit) {
            // Nothing runs and nothing waits, yet files are not counted: they never will be.
            std::lock_guard lock(mState.lock());
            const qint32 counted = qint32(mState.mSuccessCount) + mState.fileInSyncCount + mState.mFailureCount +
                                   qint32(mState.skippedFileCount);
            if (mHooks.daemonTrace)
                mHooks.daemonTrace(QStringLiteral("SchBackup: %1 files were never counted").arg(mState.mTotalFileCount - counted));
            if (mState.mTotalFileCount > counted)
                mState.mFailureCount += mState.mTotalFileCount - counted;
            break;
        }
        mHooks.wait(handedOver ? std::chrono::milliseconds(200) : std::chrono::milliseconds(2000));
    }
    finish();
    {
        std::lock_guard lock(mState.lock());
        mState.mFilesEnumerationComplete = true;
    }
    trace(QStringLiteral("-[ZazivurAvevezController fetchChecksumsFromDBAndUploadFiles]"));
    if (!handedOver && mHooks.deleteChecksumRecords)
        mHooks.deleteChecksumRecords();
    mHooks.cleanUpSection();
}
