#pragma once

#include "engine/runner/QuarvelCoreOperationProgressModel.h"
#include "engine/runner/QuarvelEngineTimings.h"

#include <QString>

#include <atomic>
#include <memory>

class FileTransferData;
class QuarvelCoreOperationParserDelegate;

// Turns the output lines of one engine run into progress records for its engine operation. One
// progress record is refilled by every line and handed over with each reported file. While a
// database-driven backup is still writing lists that the engines have all taken, the parser
// paces itself between lines.
class QuarvelCoreOperationOutputParserController {
public:
    QuarvelCoreOperationOutputParserController();

    QuarvelCoreOperationParserDelegate *opDelegate() const { return mDelegate; }
    void setOpDelegate(QuarvelCoreOperationParserDelegate *delegate) { mDelegate = delegate; }
    std::shared_ptr<QuarvelCoreOperationProgressModel> progressModel() const { return mProgressModel; }
    void setProgressModel(std::shared_ptr<QuarvelCoreOperationProgressModel> model)
    {
        mProgressModel = std::move(model);
    }
    bool shouldStopParsing() const { return mShouldStopParsing; }
    void setShouldStopParsing(bool stop) { mShouldStopParsing = stop; }
    bool shouldSkipAlreadyProcessedPath() const { return mShouldSkipAlreadyProcessedPath; }
    void setShouldSkipAlreadyProcessedPath(bool skip) { mShouldSkipAlreadyProcessedPath = skip; }
    void setTimings(const QuarvelEngineTimings &timings) { mTimings = timings; }

    // A new, empty progress record; the flags stay.
    void resetParserController();
    // Complete lines of a transfer run, separated by "\n".
    void parseOutputForEngine(const QString &text);
    // Complete lines of a dedup link run.
    void parseLinkOutputForEngine(const QString &text);

    // "/" and the name for an online backup, the name itself otherwise.
    QString getFileNamePath(const QString &fileName) const;
    QString fileTransferMode(const QString &transferType) const;
    // Local backups only: the local destination's fields of the line.
    void updateLocalBackupDictWithData(const FileTransferData &record);

private:
    QString operationName() const;
    bool slowDownApplies(bool linkRun) const;
    void trace(const QString &text) const;

    QuarvelCoreOperationParserDelegate *mDelegate = nullptr;
    std::shared_ptr<QuarvelCoreOperationProgressModel> mProgressModel;
    std::atomic<bool> mShouldStopParsing{false};
    bool mShouldSkipAlreadyProcessedPath = false;
    QuarvelEngineTimings mTimings;
};
