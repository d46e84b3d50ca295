#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class QVCommandExcecuter;
class QuarvelEngineSecretFiles;
class StateUpdater;

// What the engine's and the windowed application's uploaders (`Backup`) share: one synchronous
// run of the transfer engine over a list file of account-relative paths, the account's values,
// the target, the secrets and the report to the delegate. Each application's `Backup` builds its
// own argument list (buildArguments) and may read the run's error text from elsewhere.
//
// Secrets never reach the command line: the password, the private key and a proxy's credentials
// go into owner-only files of an owner-only folder made for the run ("--password-file=",
// "--pvt-key=", "--utf8-cmd="), removed when the run ends. An rsync-type account's password goes
// only into the child's environment ("RSYNC_PASSWORD").
//
// One object serves one upload; a second call while a run goes on is refused.
class BackupCore {
public:
    // Every field has an initialiser, so a caller names only what it sets.
    struct Options {
        QString executable{};
        QString userName{};
        // For a storage-service account the encoded form the engine reads from its password file;
        // for an rsync-type account the password itself.
        QString password{};
        QString port{};
        QString serverIP{};
        QString errorFiles{};
        QString backupSetPath{};
        QString serverPath{};
        bool isSSL = false;
        bool isVornUser = false;
        bool isDefaultKey = false;
        // Empty makes the object write a session key file from the account's stored key (see
        // SetPrivateKeyPath).
        QString privateKeyPath{};
        // 0 online, anything else portable to a local drive.
        int backupType = 0;
    };

    explicit BackupCore(const Options &options);
    virtual ~BackupCore();
    BackupCore(const BackupCore &) = delete;
    BackupCore &operator=(const BackupCore &) = delete;

    // Builds the arguments and runs the engine: 0, or -1 when the engine reported an error (or
    // could not run) or a run of this object is still going.
    int BackupData(const QString &listFile, const QString &serverPath);
    // The engine's arguments for a run over the list, with the run's secret files written (they
    // go with removeRunSecrets() or the object). Empty when no run is possible.
    QStringList argumentsForBackupData(const QString &listFile, const QString &serverPath);
    // Runs the engine with the arguments and waits for it: 0, or -1 as BackupData.
    int RunQVORNCommand(const QStringList &arguments);
    // Stops a run of this object that is still going; nothing otherwise.
    void stopProcess();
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

    // The folder of the account's stored key files.
    static QString keyFolderForUser(const QString &user);

protected:
    // The application's own argument list; the log-upload and thumbnail switches are applied
    // after it. Empty refuses the run.
    virtual QStringList buildArguments(const QString &listFile, const QString &serverPath) = 0;
    // The files the engine writes its errors and its output into, when its arguments name them:
    // the run's error text is then read from the first (with its standard error), and both go.
    struct RunFiles {
        QString error;
        QString output;
    };
    virtual RunFiles runFiles() const { return {}; }
    // After the run, with the engine's standard output, before the secrets go.
    virtual void afterRun(const QString &output) { (void)output; }

    // Where a run's secret files are made; the account's key folder unless the process keeps
    // them elsewhere.
    virtual QString runSecretsParent() const { return keyFolderForUser(mUserName); }

    QString destination() const;
    QString passwordArgument();
    QString privateKeyArgument();
    QString proxyArgument();
    // "--port=" and the configuration value of "NonSSLPort".
    static QString nonSSLPortArgument();
    void reportError(const QString &text);
    static void trace(const QString &message);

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
    QString mProxyFilePath;

private:
    QuarvelEngineSecretFiles *runSecrets();

    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
    std::atomic<bool> mRunning{false};
    // The runner of the run going on; it signals its child through a pidfd, so a stop never
    // reaches a process that took its number.
    std::mutex mChildMutex;
    QVCommandExcecuter *mRunner = nullptr;
    bool mStopRequested = false;
};
