#include "engine/runner/QuarvelUniversalErrorParserController.h"

#include "engine/runner/QuarvelCoreOperationErrorParserController.h"
#include "engine/runner/QuarvelEngineText.h"
#include "engine/runner/QuarvelUniversalErrorParserProtocol.h"
#include "common/account/ZPUtility.h"

#include <QFileInfo>

using namespace QuarvelEngineText;

namespace {
const QLatin1String kSkippingPrefix("skipping non-regular file ");
} // namespace

void QuarvelUniversalErrorParserController::handOver(const QuarvelOperationErrorDataModel &record)
{
    if (mDelegate && mDelegate->answersErrorReceived())
        mDelegate->errorReceivedWithErrorData(record);
}

const QuarvelOperationErrorDataModel &
QuarvelUniversalErrorParserController::parseErrorWithOutput(const QString &text)
{
    const QString t = filteredErrorStringWithoutSpace(text);
    if (t.isNull() || mShouldStopParsing)
        return mErrorModel;
    if (handleCritialErrors(t))
        return mErrorModel;
    const QString m = filterSkipMessageString(t);
    if (handleNetworkErrors(m))
        return mErrorModel;
    if (parseKnownErrorString(m))
        return mErrorModel;
    if (containRetryErrors(m) && !containFailureSkipErrors(m)) {
        if (m.isEmpty())
            return mErrorModel;
        if (isIgnoredRetryText(m))
            return mErrorModel;
        mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Retry);
        handOver(mErrorModel);
        return mErrorModel;
    }
    mErrorModel.setErrorDescription(m);
    mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Failure);
    handOver(mErrorModel);
    return mErrorModel;
}

bool QuarvelUniversalErrorParserController::containRetryErrors(const QString &text)
{
    return QuarvelBaseErrorParserController::containRetryErrors(text) ||
           contains(text, QLatin1String("timeout in data send/receive"), Qt::CaseSensitive);
}

bool QuarvelUniversalErrorParserController::parseKnownErrorString(const QString &text)
{
    return parseKnownLines(
        text, false, [this](const QString &line) { return parseFailureSkipErrorsAndUpdateErrorLogs(line); });
}

bool QuarvelUniversalErrorParserController::parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line)
{
    QuarvelOperationErrorDataModel record;
    const bool perFile = containsPerFilePhrase(line);
    if (perFile) {
        const QStringList entries = errorDictionary(line);
        record = perFileRecord(line, entries, updateErrorFileData(entries));
        if (record.errorCode() != 0 && mDelegate && mDelegate->answersNotifySpecialFailureState() &&
            !mDelegate->notifySpecialFailureState())
            record.setFailureType(QuarvelOperationErrorDataModel::Skip);
    } else {
        record.errorDescriptionForKnownErrors(line);
    }
    if (!record.errorDescription().isEmpty())
        handOver(record);
    return perFile;
}

QStringList QuarvelUniversalErrorParserController::errorDictionary(const QString &line)
{
    const bool E = line.startsWith(QLatin1String("error in file write"));
    const bool L = contains(line, QLatin1String("file name too long"));
    const bool D = contains(line, QLatin1String("Directory not empty")) ||
                   contains(line, QLatin1String("delete_file: rmdir"));
    const bool S = contains(line, QLatin1String("A file name with the same directory name already exists"));
    const bool N = contains(line, QLatin1String("No such file or directory"));
    const bool K = contains(line, QLatin1String("skipping non-regular"));
    if (!line.startsWith(QLatin1String("IOERROR")) && !line.startsWith(QLatin1String("SFERROR")) &&
        !(E || L || D || S || N || K))
        return {};
    QStringList parts = line.split(QStringLiteral(", :"));
    if (parts.size() == 1) {
        static const QString kZephane = QStringLiteral(" (in zephane), Reason:");
        if (line.contains(kZephane))
            parts = line.split(kZephane);
        else if (E)
            parts = line.split(QStringLiteral("for"));
        else
            parts = line.split(QStringLiteral(", "));
    }
    QStringList entries;
    if (!(L || D || N || S) && parts.size() >= 2) {
        const QString path = pathvalueForError(E ? parts.at(1) : parts.at(0));
        if (!path.isNull())
            entries << withReasonPrefix(E ? parts.at(0) : parts.at(1)) << path;
    }
    const QString name = ZPUtility::getVornOutFileName(line);
    if (L)
        entries << QStringLiteral("Reason: file name too long")
                << (name.isEmpty() ? ZPUtility::getVornOutSpecialFileName(line) : name);
    if (D)
        entries << QStringLiteral("Reason: A directory name with the same file name already exists") << name;
    if (S)
        entries << QStringLiteral("Reason: A file name with the same directory name already exists") << name;
    if (N)
        entries << QStringLiteral("Reason: File / Folder does not exist") << name;
    if (K)
        entries << QStringLiteral("Reason: skipping non-regular file") << getFileNameFromSkippingError(line);
    return entries;
}

QString QuarvelUniversalErrorParserController::updateErrorFileData(const QStringList &entries)
{
    if (entries.size() != 2)
        return {};
    return QuarvelCoreOperationErrorParserController::updateErrorFileData(entries);
}

QString QuarvelUniversalErrorParserController::getFileNameFromSkippingError(const QString &text)
{
    if (!text.startsWith(kSkippingPrefix))
        return text;
    const qsizetype prefix = kSkippingPrefix.size();
    if (text.size() < prefix + 2)
        return QString(QLatin1String(""));
    return text.mid(prefix + 1, text.size() - prefix - 2);
}
