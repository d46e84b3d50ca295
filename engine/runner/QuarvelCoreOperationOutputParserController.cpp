#include "engine/runner/QuarvelCoreOperationOutputParserController.h"

#include "engine/runner/LinkFileTransferData.h"
#include "engine/runner/QuarvelCoreOperationParserDelegate.h"
#include "engine/runner/QuarvelEngineListCounters.h"
#include "engine/runner/QuarvelEngineOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/PacingLedger.h"
#include "engine/runner/QuarvelEngineText.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/account/ZPUtility.h"

#include <QStringList>

#include <thread>

using namespace QuarvelEngineText;

namespace {
constexpr qsizetype kMinimumLineLength = 76;
const QLatin1String kSkippingNonRegular("skipping non-regular file");
const QLatin1String kSyncFile("[Sync File]");
const QLatin1String kFullBackup("[Full Backup]");
} // namespace

QuarvelCoreOperationOutputParserController::QuarvelCoreOperationOutputParserController()
    : mProgressModel(std::make_shared<QuarvelCoreOperationProgressModel>())
{
}

void QuarvelCoreOperationOutputParserController::resetParserController()
{
    mProgressModel = std::make_shared<QuarvelCoreOperationProgressModel>();
}

QString QuarvelCoreOperationOutputParserController::operationName() const
{
    return QuarvelOperationDataModel::nameOfOperationType(mDelegate ? mDelegate->engineOperationType() : -1);
}

void QuarvelCoreOperationOutputParserController::trace(const QString &text) const
{
    QuarvelEngineText::trace(text);
}

QString QuarvelCoreOperationOutputParserController::getFileNamePath(const QString &fileName) const
{
    if (fileName.isNull())
        return {};
    if (mDelegate && mDelegate->engineOperationType() == QuarvelOperationDataModel::OnlineBackup)
        return QLatin1Char('/') + fileName;
    return fileName;
}

QString QuarvelCoreOperationOutputParserController::fileTransferMode(const QString &rawType) const
{
    const qint32 type = mDelegate ? mDelegate->engineOperationType() : 0;
    const bool restore =
        type == QuarvelOperationDataModel::OnlineRestore || type == QuarvelOperationDataModel::LocalRestore;
    // Bracketed columns arrive padded with blanks.
    const QString transferType = rawType.trimmed();
    if (transferType.startsWith(QLatin1String("FULL")) ||
        transferType.startsWith(QLatin1String("Full Backup")))
        return restore ? QStringLiteral("[Full Restore]") : QStringLiteral("[Full Backup]");
    if (transferType.startsWith(QLatin1String("INCREMENTAL")) ||
        transferType.startsWith(QLatin1String("Incremental Backup")))
        return restore ? QStringLiteral("[Incremental Restore]") : QStringLiteral("[Incremental Backup]");
    std::this_thread::sleep_for(PacingLedger::note(PacingLedger::Kind::SyncLine, mTimings.syncFilePause));
    return kSyncFile;
}

void QuarvelCoreOperationOutputParserController::updateLocalBackupDictWithData(const FileTransferData &record)
{
    if (!mDelegate || mDelegate->engineOperationType() != QuarvelOperationDataModel::LocalBackup)
        return;
    if (!record.enc_name().isNull())
        mProgressModel->setEncFilename(record.enc_name());
    if (!record.mpc().isNull())
        mProgressModel->setMpcName(record.mpc());
    if (!record.folder_id().isNull())
        mProgressModel->setFolderID(record.folder_id());
    if (!record.chk().isNull())
        mProgressModel->setCheckSum(record.chk());
}

bool QuarvelCoreOperationOutputParserController::slowDownApplies(bool linkRun) const
{
    if (!mDelegate || !mDelegate->shouldSlowDownProgress())
        return false;
    const QuarvelEngineOperationManagerProtocol *manager = mDelegate->managerDelegate();
    if (!manager || !manager->isDBFetchBackupManager())
        return false;
    const auto operation = manager->operationData();
    const QuarvelEngineListCounters *pool = manager->engineListCounters();
    if (!operation || !pool ||
        operation->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete)
        return false;
    if (pool->totalEnginefileIndex() > pool->currentEnginefileIndex())
        return false;
    if (linkRun)
        return pool->totalEngineLinkFileCreationIndex() <= mDelegate->engineNumber();
    return pool->totalEngineLinkFileCreationIndex() <= pool->currentLinkEngineIndex();
}

void QuarvelCoreOperationOutputParserController::parseOutputForEngine(const QString &text)
{
    mProgressModel->setGotParseOutPut(true);
    if (!mDelegate)
        return;
    const bool dedupAccount =
        QuarvelEngineRunnerServices::typeOfUser(mDelegate->userName()) == AccountType::DedupDBFetch;
    const qint32 type = mDelegate->engineOperationType();
    qint64 counter = 0;
    FileTransferData record;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (mShouldStopParsing)
            return;
        // A file the engine skips is reported however short its line is; it must not vanish from
        // the accounting.
        if (line.startsWith(kSkippingNonRegular) && line.size() < kMinimumLineLength)
            mDelegate->appendSkippingNonRegularFile(line);
        if (line.size() >= kMinimumLineLength) {
            if (ZPSYNCParser::ParseLineStr(line, &record, 0) != 0) {
                trace(QStringLiteral("[%1] parsing failed FOR = %2").arg(operationName(), line));
                if (line.startsWith(kSkippingNonRegular))
                    mDelegate->appendSkippingNonRegularFile(line);
            } else {
                const QString fname = record.fname();
                if (fname.isEmpty() || fname == QLatin1String("(null)"))
                    continue;
                const QString path = getFileNamePath(fname);
                if ((mShouldSkipAlreadyProcessedPath && mDelegate->containsFileInBackupList(path)) ||
                    mDelegate->containsFileInSyncList(path))
                    continue;

                QuarvelCoreOperationProgressModel &model = *mProgressModel;
                QuarvelProgressMessage message;
                model.setTotalQuotaSize(0);
                model.setTransferedFilePath(path);
                model.setFileTransferedStatus(QStringLiteral("Inprogress"));
                const QString mode = fileTransferMode(record.trf_type());
                model.setTansferMode(mode);
                const double size = leadingDouble(record.size());
                model.setFilesize(size);
                model.setTransferSpeed(record.rate_trf());
                const double percent = leadingDouble(record.per());
                if (percent == 100) {
                    message.syncFile = mode == kSyncFile;
                    model.setFileTransferedStatus(QStringLiteral("Done"));
                    updateLocalBackupDictWithData(record);
                    if (mode.startsWith(kFullBackup)) {
                        const float quota = float(leadingDouble(record.offset()));
                        model.setTotalQuotaSize(quota < 0 ? 0 : quota);
                    }
                } else if (mode == kSyncFile) {
                    message.syncFile = true;
                    model.setFileTransferedStatus(QStringLiteral("Done"));
                }
                model.setFilename(path);
                model.setFileSizeString(ZPUtility::formatedFileSizeAsString(byteCount(size)));
                model.setFileVersionNumber(!record.file_ver().isNull() ? record.file_ver()
                                           : type == QuarvelOperationDataModel::LocalBackup
                                               ? QStringLiteral("1")
                                               : QStringLiteral("-1"));
                model.setPercentageStr(record.per());
                model.setTotalBytesTransferred(leadingDouble(record.tottrf_sz()));
                if (dedupAccount) {
                    model.setCheckSum(record.chk());
                    model.setComplete_seekid(record.complete_seekid());
                    model.setVersion(record.version());
                    model.setSoft_link(QStringLiteral("0"));
                    model.setChecksum_changed(record.checksum_changed());
                    model.setInitial_checksum(record.initial_checksum());
                }
                message.progressData = mProgressModel;
                mDelegate->parserDidReceiveProgressForFileData(message);
            }
        }
        ++counter;
        if (slowDownApplies(false)) {
            if (counter % 4 == 0)
                std::this_thread::sleep_for(PacingLedger::note(PacingLedger::Kind::OutputPacing, mTimings.slowDownPause));
            if (counter % 25 == 0)
                std::this_thread::sleep_for(PacingLedger::note(PacingLedger::Kind::OutputPacing, mTimings.slowDownPause));
        }
    }
}

void QuarvelCoreOperationOutputParserController::parseLinkOutputForEngine(const QString &text)
{
    mProgressModel->setGotParseOutPut(true);
    if (!mDelegate)
        return;
    const bool dedupAccount =
        QuarvelEngineRunnerServices::typeOfUser(mDelegate->userName()) == AccountType::DedupDBFetch;
    qint64 counter = 0;
    qint64 divisor = 4;
    LinkFileTransferData record;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (mShouldStopParsing)
            return;
        if (line.startsWith(kSkippingNonRegular) && line.size() < kMinimumLineLength)
            mDelegate->appendSkippingNonRegularFile(line);
        if (line.size() >= kMinimumLineLength) {
            if (ZPSYNCParser::ParseLineStr(line, &record, 0) != 0) {
                if (line.startsWith(kSkippingNonRegular)) {
                    trace(QStringLiteral("[%1] parsing failed FOR = %2").arg(operationName(), line));
                    mDelegate->appendSkippingNonRegularFile(line);
                }
            } else {
                const QString status = record.status();
                const bool success = status == QLatin1String("SUCCESS");
                const bool inSync = status == QLatin1String("FILE IN SYNC");
                const QString fname = record.fname();
                if (!success && !inSync) {
                    QuarvelOperationErrorDataModel error;
                    error.setFailureType(QuarvelOperationErrorDataModel::Failure);
                    error.setErrorFileName(QStringLiteral("[%1]").arg(fname));
                    error.setErrorDescription(QStringLiteral("Error Info: [%1] [%2]").arg(status, fname));
                    mDelegate->errorParserDidReceiveErrorForFileData(error);
                    continue;
                }
                if (fname.isEmpty() || fname == QLatin1String("(null)"))
                    continue;
                if ((mShouldSkipAlreadyProcessedPath && mDelegate->containsFileInBackupList(fname)) ||
                    mDelegate->containsFileInSyncList(fname))
                    continue;

                QuarvelCoreOperationProgressModel &model = *mProgressModel;
                QuarvelProgressMessage message;
                model.setTotalQuotaSize(0);
                model.setTransferedFilePath(fname);
                model.setFileTransferedStatus(QStringLiteral("Inprogress"));
                model.setTansferMode(success ? QString(kFullBackup) : QString(kSyncFile));
                const double size = leadingDouble(record.fileSize());
                model.setFilesize(size);
                model.setTransferSpeed(QStringLiteral("1"));
                if (dedupAccount) {
                    model.setCheckSum(record.checksum());
                    model.setComplete_seekid(record.fullPathSeekID());
                    model.setSoft_link(QStringLiteral("1"));
                    model.setVersion(QStringLiteral("NA"));
                }
                message.syncFile = inSync;
                model.setFileTransferedStatus(QStringLiteral("Done"));
                updateLocalBackupDictWithData(record);
                if (success)
                    model.setTotalQuotaSize(1.0);
                model.setFilename(fname);
                model.setFileSizeString(ZPUtility::formatedFileSizeAsString(byteCount(size)));
                model.setPercentageStr(QStringLiteral("100"));
                model.setTotalBytesTransferred(size);
                message.progressData = mProgressModel;
                mDelegate->parserDidReceiveProgressForFileData(message);
            }
        }
        ++counter;
        if (slowDownApplies(true) && counter % divisor == 0) {
            std::this_thread::sleep_for(PacingLedger::note(PacingLedger::Kind::OutputPacing, mTimings.linkSlowDownPause));
            divisor = divisor == 4 ? 25 : 4;
        }
    }
}
