#pragma once

#include "common/network/ScriptURLConnectionDelegate.h"
#include "common/script/ZephaneEventsXMLParserDelegate.h"
#include "common/vorn/VornListingController.h"

#include <memory>
#include <optional>

class ScriptURLConnection;

// Lists one folder of the account through the storage service's web API ("/sc/vorn/browseFolder",
// or "/sc/vorn/snapshot" for a dedup account's snapshot) with the engine listing's items and
// call-backs, so the restore view handles both alike. Every request ends in a call-back: an empty
// folder finishes with no items.
class VornRESTListingController : public VornListingController,
                                  private ScriptURLConnectionDelegate,
                                  private ZephaneEventsXMLParserDelegate {
public:
    explicit VornRESTListingController(QObject *parent = nullptr);
    ~VornRESTListingController() override;

    void setIsDedup(bool dedup) { mIsDedup = dedup; }
    bool isDedup() const { return mIsDedup; }
    void setIsSnapshot(bool snapshot) { mIsSnapshot = snapshot; }
    bool isSnapshot() const { return mIsSnapshot; }
    // Unix time as text.
    void setSnapshotEndDate(const QString &date) { mSnapshotEndDate = date; }
    QString snapshotEndDate() const { return mSnapshotEndDate; }
    bool isAccountCancelledError() const { return mIsAccountCancelledError; }
    // Another web server and form for the same reply (the sync account's folder listing):
    // host, retry host and the form as sent.
    struct Target {
        QString host;
        QString retryHost;
        QString form;
        // Trace lines of this listing's own refusals (empty: the account listing's).
        QString proxyFailureTrace;
        QString failureTrace; // "%1" is the connection's error
        // "lmd" stays as the service wrote it (the sync chooser shows the service's time).
        bool serviceTime = false;
    };
    void setTarget(std::optional<Target> target) { mTarget = std::move(target); }
    // Keeps only the folders of the reply.
    void setFoldersOnly(bool foldersOnly) { mFoldersOnly = foldersOnly; }

    void startListing();
    void cancelListing() override;

    // The request as it is sent: path and form.
    QString requestPath() const;
    QString requestForm() const;
    // The item dictionary of one "item" element; "lmd" moves from Pacific time to local time
    // unless `serviceTime`.
    static QVariantMap itemForAttributes(const QString &rootPath, const QVariantMap &attributes,
                                         bool serviceTime = false);

private:
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;
    void parsedData(const QVariantMap &data) override;
    void parsedListingOutput(const QVariantList &items) override;
    void parseError(const QString &errorDescription, const QByteArray &data) override;
    void end(const QString &failure);

    bool mIsDedup = false;
    bool mIsSnapshot = false;
    QString mSnapshotEndDate;
    bool mIsAccountCancelledError = false;
    bool mEnded = false;
    bool mFoldersOnly = false;
    QString mServiceError;
    std::optional<Target> mTarget;
    std::unique_ptr<ScriptURLConnection> mConnection;
};
