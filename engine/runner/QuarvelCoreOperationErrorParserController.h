#pragma once

#include "common/account/AccountType.h"
#include "engine/runner/QuarvelBaseErrorParserController.h"
#include "engine/runner/QuarvelEngineReports.h"

#include <QString>
#include <QStringList>

class QuarvelCoreOperationParserDelegate;
class QuarvelCoreOperationProcessLib;

// Decides what an engine run's error text means: a critical account or device error, a network
// error, per-file errors, an error worth a retry or a plain failure, and hands error records to
// its engine operation. Link runs also collect the paths whose link failed, for a later upload.
// The text arrives in complete lines, so no phrase is ever cut between two calls.
class QuarvelCoreOperationErrorParserController : public QuarvelBaseErrorParserController {
public:
    // Failed-link entries are handed over in batches of this size.
    static constexpr qsizetype kFailedLinkBatch = 4000;

    QuarvelCoreOperationParserDelegate *opDelegate() const { return mDelegate; }
    void setOpDelegate(QuarvelCoreOperationParserDelegate *delegate) { mDelegate = delegate; }
    QuarvelFailedLinkEntries failedLinkFilesArray() const { return mFailedLinkFilesArray; }
    void setFailedLinkFilesArray(const QuarvelFailedLinkEntries &entries) { mFailedLinkFilesArray = entries; }

    void resetParserController();
    void parseErrorString(const QString &text, const QuarvelCoreOperationProcessLib *runner);
    void parseLinkErrorString(const QString &text, const QuarvelCoreOperationProcessLib *runner);

    void linkFilesFailedDetails(const QuarvelFailedLinkEntries &entries);
    void completePendingLinkFilesFailedDetails();

    // Per-file error lines.
    bool parseKnownErrorString(const QString &text, bool isFromBackupEngine);
    bool parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line);
    bool parseFailureSkipErrorsAndUpdateErrorLogsDedupFlow(const QString &line);
    QStringList errorDictionary(const QString &line) const;
    QStringList errorDictionaryDedupFlow(const QString &line) const;
    static QString updateErrorFileData(const QStringList &entries);
    static QStringList getArrayOfChecksumWithFileName(const QString &text);
    static QString removeUnwantedChars(const QString &text);

private:
    QString classifySharedErrors(const QString &text, const QuarvelCoreOperationProcessLib *runner,
                                 bool link);
    void handOver(const QuarvelOperationErrorDataModel &record) override;
    QString operationName() const;
    AccountType accountType() const;
    void reportLinkLine(const QString &line, const QString &reason, const QString &traceFormat);
    void collectFailedLink(const QString &fname, const QString &status);
    bool updateRetainedRecord(const QString &line, QuarvelOperationErrorDataModel *record) const;
    bool insideSelectedFolder(const QString &line) const;

    QuarvelCoreOperationParserDelegate *mDelegate = nullptr;
    QuarvelFailedLinkEntries mFailedLinkFilesArray;
};
