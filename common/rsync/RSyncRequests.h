#pragma once

#include "common/network/ScriptURLConnectionDelegate.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class ScriptURLConnection;

// What the restore view answers the sister service's listing, snapshot and size requests.
class RSyncRequestDelegate {
public:
    virtual ~RSyncRequestDelegate() = default;
    virtual bool isW2Account() const = 0;
    virtual void requestDidStart(QObject &operation) { (void)operation; }
    // Listing: items in `output` under "items"; size: {"fileSize"}; snapshots: {"enabled"}.
    virtual void requestDidFinishSuccessfully(QObject &operation, const QVariantMap &output) = 0;
    virtual void requestDidFailWithError(const QString &message, QObject &operation) = 0;
};

// One folder of a sister-service account through the list-files form.
class RSyncListingController : public QObject, private ScriptURLConnectionDelegate {
public:
    explicit RSyncListingController(QObject *parent = nullptr);
    ~RSyncListingController() override;
    void setDelegate(RSyncRequestDelegate *delegate) { mDelegateObj = delegate; }
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    const QVariantList &fileList() const { return mFileList; }
    void startListing();
    QString requestURL() const;
    QString requestForm() const;

private:
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;

    RSyncRequestDelegate *mDelegateObj = nullptr;
    QString mRootPath;
    QVariantList mFileList;
    std::unique_ptr<ScriptURLConnection> mConnection;
};

// Switches the account's snapshots on or off; the state afterwards is the one asked for.
class RSyncSnapshotsController : public QObject, private ScriptURLConnectionDelegate {
public:
    explicit RSyncSnapshotsController(QObject *parent = nullptr);
    ~RSyncSnapshotsController() override;
    void setDelegate(RSyncRequestDelegate *delegate) { mDelegateObj = delegate; }
    bool snapShotsStatus() const { return mStatus; }
    void setSnapShotsStatus(bool status) { mStatus = status; }
    void enableSnapshots();
    void disableSnapshots();
    // The outcome of a reply: YES/NO for a state the reply confirms, or the failure text.
    static QString failureForReply(const QString &reply);

private:
    void send(bool enable);
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;

    RSyncRequestDelegate *mDelegateObj = nullptr;
    bool mStatus = false;
    bool mWanted = false;
    std::unique_ptr<ScriptURLConnection> mConnection;
};

// The size of one folder of a sister-service account (a blocking request).
class RsyncFolderSizeController : public QObject {
public:
    explicit RsyncFolderSizeController(QObject *parent = nullptr) : QObject(parent) {}
    void setDelegate(RSyncRequestDelegate *delegate) { mDelegateObj = delegate; }
    void setFilePath(const QString &path)
    {
        if (!path.isNull())
            mFilePath = path;
    }
    void startFolderSizeCalculation();
    // {"fileSize"} of a reply, or empty when it holds no blank or no number before it.
    static QVariantMap answerForReply(const QString &reply);

private:
    RSyncRequestDelegate *mDelegateObj = nullptr;
    QString mFilePath;
};
