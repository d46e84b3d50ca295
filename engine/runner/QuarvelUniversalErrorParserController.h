#pragma once

#include "engine/runner/QuarvelBaseErrorParserController.h"

#include <QString>
#include <QStringList>

class QuarvelUniversalErrorParserProtocol;

// Judges the error text of a one-shot engine command (a restore search, a server-database
// download) with the engine-run parser's rules, without exit status or traces: critical, network,
// known per-file, retry (failure type 2) or plain failure. Every call answers the same record,
// refilled, which the owner reads at once.
class QuarvelUniversalErrorParserController : public QuarvelBaseErrorParserController {
public:
    QuarvelUniversalErrorParserProtocol *delegate() const { return mDelegate; }
    void setDelegate(QuarvelUniversalErrorParserProtocol *delegate) { mDelegate = delegate; }

    const QuarvelOperationErrorDataModel &parseErrorWithOutput(const QString &text);

    // One-shot commands also retry after a data send or receive timed out.
    static bool containRetryErrors(const QString &text);

    bool parseKnownErrorString(const QString &text);
    bool parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line);
    static QStringList errorDictionary(const QString &line);
    static QString updateErrorFileData(const QStringList &entries);
    // The quoted name of a "skipping non-regular file" line; a line too short to hold one gives
    // the empty text.
    static QString getFileNameFromSkippingError(const QString &text);

private:
    void handOver(const QuarvelOperationErrorDataModel &record) override;

    QuarvelUniversalErrorParserProtocol *mDelegate = nullptr;
};
