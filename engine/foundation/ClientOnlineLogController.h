#pragma once

#include "engine/foundation/OnlineLogController.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The session-log controller of one operation controller. Besides what the shared controller
// does, it keeps the session logs of an upload that failed for a network reason in a retry store
// ("FailedUploads" in the record folder) and puts them into the next upload, names the summary's
// backup type by the operation's name, and can drop the lines of files that succeeded after all
// from the current session log.
class ClientOnlineLogController : public OnlineLogController {
public:
    ClientOnlineLogController();
    ~ClientOnlineLogController() override;

    void setMpcName(const QString &value);
    QString mpcName() const;
    QString errorString() const;

    // Keeps the engine's standard-error text of the last upload.
    void errorOccuredDuringOperation(const QString &errorText) override;
    // Whether the last upload failed for one of the network reasons worth a later retry.
    bool shouldConsiderFailedUpload() const;
    // Removes the lines "File: <path>" of each path from the current session log, rewriting it
    // in one atomic step.
    void removeSuccessFileEntries(const QStringList &paths);

protected:
    QString lineForMessage(const QString &text) const override;
    QString requeueFailedUploads(const QString &recordFolder, const QString &tree,
                                 const QString &computer) override;
    QString listWithRequeue(const QString &list, const QString &requeue) const override;
    bool skipsUploadRun() const override { return false; }
    // The error text belongs to one upload: an earlier failure must not send the logs of a
    // successful upload back into the retry store.
    void beginUploadRun() override;
    void afterUploadRun(const QString &tree) override;
    QString summaryBackupType(const QString &backupType) const override;
    QString proxyRefusalLine() const override;

private:
    QString mErrorString;
    QString mMpcName;
};
