#pragma once

#include "common/foundation/StateUpdater.h"
#include "common/logging/HeldLogFile.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/foundation/BackupCore.h"

// What the engine's and the windowed application's session-log controllers
// (`OnlineLogController`) share: the session log of each backup, restore and cleanup, written
// line by line while the operation runs, the operation's XML record of the day kept beside it,
// and at the end both copied into a temporary upload tree and put into the account by the
// transfer engine under "/backup_restore_logs_do_not_delete/" and the computer's folder; and the
// backup summary posted to the account server. Each application supplies its uploader, the
// storage port and the summary's details.
//
// Folders made here are owner-only and go to the owner of the folder they are made in; files are
// written 0600 without following links. Each upload runs on a thread of its own for the length
// of one transfer-engine run and removes its own upload tree at its end; the object waits for its
// uploads when it goes.
class OnlineLogControllerCore : public StateUpdater {
public:
    ~OnlineLogControllerCore() override;
    OnlineLogControllerCore(const OnlineLogControllerCore &) = delete;
    OnlineLogControllerCore &operator=(const OnlineLogControllerCore &) = delete;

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
    void SetBackupFile(const std::shared_ptr<BackupCore> &value);
    std::shared_ptr<BackupCore> BackupFile() const;
    void SetOperationSessionFile(const QString &value);
    QString OperationSessionFile() const;
    void setProfileName(const QString &value);
    QString profileName() const;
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

    // The backup summary of one operation, as the account server's form names it. Every field has
    // an initialiser, so a caller names only what it sets.
    struct Options {
        QString user{};
        QString password{};
        long deviceType = 0;
        QString backupStatus{};
        // An operation name of operationInfo().
        QString backupType{};
        QString backupQuota{};
        QString backupDate{};
        QString deviceName{};
        qint64 fileCount = 0;
        qint64 successCount = 0;
        qint64 failureCount = 0;
        qint64 existingCount = 0;
    };

    // Posts the backup summary to the account server over verified HTTPS. True only when the
    // server took it (status 200); a refused proxy, a failed connection or another status is false.
    bool sendDashboardInfoforUser(const Options &summary);

    // The summary's operation names: "Backup" 1 ... "Schedule Restore" 11; 0 for any other name.
    static int getOperationType(const QString &name);
    static QMap<QString, int> operationInfo();

    // Waits until every upload run started so far has ended.
    void waitForUploads();

protected:
    OnlineLogControllerCore();

    // What the application does differently.
    virtual QString lineForMessage(const QString &text) const;
    // The new session log's path; called with mMutex held.
    virtual QString newSessionFilePath(const QString &sessionPath, const QDateTime &time) const;
    // Before the session log is taken into the upload tree.
    virtual void prepareSessionLogForUpload(const QString &recordFolder, const QString &sessionFile);
    // Moves the retry store into the upload tree; the list lines for what it moved.
    virtual QString requeueFailedUploads(const QString &recordFolder, const QString &tree,
                                         const QString &computer);
    virtual QString listWithRequeue(const QString &list, const QString &requeue) const;
    virtual bool skipsUploadRun() const;
    // Before the engine run.
    virtual void beginUploadRun();
    // After the engine run, before the tree goes.
    virtual void afterUploadRun(const QString &tree);
    // The storage server's port number for the upload.
    virtual QString uploadPort() const = 0;
    virtual std::shared_ptr<BackupCore> makeUploader(const BackupCore::Options &options) const = 0;
    virtual QString summaryBackupType(const QString &backupType) const = 0;
    virtual QString proxyRefusalLine() const = 0;

    QDateTime now() const;
    static void trace(const QString &message);
    // Moves a file, making the target's folder; across file systems by copy.
    static bool moveFile(const QString &from, const QString &to);
    // Whether something (a link counts as itself) is at the path, and whether it is a folder.
    static bool entryExists(const QString &path);
    static bool entryIsFolder(const QString &path);
    // The file's text, or nothing when it cannot be read (a link counts as unreadable) or is no UTF-8.
    static std::optional<QString> readTextFile(const QString &path);

    mutable std::mutex mMutex;

private:
    friend class OnlineLogControllerCoreTestAccess;
    class RunDelegate;

    void startUploadRun(const QVariantMap &details);
    void setRunState(int state);

    QString mBackupFileLocation;
    QString mTempSessionFilelocation;
    QString mServerPath;
    std::shared_ptr<BackupCore> mBackupFile;
    int mCounter = 0;
    QString mUserName;
    QString mPassword;
    QString mServerIP;
    QString mExecuterPath;
    QString mPort;
    QString mNewServerIP;
    QString mSessionPath;
    QString mOperationSessionFile;
    // The session log stays open while lines come (one per file); guarded by mMutex.
    HeldLogFile mSessionLog;
    int mState = 0;
    bool mIsVornuser = false;
    bool mIsDefaultKey = false;
    QString mPrivateKeyPath;
    QString mOperationStartTime;
    QString mOperationStatus;
    bool mSingleSessionLog = false;
    QString mProfileName;
    std::function<QDateTime()> mClock;

    struct UploadThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mThreadsMutex;
    std::vector<UploadThread> mThreads;
};
