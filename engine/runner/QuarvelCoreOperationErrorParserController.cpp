// Whole-text rules of the error parser; the per-file lines are in
// QuarvelCoreOperationErrorParserControllerFileLines.cpp.
#include "engine/runner/QuarvelCoreOperationErrorParserController.h"

#include "engine/runner/LinkFileTransferData.h"
#include "engine/runner/QuarvelCoreOperationParserDelegate.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelEngineText.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/account/ZPUtility.h"

using namespace QuarvelEngineText;

namespace {
constexpr qsizetype kShortestLinkLine = 11;
} // namespace

void QuarvelCoreOperationErrorParserController::resetParserController()
{
    mErrorModel = QuarvelOperationErrorDataModel();
}

QString QuarvelCoreOperationErrorParserController::operationName() const
{
    return QuarvelOperationDataModel::nameOfOperationType(mDelegate ? mDelegate->engineOperationType() : -1);
}

AccountType QuarvelCoreOperationErrorParserController::accountType() const
{
    return mDelegate ? QuarvelEngineRunnerServices::typeOfUser(mDelegate->userName()) : AccountType::Plain;
}

void QuarvelCoreOperationErrorParserController::handOver(const QuarvelOperationErrorDataModel &record)
{
    if (mDelegate)
        mDelegate->errorParserDidReceiveErrorForFileData(record);
}

void QuarvelCoreOperationErrorParserController::linkFilesFailedDetails(
    const QuarvelFailedLinkEntries &entries)
{
    mFailedLinkFilesArray.append(entries);
    if (mFailedLinkFilesArray.size() >= kFailedLinkBatch)
        completePendingLinkFilesFailedDetails();
}

void QuarvelCoreOperationErrorParserController::completePendingLinkFilesFailedDetails()
{
    if (mFailedLinkFilesArray.isEmpty())
        return;
    QStringList paths;
    for (const QVariantMap &entry : std::as_const(mFailedLinkFilesArray))
        paths.append(entry.value(QStringLiteral("FILE_PATH")).toString());
    trace(
        QStringLiteral("Sending Link Failed files for backup : [%1]").arg(paths.join(QStringLiteral(", "))));
    if (mDelegate)
        mDelegate->willSendToCollectLinkFailedDetails(mFailedLinkFilesArray);
    mFailedLinkFilesArray.clear();
}

// The rules both kinds of run share: stop, critical, network, known per-file and retry errors.
// Answers the filtered message when none of them took it, a null string when one did.
QString QuarvelCoreOperationErrorParserController::classifySharedErrors(
    const QString &text, const QuarvelCoreOperationProcessLib *runner, bool link)
{
    const QString t = filteredErrorStringWithoutSpace(text);
    if (t.isNull() || mShouldStopParsing)
        return {};
    if (handleCritialErrors(t)) {
        trace((link ? QStringLiteral("[%1] Found link failed critical error , exit")
                    : QStringLiteral("[%1] Found critical error , exit"))
                  .arg(operationName()));
        return {};
    }
    const QString m = filterSkipMessageString(t);
    const int status = runner ? runner->terminationStatus() : 0;
    if (contains(m, QLatin1String("operation not permitted")) && mDelegate)
        mDelegate->setFilePermissionError(mDelegate->filePermissionError() + 1);
    if (handleNetworkErrors(m)) {
        trace((link ? QStringLiteral("[%1] Found network error while linking , retry")
                    : QStringLiteral("[%1] Found network error , retry"))
                  .arg(operationName()));
        return {};
    }
    if (parseKnownErrorString(m, !link))
        return {};
    if ((status != 0 || containRetryErrors(m)) && !containFailureSkipErrors(m)) {
        if (m.isEmpty())
            return {};
        if (isIgnoredRetryText(m))
            return {};
        trace((link ? QStringLiteral("[%1] Found  error in link: %2 , retry")
                    : QStringLiteral("[%1] Found  error: %2 , retry"))
                  .arg(operationName(), m));
        // The engine's own words go with the retry: the session log and the client say what
        // interrupted the run.
        mErrorModel.setErrorDescription(m);
        mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Retry);
        handOver(mErrorModel);
        return {};
    }
    return m;
}

void QuarvelCoreOperationErrorParserController::parseErrorString(const QString &text,
                                                                 const QuarvelCoreOperationProcessLib *runner)
{
    const QString m = classifySharedErrors(text, runner, false);
    if (m.isNull())
        return;
    mErrorModel.setErrorDescription(m);
    mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Failure);
    trace(QStringLiteral("[%1] Failure Case error: %2 ").arg(operationName(), m));
    handOver(mErrorModel);
}

void QuarvelCoreOperationErrorParserController::parseLinkErrorString(
    const QString &text, const QuarvelCoreOperationProcessLib *runner)
{
    if (classifySharedErrors(text, runner, true).isNull())
        return;
    LinkFileTransferData record;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (mShouldStopParsing)
            break;
        if (line.size() < kShortestLinkLine)
            continue;
        if (contains(line, QLatin1String("invalid entry found in --files-from file"))) {
            reportLinkLine(line, QStringLiteral("Reason:Invalid entry found"),
                           QStringLiteral("[%1] Failure Case error: %2 "));
            continue;
        }
        if (ZPSYNCParser::ParseLineStr(line, &record, 0) != 0) {
            reportLinkLine(line, QStringLiteral("Reason:Link failed"),
                           QStringLiteral("[%1] Failed to link error parsing : %2 "));
            continue;
        }
        const QString linkStatus = record.status();
        if (linkStatus == QLatin1String("FILE IN SYNC") || linkStatus == QLatin1String("SUCCESS"))
            continue;
        collectFailedLink(record.fname(), linkStatus);
    }
    completePendingLinkFilesFailedDetails();
}

void QuarvelCoreOperationErrorParserController::reportLinkLine(const QString &line, const QString &reason,
                                                               const QString &traceFormat)
{
    const QString name = pathvalueForError(line).section(QLatin1Char(':'), 0, 0);
    mErrorModel.setErrorFileName(name);
    mErrorModel.setErrorDescription(QStringLiteral("Error Info: [%1] %2 %3").arg(logTime(), name, reason));
    mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Failure);
    trace(traceFormat.arg(operationName(), line));
    handOver(mErrorModel);
}

void QuarvelCoreOperationErrorParserController::collectFailedLink(const QString &fname, const QString &status)
{
    const QString path = fname.section(QLatin1Char(':'), 0, 0);
    const QStringList fields = fname.section(QLatin1Char(':'), -1).split(QLatin1Char('$'));
    bool sizeIsNumber = false;
    const qlonglong size = fields.value(2).toLongLong(&sizeIsNumber);
    if (!fname.contains(QLatin1Char(':')) || fields.size() != 6 || !sizeIsNumber) {
        // Without its checksum fields the file cannot be queued for an upload: it is reported as a
        // failed file instead, so it is not lost silently.
        mErrorModel.setErrorFileName(path);
        mErrorModel.setErrorDescription(QStringLiteral("Error Info: [%1] %2 %3")
                                            .arg(logTime(), path, QStringLiteral("Reason:Link failed")));
        mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Failure);
        trace(QStringLiteral("[%1] Failed to link error parsing : %2 ").arg(operationName(), fname));
        handOver(mErrorModel);
        return;
    }
    trace(QStringLiteral("Linking Failed for file : [%1] with status : [%2]").arg(path, status));
    linkFilesFailedDetails({QVariantMap{
        {QStringLiteral("BACKUP_STATUS"), QStringLiteral("1")},
        {QStringLiteral("CHECKSUM_FILELMD"), ZPUtility::convertDateFormatToGMT(fields.at(1))},
        {QStringLiteral("CHECKSUM_FILESEEKID"), fields.at(3)},
        {QStringLiteral("CHECKSUM_FOLDERSEEKID"), fields.at(4)},
        {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), fields.at(5)},
        {QStringLiteral("CHECKSUM_VALUE"), fields.at(0)},
        {QStringLiteral("FILE_PATH"), path},
        {QStringLiteral("FILE_SIZE"), size},
    }});
}
