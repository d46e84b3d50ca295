#include "engine/runner/QuarvelBaseErrorParserController.h"

#include "engine/runner/QuarvelEngineText.h"
#include "common/account/ZPUtility.h"

using namespace QuarvelEngineText;

namespace {
const QLatin1String kRetryPhrases[] = {
    QLatin1String("qvorn error"),
    QLatin1String("Operation timed out"),
    QLatin1String("nodename nor servname provided, or not known"),
    QLatin1String("hostname nor servname provided, or not known"),
    QLatin1String("failed to connect"),
    QLatin1String("connection refused"),
    QLatin1String("software caused connection abort"),
};
const QLatin1String kFailureSkipPhrases[] = {
    QLatin1String("No such file or directory"),
    QLatin1String("SFERROR"),
    QLatin1String("IOERROR"),
    QLatin1String("mkstemp"),
    QLatin1String("Directory not empty"),
    QLatin1String("A file name with the same directory name already exists"),
};
const QLatin1String kNetworkPhrases[] = {
    QLatin1String("Network is unreachable"), QLatin1String("io timeout after"),
    QLatin1String("Operation timed out"),    QLatin1String("Network is down"),
    QLatin1String("qvorn: getaddrinfo"),
};
const QLatin1String kIgnoredRetryTexts[] = {
    QLatin1String("failed verification -- update"),
    QLatin1String("some files could not be transferred"),
};
const QLatin1String kPerFilePhrases[] = {
    QLatin1String("SFERROR"),
    QLatin1String("IOERROR"),
    QLatin1String("mkstemp"),
    QLatin1String("Directory not empty"),
    QLatin1String("error in file write"),
    QLatin1String("A file name with the same directory name already exists"),
    QLatin1String("file name too long"),
    QLatin1String("delete_file: rmdir"),
    QLatin1String("No such file or directory"),
    QLatin1String("Path not Found"),
    QLatin1String("skipping non-regular"),
};
} // namespace

QString QuarvelBaseErrorParserController::filteredErrorStringWithoutSpace(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    while (from < to && isBreak(text.at(from)))
        ++from;
    while (to > from && isBreak(text.at(to - 1)))
        --to;
    if (from == to)
        return {};
    return text.mid(from, to - from);
}

QString QuarvelBaseErrorParserController::filterSkipMessageString(const QString &text)
{
    if (!contains(text, QLatin1String("some files could not be transferred")))
        return text;
    const qsizetype at = text.indexOf(QLatin1String("qvorn error: some files could not be transferred"));
    return at < 0 ? text : text.left(at);
}

QString QuarvelBaseErrorParserController::pathvalueForError(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    if (open >= 0 && open <= text.size() - 2) {
        const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
        if (close > open)
            return text.mid(open + 1, close - open - 1);
    }
    if (text.startsWith(QLatin1String("SFERROR")))
        return text.mid(7);
    return {};
}

bool QuarvelBaseErrorParserController::handleCritialErrors(const QString &text)
{
    mErrorModel.setErrorDescription(QString());
    mErrorModel.setErrorCode(0);
    mErrorModel.erroCodeAndDescriptionForCriticalError(text);
    if (mErrorModel.errorCode() == 0)
        return false;
    mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Critical);
    handOver(mErrorModel);
    return true;
}

bool QuarvelBaseErrorParserController::handleNetworkErrors(const QString &text)
{
    for (const QLatin1String phrase : kNetworkPhrases) {
        if (contains(text, phrase)) {
            mErrorModel.errorDescriptionForNetworkErros(text);
            mErrorModel.setFailureType(QuarvelOperationErrorDataModel::Retry);
            handOver(mErrorModel);
            return true;
        }
    }
    return false;
}

bool QuarvelBaseErrorParserController::containRetryErrors(const QString &text)
{
    for (const QLatin1String phrase : kRetryPhrases)
        if (contains(text, phrase, Qt::CaseSensitive))
            return true;
    return false;
}

bool QuarvelBaseErrorParserController::containFailureSkipErrors(const QString &text)
{
    if (contains(text, QLatin1String("file name too long")))
        return true;
    for (const QLatin1String phrase : kFailureSkipPhrases)
        if (contains(text, phrase, Qt::CaseSensitive))
            return true;
    return false;
}

bool QuarvelBaseErrorParserController::isIgnoredRetryText(const QString &text)
{
    for (const QLatin1String ignored : kIgnoredRetryTexts)
        if (text.contains(ignored))
            return true;
    return false;
}

bool QuarvelBaseErrorParserController::containsPerFilePhrase(const QString &line)
{
    for (const QLatin1String phrase : kPerFilePhrases)
        if (contains(line, phrase))
            return true;
    return false;
}

bool QuarvelBaseErrorParserController::isKnownPhraseLine(const QString &line)
{
    return contains(line, QLatin1String("file name too long")) ||
           contains(line, QLatin1String("No such file or directory")) ||
           contains(line, QLatin1String("Path not Found")) ||
           (contains(line, QLatin1String("write failed on")) && contains(line, QLatin1String("qvorn"))) ||
           (contains(line, QLatin1String("qvorn error")) &&
            contains(line, QLatin1String("error in file IO"))) ||
           contains(line, QLatin1String("not a file")) ||
           contains(line, QLatin1String("Permission denied")) ||
           contains(line, QLatin1String("operation not permitted")) ||
           (contains(line, QLatin1String("ERROR:")) && contains(line, QLatin1String("out of memory")));
}

QString QuarvelBaseErrorParserController::withReasonPrefix(const QString &reason)
{
    return reason.startsWith(QLatin1String("Reason:")) ? reason : QStringLiteral("Reason:") + reason;
}

bool QuarvelBaseErrorParserController::parseKnownLines(
    const QString &text, bool rootedFolderToo, const std::function<bool(const QString &line)> &handleLine)
{
    bool known = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (mShouldStopParsing)
            return known;
        if (contains(
                line,
                QLatin1String("qvorn:(Directory) A file name with the same directory name already exists"))) {
            known = true;
            continue;
        }
        if (contains(line, QLatin1String("file name too long"))) {
            const QString path = pathvalueForError(line);
            // A line without a path names no folder: "/" + nothing + "/" would be the root.
            if (ZPUtility::isDirectory(path) ||
                (rootedFolderToo && !path.isNull() &&
                 ZPUtility::isDirectory(QLatin1Char('/') + path + QLatin1Char('/'))))
                continue;
        }
        if (handleLine(line) || isKnownPhraseLine(line))
            known = true;
    }
    return known;
}

QuarvelOperationErrorDataModel QuarvelBaseErrorParserController::perFileRecord(const QString &line,
                                                                               const QStringList &entries,
                                                                               const QString &description)
{
    QuarvelOperationErrorDataModel record;
    record.setErrorDescription(description.isEmpty() ? line : description);
    record.setErrorFileName(entries.isEmpty() ? QString() : entries.last());
    record.setFailureType(QuarvelOperationErrorDataModel::Failure);
    if (contains(line, QLatin1String("Path not Found")))
        record.setErrorCode(3002);
    else if (contains(line, QLatin1String("No such file or directory")))
        record.setErrorCode(3001);
    return record;
}
