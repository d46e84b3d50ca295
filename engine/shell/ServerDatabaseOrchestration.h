#pragma once

#include "engine/shell/DedupStartupPasses.h"
#include "engine/shell/DeduplicationChecks.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <list>
#include <memory>
#include <mutex>

class OperationQueue;
class QVServerDatabaseDownloader;

// When the mirrors of dedup accounts are downloaded, for which account and profile, what is
// deleted before or instead, and how a failed account download is tried again; the switching of
// deduplication on and off; the start-up sync check and last-index check of dedup accounts.
//
// Downloads run on two operation queues (account, repository), never on the main thread; each is
// kept by account so that cancelling one account's downloads stops only those. A failed account
// download is retried after 1,800 s, and a repeating 1,800-s timer retries the download of the
// account recorded by the last per-profile pass once its error is that old.
class ServerDatabaseOrchestration : public QObject, public DedupStartupPasses, public DeduplicationChecks {
    Q_OBJECT

public:
    static constexpr int kRetrySeconds = 1800;
    static constexpr int kConnectionLimitSeconds = 3601;

    // What the orchestration asks of its neighbours; tests set their own.
    struct Hooks {
        // Home folder -> profile, for every user account of the machine.
        std::function<QMap<QString, QString>()> homeDirProfile;
        // The account the registry has signed in on a profile.
        std::function<QString(const QString &profile)> userLoggedInProfile;
        // Whether an online backup of the account runs.
        std::function<bool(const QString &user)> isAnyBackupRunning;
        // Enumerates the account's online set now (scheduler) and at once (enumeration restart).
        std::function<void(const QString &user, const QString &profile)> enumerationNow;
        std::function<void(const QString &user, const QString &profile)> restartEnumeration;
        // The "--proxy=" argument of a profile's proxy settings (profileProxyArgument unless given).
        std::function<QString(const QString &profile)> proxyArgument;
        // Runs a queued call on the main thread after a delay (the delayed retry).
        std::function<void(int seconds, std::function<void()>)> later;
        // Arms the engine controller's account-database timer (the one it holds and traces) with
        // the call-back and answers it; without this hook the orchestration holds a timer of its own.
        std::function<QPointer<QTimer>(std::function<void()>)> armAccountDBDownloadTimer;
        // The last-index query found the account's storage-service details: the controller
        // treats the account as a storage-service one from then on.
        std::function<void()> storageServiceAccountFound;
        // The deduplication message changed an account's state: the next stop-and-restart of its
        // backup and walk lets it settle first; switched off, that restart also records the
        // account's new type.
        std::function<void()> dedupStateChanged;
        std::function<void()> userTypeUpdateDue;
    };

    explicit ServerDatabaseOrchestration(Hooks hooks = {});
    ~ServerDatabaseOrchestration() override; // cancels every download and waits for them

    // DedupStartupPasses
    void performSyncCheck(const QVariantMap &loginDetails, const QString &profile) override;
    void callForPerformSyncCheck(const QVariantMap &message) override;
    void getLastIndexAndUpdate(const QString &user, const QString &profile) override;
    void startAsyncServerDBDownload() override;
    void startAccountDBDownloadTimer() override;

    // DeduplicationChecks
    void deduplicationCheckMethodWithDetails(const QVariantMap &details) override;
    void reStartEnumerationForUser(const QString &user) override;

    void startServerDBAsyncOperationWithProfilename(const QString &profile);
    void initiateAccountServerOperationWithUsername(const QString &user, const QString &profile);
    void initiateRepoServerOperationWithUsername(const QString &user, const QString &profile);
    // True once the request is handled (a profile without a repository mirror needs nothing).
    bool recreateRepoDBPostBackupCompletionWithProfile(const QString &profile) override;
    // Stops the account's downloads (only that account's), then empties its mirror folder and drops
    // its download records.
    void cancelAllServerDBDownloadOperationForUserName(const QString &user) override;
    void removeDBRelatedFilesWhenServerDBDeletedForUser(const QString &user);
    void checkAndSetUserTypeForDedupWithUsername(const QString &user, const QString &profile);
    void checkForDeduplicationWithUser(const QString &user, const QString &profile, const QString &deviceId);
    void checkandRemoveAllTempFilesIfPresent(const QString &user);
    void startAccountDBDownlaodInFailureForUser(const QString &user, const QString &profile);
    void startScheduledAccountDBDownload(const QString &user, const QString &profile);
    void startAccountDBDownloadForDaemonRestart();
    void accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser(const QString &user, const QString &profile);
    // Compares the server's index re-creation time with the stored one; a change starts a fresh
    // account download.
    void checkForLastCreateTime(const QVariantMap &record, const QString &user, const QString &profile);

    QString usernameForAccountDB() const;
    QString profileNameForAccountDB() const;
    // Waits until every download queued so far has ended (tests, shutdown).
    void waitForDownloads();
    // Downloads of an account still queued or running.
    int downloadsForUser(const QString &user) const;

    // "LastCreateTime.txt" of an account in a profile.
    // The transfer engine's proxy argument from the profile's own proxy settings; "--proxy=" for none.
    static QString profileProxyArgument(const QString &profile);
    static QString lastCreateTimePath(const QString &user, const QString &profile);
    // The last sign-in details of a profile ("Username" = the account signed in last).
    static QVariantMap lastSignInDetails(const QString &profile);

private:
    friend class ServerDatabaseOrchestrationTestAccess;
    struct Running {
        std::shared_ptr<QVServerDatabaseDownloader> downloader;
    };
    void enqueue(const std::shared_ptr<QVServerDatabaseDownloader> &downloader);
    bool isAccountDownloadRunning(const QString &user) const;
    void trace(const QString &line) const;
    void dedupTrace(const QString &line) const;
    bool writeRecreateTime(const QString &path, const QString &time, const QString &profile) const;

    Hooks mHooks;
    std::unique_ptr<OperationQueue> mServerDBOperationQueue;
    std::unique_ptr<OperationQueue> mServerRepoDBOperationQueue;
    mutable std::mutex mLock; // the fields below
    std::list<std::shared_ptr<QVServerDatabaseDownloader>> mDownloads;
    QString mUsernameForAccountDB;
    QString mProfileNameForAccountDB;
    QPointer<QTimer> mAccountDBDownloadTimer;
};

class ZazivurAvevezController;
// Installs the orchestration as the controller's dedup handlers, with hooks to the controller.
void installServerDatabaseOrchestration(ZazivurAvevezController &controller);
