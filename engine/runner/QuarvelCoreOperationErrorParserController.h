#pragma once

#include "runner/QuarvelEngineReports.h"
#include "runner/QuarvelOperationErrorDataModel.h"

#include <QString>
#include <QStringList>

#include <atomic>

class QuarvelCoreOperationParserDelegate;
class QuarvelCoreOperationProcessLib;

// Decides what an engine run's error text means: a critical account or device error, a network
// error, per-file errors, an error worth a retry or a plain failure, and hands error records to
// its engine operation. Link runs also collect the paths whose link failed, for a later upload.
// The text arrives in complete lines, so no phrase is ever cut between two calls.
class QuarvelCoreOperationErrorParserController {
public:
    // Failed-link entries are handed over in batches of this size.
    static constexpr qsizetype kFailedLinkBatch = 4000;

    QuarvelCoreOperationParserDelegate *opDelegate() const { return mDelegate; }
    void setOpDelegate(QuarvelCoreOperationParserDelegate *delegate) { mDelegate = delegate; }
    // The record of whole-text errors; each hand-over gives the receiver its own copy.
    const QuarvelOperationErrorDataModel &errorModel() const { return mErrorModel; }
    void setErrorModel(const QuarvelOperationErrorDataModel &model) { mErrorModel = model; }
    bool shouldStopParsing() const { return mShouldStopParsing; }
    void setShouldStopParsing(bool stop) { mShouldStopParsing = stop; }
    QuarvelFailedLinkEntries failedLinkFilesArray() const { return mFailedLinkFilesArray; }
    void setFailedLinkFilesArray(const QuarvelFailedLinkEntries &entries) { mFailedLinkFilesArray = entries; }

    void resetParserController();
    void parseErrorString(const QString &text, const QuarvelCoreOperationProcessLib *runner);
    void parseLinkErrorString(const QString &text, const QuarvelCoreOperationProcessLib *runner);

    // The text without leading and trailing line breaks; null when nothing is left.
    static QString filteredErrorStringWithoutSpace(const QString &text);
    static QString filterSkipMessageString(const QString &text);
    bool handleCritialErrors(const QString &text);
    bool handleNetworkErrors(const QString &text);
    static bool containRetryErrors(const QString &text);
    static bool containFailureSkipErrors(const QString &text);
    void linkFilesFailedDetails(const QuarvelFailedLinkEntries &entries);
    void completePendingLinkFilesFailedDetails();

    // Per-file error lines.
    bool parseKnownErrorString(const QString &text, bool isFromBackupEngine);
    bool parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line);
    bool parseFailureSkipErrorsAndUpdateErrorLogsDedupFlow(const QString &line);
    QStringList errorDictionary(const QString &line) const;
    QStringList errorDictionaryDedupFlow(const QString &line) const;
    static QString updateErrorFileData(const QStringList &entries);
    static QString pathvalueForError(const QString &text);
    static QStringList getArrayOfChecksumWithFileName(const QString &text);
    static QString removeUnwantedChars(const QString &text);
    static bool failureCase(const QString &) { return true; }

private:
    QString classifySharedErrors(const QString &text, const QuarvelCoreOperationProcessLib *runner,
                                 bool link);
    void handOver(const QuarvelOperationErrorDataModel &record);
    QString operationName() const;
    int accountType() const;
    void reportLinkLine(const QString &line, const QString &reason, const QString &traceFormat);
    void collectFailedLink(const QString &fname, const QString &status);
    bool updateRetainedRecord(const QString &line, QuarvelOperationErrorDataModel *record) const;
    bool insideSelectedFolder(const QString &line) const;

    QuarvelCoreOperationParserDelegate *mDelegate = nullptr;
    QuarvelOperationErrorDataModel mErrorModel;
    std::atomic<bool> mShouldStopParsing{false};
    QuarvelFailedLinkEntries mFailedLinkFilesArray;
};
