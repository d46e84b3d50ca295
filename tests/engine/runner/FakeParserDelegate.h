#pragma once

#include "engine/runner/QuarvelCoreOperationParserDelegate.h"

#include <QSet>
#include <QStringList>

// An engine operation as the parsers see one: it records what they report.
class FakeParserDelegate : public QuarvelCoreOperationParserDelegate {
public:
    struct Message {
        QuarvelCoreOperationProgressModel record;
        std::optional<bool> syncFile;
    };

    qint32 type = 0;
    qint32 detailedType = 0;
    qint64 number = 1;
    QString user = QStringLiteral("carol");
    QString profile = QStringLiteral("tester");
    QString root = QStringLiteral("Mac");
    bool notifySpecial = false;
    bool slowDown = false;
    QuarvelEngineOperationManagerProtocol *manager = nullptr;
    QSet<QString> backedUp;
    QSet<QString> inSync;
    QStringList skipping;
    qint64 permissionErrors = 0;
    QList<Message> messages;
    QList<QuarvelOperationErrorDataModel> errors;
    QList<QuarvelFailedLinkEntries> linkBatches;

    qint32 engineOperationType() const override { return type; }
    qint32 engineOperationDetailedType() const override { return detailedType; }
    qint64 engineNumber() const override { return number; }
    QString userName() const override { return user; }
    QString profileName() const override { return profile; }
    QString serverRoot() const override { return root; }
    bool notifySpecialFailureState() const override { return notifySpecial; }
    bool shouldSlowDownProgress() const override { return slowDown; }
    QuarvelEngineOperationManagerProtocol *managerDelegate() const override { return manager; }
    void appendSkippingNonRegularFile(const QString &line) override { skipping.append(line); }
    bool containsFileInBackupList(const QString &path) const override { return backedUp.contains(path); }
    bool containsFileInSyncList(const QString &path) const override { return inSync.contains(path); }
    qint64 filePermissionError() const override { return permissionErrors; }
    void setFilePermissionError(qint64 count) override { permissionErrors = count; }
    void parserDidReceiveProgressForFileData(const QuarvelProgressMessage &message) override
    {
        messages.append({*message.progressData, message.syncFile});
    }
    void errorParserDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record) override
    {
        errors.append(record);
    }
    void willSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries) override
    {
        linkBatches.append(entries);
    }
    // The records that carry something (the parser also hands over empty ones, which the engine
    // operation ignores).
    QList<QuarvelOperationErrorDataModel> classified() const
    {
        QList<QuarvelOperationErrorDataModel> result;
        for (const auto &record : errors)
            if (record.FailureType() != 0 || !record.errorDescription().isEmpty())
                result.append(record);
        return result;
    }
};
