#pragma once

#include "runner/QuarvelOperationErrorDataModel.h"

#include <QString>
#include <QStringList>

#include <atomic>

class QuarvelUniversalErrorParserProtocol;

// Judges the error text of a one-shot engine command (a restore search, a server-database
// download) with the engine-run parser's rules, without exit status or traces: critical, network,
// known per-file, retry (failure type 2) or plain failure. Every call answers the same record,
// refilled, which the owner reads at once.
class QuarvelUniversalErrorParserController {
public:
    QuarvelUniversalErrorParserProtocol *delegate() const { return mDelegate; }
    void setDelegate(QuarvelUniversalErrorParserProtocol *delegate) { mDelegate = delegate; }
    const QuarvelOperationErrorDataModel &errorModel() const { return mErrorModel; }
    void setErrorModel(const QuarvelOperationErrorDataModel &model) { mErrorModel = model; }
    bool shouldStopParsing() const { return mShouldStopParsing; }
    void setShouldStopParsing(bool stop) { mShouldStopParsing = stop; }

    const QuarvelOperationErrorDataModel &parseErrorWithOutput(const QString &text);

    bool handleCritialErrors(const QString &text);
    bool handleNetworkErrors(const QString &text);
    static bool containRetryErrors(const QString &text);
    static bool containFailureSkipErrors(const QString &text);
    static QString filteredErrorStringWithoutSpace(const QString &text);
    static QString filterSkipMessageString(const QString &text);
    static QString pathvalueForError(const QString &text);
    static bool failureCase(const QString &) { return true; }

    bool parseKnownErrorString(const QString &text);
    bool parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line);
    static QStringList errorDictionary(const QString &line);
    static QString updateErrorFileData(const QStringList &entries);
    // The quoted name of a "skipping non-regular file" line; a line too short to hold one gives
    // the empty text.
    static QString getFileNameFromSkippingError(const QString &text);

private:
    void handOver(const QuarvelOperationErrorDataModel &record);

    QuarvelUniversalErrorParserProtocol *mDelegate = nullptr;
    QuarvelOperationErrorDataModel mErrorModel;
    std::atomic<bool> mShouldStopParsing{false};
};
