#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>

class ThumbnailBackupManager;

// The account and target of a thumbnail batch's upload (the secrets in the engine's encoded form).
struct ThumbnailUserDetails {
    QString userName;
    QString password;
    QString server;
    // The engine's whole port argument ("--port=" and the number).
    QString port;
    bool isVornUser = true;
    bool isDefaultKey = true;
    // Empty: the account's stored key, which the uploader hands over in a session key file.
    QString privateKey;
    QString executable;
    // The computer's folder on the account.
    QString destination;
    QString syncFolderPath = QStringLiteral("/");
    QString serverIP;
    // The profile whose images these are; they are read with that user's rights.
    QString profile;
};

class ThumbnailBackupDelegate {
public:
    virtual ~ThumbnailBackupDelegate() = default;
    virtual void didThumbnailBackupStarted(ThumbnailBackupManager *) {}
    virtual void didThumbnailBackupFinished(ThumbnailBackupManager *) {}
};

// Uploads a batch folder's renditions into the account with the transfer engine's thumbnail
// option: lists them in "source.txt", then up to five runs, a pause apart.
class ThumbnailBackupManager {
public:
    explicit ThumbnailBackupManager(const ThumbnailUserDetails &details);

    void setBackupDelegate(ThumbnailBackupDelegate *delegate) { mDelegate = delegate; }
    void setDetails(const ThumbnailUserDetails &details) { mDetails = details; }
    void setDeviceID(const QString &id) { mDeviceID = id; }
    QString deviceID() const { return mDeviceID; }
    bool isBackupSuccess() const { return mSuccess; }
    void setBackupSuccessStatus(bool success) { mSuccess = success; }

    // Lists the batch folder and uploads it to the destination; the delegate hears the start (when
    // there is something to upload) and the end. An empty listing removes the folder.
    void backupFolder(const QString &folder, const QString &destination);
    // "BACKUP_SOURCE_FILE", "DESTINATION_PATH", "RELATIVE_PATH".
    void backupImageList(const QVariantMap &list);

private:
    friend class ThumbnailBackupManagerTestAccess;
    // The pause between failed attempts.
    static inline std::atomic<std::chrono::milliseconds::rep> sRetryWaitMs{5000};

    ThumbnailUserDetails mDetails;
    QString mDeviceID;
    bool mSuccess = false;
    ThumbnailBackupDelegate *mDelegate = nullptr;
};
