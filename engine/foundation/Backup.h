#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QuarvelEngineSecretFiles;
class StateUpdater;

// Uploads a small set of local files (session logs and records, thumbnails, metadata and
// attribute lists) into the account by one synchronous run of the transfer engine. The caller
// writes the account-relative paths into a list file and names the folder they are relative to
// and the account folder to upload into. In portable mode the files go to a local backup drive
// instead, and what the engine reports is recorded in the account's local-backup database.
//
// Secrets never reach the command line: the password, the private key and a proxy's credentials
// go into owner-only files of an owner-only folder made for the run ("--password-file=",
// "--pvt-key=", "--utf8-cmd="), removed when the run ends. An rsync-type account's password goes
// only into the child's environment ("RSYNC_PASSWORD").
//
// One object serves one upload; a second call while a run goes on is refused.
class Backup {
public:
    // backupType: 0 online, anything else portable to a local drive. For a storage-service account
    // the password is the encoded form the engine reads from its password file; for an rsync-type
    // account it is the password itself. An empty private key makes the object write a session key
    // file from the account's stored key (see SetPrivateKeyPath).
    Backup(const QString &executable, const QString &userName, const QString &password, const QString &port,
           const QString &serverIP, const QString &errorFiles, const QString &backupSetPath,
           const QString &serverPath, bool isSSL, bool isVornUser, bool isDefaultKey,
           const QString &privateKeyPath, int backupType);
    ~Backup();
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;

    // Builds the arguments and runs the engine: 0, or -1 when the engine reported an error on its
    // standard error (or could not run) or a run of this object is still going.
    int BackupData(const QString &listFile, const QString &serverPath);
    // The engine's arguments for a run over the list, with the run's secret files written (they
    // go with removeRunSecrets() or the object). Empty when no run is possible (portable mode
    // without the user name in the server path).
    QStringList argumentsForBackupData(const QString &listFile, const QString &serverPath);
    // Runs the engine with the arguments and waits for it: 0, or -1 as BackupData.
    int RunQVORNCommand(const QStringList &arguments);
    // The environment the engine gets: nothing, or for an rsync-type account only its password.
    QMap<QString, QString> engineEnvironment() const;
    void removeRunSecrets();

    // The account's stored key, unscrambled, in an owner-only file of the run's private folder;
    // its path, or "" for an rsync-type account or when no key file can be read.
    QString pvtKeySessionFileForUser(const QString &user);
    // Removes a session key file written by this object (never follows a link).
    void deletePvtKeySessionFile(const QString &path);
    // Writes the lines into the first free "<base folder>Backup_<n>" file; its path, or "" when
    // none could be written.
    QString ListInFile(const QStringList &lines);
    // Portable mode: records every file the engine reports in the account's local-backup database.
    bool parseServerOutputAndUpdateDB(const QString &output);

    // The runner's call-backs.
    void getOutput(const QString &) {}
    void getError(const QString &) {}
    // Tells the delegate 1 when the error-log file is empty or unreadable as UTF-8, else 0.
    void onTaskCompletion();
    int ParseServerListing(const QString &) { return 0; }

    void setUploadLogFlag(bool value) { uploadFlag = value; }
    bool shouldUplaodLog() const { return uploadFlag; }
    void setThumbnailUploadFlag(bool value) { mIsThumbnail = value; }
    bool isThumbnailBackup() const { return mIsThumbnail; }
    void setMIsLocalBackup(bool value) { mLocalBackup = value; }
    bool mIsLocalBackup() const { return mLocalBackup; }
    void setNickName(const QString &value) { mNickName = value; }
    QString nickName() const { return mNickName; }
    void setDeviceID(const QString &value) { mDeviceID = value; }
    QString deviceID() const { return mDeviceID; }
    void setMPCName(const QString &value) { mMPCName = value; }
    // Not owned; told of errors and of the end of a run.
    void SetDelegate(StateUpdater *delegate) { mDelegate = delegate; }
    void setNewServerIP(const QString &value) { newServerIP = value; }
    QString NewServerIP() const { return newServerIP; }
    void SetPort(const QString &value) { mPort = value; }
    QString Port() const { return mPort; }
    void SetServerIP(const QString &value) { mServerIP = value; }
    QString ServerIP() const { return mServerIP; }
    void SetUserName(const QString &value) { mUserName = value; }
    QString UserName() const { return mUserName; }
    void SetPassword(const QString &value) { mPassword = value; }
    QString Password() const { return mPassword; }
    void SetBackupSetPath(const QString &value) { mBackupSetPath = value; }
    QString BackupSetPath() const { return mBackupSetPath; }
    void SetErrorFiles(const QString &value) { mErrorFiles = value; }
    QString ErrorFiles() const { return mErrorFiles; }
    void SetZephaneExecutorPath(const QString &value) { mZephaneExecutorPath = value; }
    QString ZephaneExecutorPath() const { return mZephaneExecutorPath; }
    void SetIsUseSSL(bool value) { mIsUseSSL = value; }
    bool IsUseSSL() const { return mIsUseSSL; }
    void SetServerPath(const QString &value) { mServerPath = value; }
    QString ServerPath() const { return mServerPath; }
    void SetVornUser(bool value) { mIsVornuser = value; }
    void SetDefaultKeyFlag(bool value) { mIsDefaultKey = value; }
    // A non-empty text is the private key itself; an empty or null one makes the object write a
    // session key file from the account's stored key and use that.
    void SetPrivateKeyPath(const QString &value);
    // The proxy settings file; the one of "ProxySetting" when not set.
    void setProxyFilePath(const QString &value) { mProxyFilePath = value; }
    QString proxyFilePath() const { return mProxyFilePath; }
    // Portable mode: the part of the server path between the first two occurrences of the user name.
    QString TMpOriginPath() const { return mTMpOriginPath; }

    // The folder of the account's stored key files.
    static QString keyFolderForUser(const QString &user);

private:
    QStringList onlineArguments(const QString &listFile);
    QStringList portableArguments(const QString &listFile, const QString &serverPath);
    QStringList rsyncArguments(const QString &listFile) const;
    QString destination() const;
    QString passwordArgument();
    QString privateKeyArgument();
    QString proxyArgument();
    QuarvelEngineSecretFiles *runSecrets();
    void reportError(const QString &text);

    QString mPort;
    QString mServerIP;
    QString newServerIP;
    QString mUserName;
    QString mPassword;
    QString mBackupSetPath;
    QString mErrorFiles;
    QString mZephaneExecutorPath;
    QString mServerPath;
    bool mIsUseSSL = false;
    bool mIsVornuser = false;
    bool mIsDefaultKey = false;
    QString mPrivateKeyPath;
    // Whether mPrivateKeyPath names a session key file of this object rather than a key value.
    bool mPrivateKeyIsSessionFile = false;
    bool uploadFlag = true;
    bool mIsThumbnail = false;
    bool mLocalBackup = false;
    StateUpdater *mDelegate = nullptr;
    QString mTMpOriginPath;
    QString mNickName;
    QString mDeviceID;
    QString mMPCName;
    QString mProxyFilePath;

    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
    std::atomic<bool> mRunning{false};
};
