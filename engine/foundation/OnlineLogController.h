#pragma once

#include "foundation/StateUpdater.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Backup;

// The session log of each backup, restore and cleanup: a text file written line by line while the
// operation runs (one per run, one per day for continuous data protection), the operation's XML
// record of the day kept beside it, and at the end both copied into a temporary upload tree and
// put into the account by the transfer engine, under "/backup_restore_logs_do_not_delete/" and
// the computer's folder. It also posts the backup summary to the account server.
//
// The engine's own operations share one instance (SharedOnlineLogController); each operation
// controller has a ClientOnlineLogController of its own, which adds a retry store for uploads
// that failed for network reasons.
//
// Folders made here are owner-only and go to the owner of the folder they are made in; files are
// written 0600 without following links. Each upload runs on a thread of its own for the length
// of one transfer-engine run and removes its own upload tree at its end; the object waits for its
// uploads when it goes.
class OnlineLogController : public StateUpdater {
public:
    static OnlineLogController *SharedOnlineLogController();
    ~OnlineLogController() override;
    OnlineLogController(const OnlineLogController &) = delete;
    OnlineLogController &operator=(const OnlineLogController &) = delete;

    void SetUserName(const QString &value);
    QString UserName() const;
    // The password form the transfer engine reads from its password file.
    void SetPassword(const QString &value);
    QString Password() const;
    void SetServerIP(const QString &value);
    QString ServerIP() const;
    void setNewServerIP(const QString &value);
    QString newServerIP() const;
    void SetPort(const QString &value);
    QString Port() const;
    void SetExecuterPath(const QString &value);
    QString executerPath() const;
    void SetVornUser(bool value);
    bool isVornUser() const;
    void SetDefaultKeyFlag(bool value);
    bool isDefaultKey() const;
    void SetPrivateKeyPath(const QString &value);
    QString privateKeyPath() const;
    void SetSessionPath(const QString &value);
    QString SessionPath() const;
    void setOperationStartTime(const QString &value);
    QString operationStartTime() const;
    void setOperationStatus(const QString &value);
    QString operationStatus() const;
    void setSingleSessionFilePerDay(bool value);
    bool isSingleSessionFilePerDay() const;
    void SetTempSessionFilelocation(const QString &value);
    QString TempSessionFilelocation() const;
    void SetBackupFileLocation(const QString &value);
    QString BackupFileLocation() const;
    void SetServerPath(const QString &value);
    QString ServerPath() const;
    void SetBackupFile(const std::shared_ptr<Backup> &value);
    std::shared_ptr<Backup> BackupFile() const;
    void SetOperationSessionFile(const QString &value);
    QString OperationSessionFile() const;
    void setMSessionStartTime(const QString &value);
    QString mSessionStartTime() const;
    void setMIsLocalBackup(bool value);
    bool mIsLocalBackup() const;
    void setIsCDP(bool value);
    bool isCDP() const;
    void setCdpcompllog(const QString &value);
    QString cdpcompllog() const;
    void setProfileName(const QString &value);
    QString profileName() const;
    int state() const;
    int counter() const;

    // Appends one line to the current session log, making the file with the first line. 0.
    int AppendOperationMessage(const QString &text);
    // Today's XML record file name in the record folder; every other file there goes except
    // "BackupTime.txt", "FileCountInfo.plist" and today's continuous-protection day log.
    QString SessionFile(const QString &recordFolder);
    // Appends the record (when given) to today's record file and starts the upload of the record
    // file and the current session log into the server path's parent. 0.
    int AppendMessageSessionUpload(const QString &record, const QString &recordFolder,
                                   const QString &serverPath);
    // One upload run: "Seesion file" (the list), "Server Path", "Relative Path" (the upload tree).
    void backupSessionFile(const QVariantMap &details);
    // The uploader's call-back: stores the state; with 1 removes the upload tree of the last
    // preparation.
    void OperationState(int state) override;

    // Posts the backup summary to the account server over verified HTTPS. True only when the
    // server took it (status 200); a refused proxy, a failed connection or another status is false.
    bool sendDashboardInfoforUser(const QString &user, const QString &password, long deviceType,
                                  const QString &backupStatus, const QString &backupType,
                                  const QString &backupQuota, const QString &backupDate,
                                  const QString &deviceName, qint64 fileCount, qint64 successCount,
                                  qint64 failureCount, qint64 existingCount);

    // Waits until every upload run started so far has ended.
    void waitForUploads();
    // Where the dates of file names come from (local time); tests fix it.
    void setClock(std::function<QDateTime()> clock);

protected:
    OnlineLogController();

    // What the twin does differently.
    virtual QString lineForMessage(const QString &text) const;
    // Moves the retry store into the upload tree; the list lines for what it moved.
    virtual QString requeueFailedUploads(const QString &recordFolder, const QString &tree,
                                         const QString &computer);
    virtual QString listWithRequeue(const QString &list, const QString &requeue) const;
    virtual bool skipsUploadRun() const;
    // Before the engine run.
    virtual void beginUploadRun();
    // After the engine run, before the tree goes.
    virtual void afterUploadRun(const QString &tree);
    virtual QString summaryBackupType(const QString &backupType) const;
    virtual QString proxyRefusalLine() const;

    QDateTime now() const;
    static void trace(const QString &message);
    // Moves a file, making the target's folder; across file systems by copy.
    static bool moveFile(const QString &from, const QString &to);

    mutable std::mutex mMutex;

private:
    class RunDelegate;

    void prepareContinuousDayLog(const QString &recordFolder, const QString &sessionFile);
    void startUploadRun(const QVariantMap &details);
    void setRunState(int state);

    QString mBackupFileLocation;
    QString mTempSessionFilelocation;
    QString mServerPath;
    std::shared_ptr<Backup> mBackupFile;
    int mCounter = 0;
    QString mUserName;
    QString mPassword;
    QString mServerIP;
    QString mExecuterPath;
    QString mPort;
    QString mNewServerIP;
    QString mSessionPath;
    QString mOperationSessionFile;
    int mState = 0;
    bool mIsVornuser = false;
    bool mIsDefaultKey = false;
    QString mPrivateKeyPath;
    QString mOperationStartTime;
    QString mOperationStatus;
    bool mSingleSessionLog = false;
    QString mSessionStartTimeValue;
    bool mLocalBackup = false;
    bool mIsCDP = false;
    QString mCdpcompllog;
    QString mProfileName;
    std::function<QDateTime()> mClock;

    struct UploadThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mThreadsMutex;
    std::vector<UploadThread> mThreads;
};
