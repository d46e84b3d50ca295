#pragma once

#include "engine/runner/QuarvelEngineReports.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QString>

class QuarvelEngineOperationManagerProtocol;

// What the output and error parsers of an engine run ask of their engine operation. Every call
// comes on the engine operation's worker thread.
class QuarvelCoreOperationParserDelegate {
public:
    virtual ~QuarvelCoreOperationParserDelegate() = default;

    virtual qint32 engineOperationType() const = 0;
    virtual qint32 engineOperationDetailedType() const = 0;
    virtual qint64 engineNumber() const = 0;
    virtual QString userName() const = 0;
    virtual QString profileName() const = 0;
    virtual QString serverRoot() const = 0;
    virtual bool notifySpecialFailureState() const = 0;
    virtual bool shouldSlowDownProgress() const = 0;
    virtual QuarvelEngineOperationManagerProtocol *managerDelegate() const = 0;

    virtual void appendSkippingNonRegularFile(const QString &line) = 0;
    virtual bool containsFileInBackupList(const QString &path) const = 0;
    virtual bool containsFileInSyncList(const QString &path) const = 0;
    virtual qint64 filePermissionError() const = 0;
    virtual void setFilePermissionError(qint64 count) = 0;

    virtual void parserDidReceiveProgressForFileData(const QuarvelProgressMessage &message) = 0;
    virtual void errorParserDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record) = 0;
    // The receiver takes the entries over before it returns.
    virtual void willSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries) = 0;
};
