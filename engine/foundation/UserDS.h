#pragma once

#include "common/account/AccountType.h"
#include "engine/foundation/LocalMessageSocket.h"
#include "engine/foundation/ProfileFiles.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ArchiveCleanupController;
class ArchiveCleanupDBRecreateController;
class ClientUser;
class ConnectedChannels;
class DataBaseController;
class DedupFileEnumeration;
class LocalQBDBQueueWrapper;
class LocalQuarvelDBManager;
class QVServerDatabaseController;
class QVServerDatabaseUpdater;
class QuarvelDBManager;
class ThumbnailOperationManager;
class TimerData;
class VornOperationController;

// The engine's registry of who is signed in where: which account each profile (a user account
// of the machine) is signed in with, the local sockets of its windowed application and monitor,
// each account's type, and the long-lived objects of each account, made once on first request
// and kept. One instance for the process, never destroyed; every table is guarded, since the
// message server, operations, enumeration and remote management all reach it.
class UserDS {
public:
    using SocketPtr = std::shared_ptr<LocalMessageSocket>;

    // The read tag of a frame's length header.
    static constexpr long kFrameLengthTag = 76565;

    struct EnumerationEntry {
        std::shared_ptr<DedupFileEnumeration> EnumerationObj;
        QString userName;
    };

    static UserDS *userDsObject();

    UserDS(const UserDS &) = delete;
    UserDS &operator=(const UserDS &) = delete;

    // ---- How the neighbouring subsystems' objects are made (set by the engine shell) ----
    // Without a factory a request answers nothing and the engine trace says so.
    using DatabaseControllerFactory = std::function<std::shared_ptr<DataBaseController>(
        const QString &user, const QString &profile, bool isDedupUser)>;
    // Makes the controller of an account's mirror and opens the repository mirror or the account mirror.
    using ServerDatabaseControllerFactory = std::function<std::shared_ptr<QVServerDatabaseController>(
        const QString &user, const QString &profile, bool repository)>;
    using ServerDatabaseUpdaterFactory =
        std::function<std::shared_ptr<QVServerDatabaseUpdater>(const QString &user, const QString &profile)>;
    using LocalQBDBQueueWrapperFactory =
        std::function<std::shared_ptr<LocalQBDBQueueWrapper>(const QString &dbPath, bool isDedupUser,
                                                             const QString &profile)>;
    using DBManagerFactory = std::function<std::shared_ptr<QuarvelDBManager>()>;
    using LocalDBManagerFactory = std::function<std::shared_ptr<LocalQuarvelDBManager>()>;
    using ThumbnailManagerFactory =
        std::function<std::shared_ptr<ThumbnailOperationManager>(const ClientUser &user)>;
    using ArchiveCleanupControllerFactory = std::function<std::shared_ptr<ArchiveCleanupController>()>;
    using TimerDataFactory = std::function<std::shared_ptr<TimerData>()>;
    // In-process notifications ("logOperationStatus").
    using NotificationPoster = std::function<void(const QString &name, const QVariantMap &userInfo)>;

    // What the registry reads of a kept enumeration for its callers. The defaults are the answers
    // while the profile has none.
    struct EnumerationState {
        bool inProgress = false;
        bool syncCheckDone = true;
        bool skippedSyncCheck = true;
        bool cdpChecksumInProgress = true;
        int checksumCreationStatus = 0;
        // Why the last checksum pass left files without a checksum; empty when it did not.
        QString checksumFailure;
    };
    // Set by the enumeration part, which alone knows its objects; without it a kept enumeration
    // reads as none and the engine trace says so.
    using EnumerationStateReader = std::function<EnumerationState(const DedupFileEnumeration &)>;

    void setDatabaseControllerFactory(DatabaseControllerFactory factory);
    void setServerDatabaseControllerFactory(ServerDatabaseControllerFactory factory);
    void setServerDatabaseUpdaterFactory(ServerDatabaseUpdaterFactory factory);
    void setLocalQBDBQueueWrapperFactory(LocalQBDBQueueWrapperFactory factory);
    void setDBManagerFactory(DBManagerFactory factory);
    void setLocalDBManagerFactory(LocalDBManagerFactory factory);
    void setThumbnailManagerFactory(ThumbnailManagerFactory factory);
    void setArchiveCleanupControllerFactory(ArchiveCleanupControllerFactory factory);
    void setTimerDataFactory(TimerDataFactory factory);
    void setNotificationPoster(NotificationPoster poster);
    void setEnumerationStateReader(EnumerationStateReader reader);

    // ---- Sockets and messages ----
    // The first message of a client: "PingMessage" of a windowed application (isClient) or
    // "PingFromMonitor" of a monitor. The later registration decides the profile's account. A
    // profile keeps every socket bound to it, so a second window is served beside the first. A
    // socket that may not act for the profile (another user's process) is not bound.
    void addEntryForUser(const QString &user, const QString &profile, const SocketPtr &socket, bool isClient);
    // Drops the profile's windowed-application sockets; the profile's account stays.
    void removeUserOnLogout(const QString &user, const QString &profile);
    // To windowed applications: with no profile, every one whose profile is signed in with the
    // account; with a profile, only the console user's, and only when it is signed in with the
    // account. The message goes as one frame, in one write with the caller's tag: its compact
    // JSON's length in 8 bytes little-endian, then the JSON. Frames never interleave.
    // A message that names a profile (an operation's progress, at its top or in its "data") goes
    // to that profile's application alone: no user sees another profile's operations.
    void sendDataTagToProfileForUser(const QVariantMap &message, long tag, const QString &profile,
                                     const QString &user);
    // To monitors: every one with no profile, else that profile's; a message that names a profile
    // goes to that profile's monitor alone.
    void sendDataTagToProfile(const QVariantMap &message, long tag, const QString &profile);
    // "ResetProfileUser" to every monitor, each with its own profile's entry of the
    // profile-to-account table only.
    void sendProfileUserDetailsToMonitors(long tag);
    // To the monitors of every profile whose account is `user`.
    void sendToMonitorsOfUser(const QVariantMap &message, long tag, const QString &user);
    // The profile a message is about: "profileName" or "ProfileName" at its top or in its "data"
    // dictionary; null when it names none.
    static QString profileNamedInMessage(const QVariantMap &message);
    // The frame of a message as the senders write it (both halves joined).
    static QByteArray frameForMessage(const QVariantMap &message);

    QList<SocketPtr> socketsForAllMonitors() const;
    QList<SocketPtr> socketsForAllClientsWithUser(const QString &user) const;
    // The profile's latest bound application (monitor); null when none is.
    SocketPtr socketOnProfile(const QString &profile) const;
    SocketPtr MonitorSocketOnProfile(const QString &profile) const;
    // Every application (or monitor) bound to the profile, oldest first.
    QList<SocketPtr> socketsOnProfile(const QString &profile, bool isClient) const;
    // Forgets a connection that closed, wherever it was bound.
    void removeSocket(const SocketPtr &socket);
    QString userLoggedInProfile(const QString &profile) const;
    QSet<QString> profilesForUser(const QString &user) const;
    // Profile -> account, as sent with "ResetProfileUser".
    QVariantMap getProfileUserDetails() const;

    // ---- Account type and account files ----
    AccountType typeOfUser(const QString &user);
    // Keeps a cached type unless shouldUpdateDedupType is set.
    void setUserType(AccountType type, const QString &user);
    bool isDedupServerForUserName(const QString &user);
    // The storage port of the profile's last sign-in ("vornsrvrport"), "443" when unknown.
    QString getVornSrvPort(const QString &profile) const;
    QString getVornSrvPort(const ProfileFiles::KnownProfile &known) const;
    // This computer's folder name on the account: the profile's multiple-computer state over the
    // machine-wide one (only that without a profile), else the machine's name.
    QString currentMPCNameForUser(const QString &user, const QString &profile = {}) const;

    // ---- Per-account objects, each made once and kept ----
    std::shared_ptr<DataBaseController> dbControllerForUser(const QString &user, const QString &profile);
    std::shared_ptr<QVServerDatabaseController>
    serverAccountDatabaseControllerForUser(const QString &user, const QString &profile);
    std::shared_ptr<QVServerDatabaseController> serverRepoDatabaseControllerForUser(const QString &user,
                                                                                    const QString &profile);
    std::shared_ptr<QVServerDatabaseUpdater> serverAccountDatabaseUpdaterForUser(const QString &user,
                                                                                 const QString &profile);
    // Kept while its database file exists; replaced when the file is gone. The profile whose drive
    // holds the file: it is opened with that profile user's rights (the engine's own for none).
    std::shared_ptr<LocalQBDBQueueWrapper> getLocalQBDBQueueWrapperObject(const QString &dbPath,
                                                                          bool isDedupUser,
                                                                          const QString &profile);
    std::shared_ptr<LocalQBDBQueueWrapper>
    deleteOldAndRecreateLocalQBDBQueueWrapperObject(const QString &dbPath, bool isDedupUser,
                                                    const QString &profile);
    void removeEntryForLocalQBDBPath(const QString &dbPath);
    // The account's LocalQuarvelDBManager for local operations, else its QuarvelDBManager.
    std::shared_ptr<QuarvelDBManager> dbManagerForUser(const QString &user, bool local);
    // Drops both only when the account is signed in on exactly one profile.
    void removeDBManagerForUser(const QString &user);
    std::shared_ptr<ThumbnailOperationManager> thumbnailCtrlForUser(const ClientUser &user);
    // The account's queue when a job made one; none is made.
    std::shared_ptr<ThumbnailOperationManager> existingThumbnailCtrlForUser(const QString &user) const;
    void thumbnailJobFinishedForUser(const QString &user);
    // A controller of another account on the profile is told to stop and replaced.
    std::shared_ptr<ArchiveCleanupController> getArchiveControllerForProfile(const QString &profile,
                                                                             const QString &user);
    void AddArchiveCleanupDBRecreateController(
        const std::shared_ptr<ArchiveCleanupDBRecreateController> &controller, const QString &profile,
        const QString &user);
    void RemoveArchiveCleanupDBRecreateControllerForProfile(const QString &profile, const QString &user);

    // ---- Legacy operations, enumeration and timers ----
    void addOperation(const QString &operation, const std::shared_ptr<VornOperationController> &controller,
                      const QString &user, const QString &profile);
    void removeOperation(const QString &operation, const QString &user, const QString &profile);
    QStringList operationsRunningForUser(const QString &user) const;
    std::shared_ptr<VornOperationController> controllerForOperation(const QString &operation,
                                                                    const QString &user) const;
    bool doesOperation(const QString &operation, const QString &user) const;
    QMap<QString, QMap<QString, std::shared_ptr<VornOperationController>>>
    getAllBackupOperationController() const;

    // Backup-set kinds are the callers' texts ("Online" for the online set).
    void addEnumerationController(const std::shared_ptr<DedupFileEnumeration> &controller,
                                  const QString &profile, const QString &user, const QString &backupType);
    void removeEnumerationControllerForProfile(const QString &profile, const QString &backupType);
    std::shared_ptr<DedupFileEnumeration> getEnumerationControllerForProfile(const QString &profile,
                                                                             const QString &user,
                                                                             const QString &backupType) const;
    bool isEnumerationInProgressForUser(const QString &user, const QString &profile,
                                        const QString &backupType) const;
    bool isSyncCheckDoneForUser(const QString &user, const QString &profile, const QString &backupType) const;
    bool didSkipSyncForUser(const QString &user, const QString &profile, const QString &backupType) const;
    bool isCdpChecksumInProgress(const QString &user, const QString &profile,
                                 const QString &backupType) const;
    int isChecksumInsertionInProgressForUser(const QString &user, const QString &profile,
                                             const QString &backupType) const;

    // Details: "profileName" and "userName".
    std::shared_ptr<TimerData> createTimerDataWithDetailsAndAdd(const QVariantMap &details);
    std::shared_ptr<TimerData> GetTimerDataForProfileName(const QString &profile) const;
    void RemoveTimerDataForProfile(const QString &profile);

    // ---- Remote management ----
    // The profile's earlier channel is told to stop and replaced.
    void addConnChannel(const std::shared_ptr<ConnectedChannels> &channel, const QString &profile);
    std::shared_ptr<ConnectedChannels> connChannelForProfile(const QString &profile) const;
    QMap<QString, std::shared_ptr<ConnectedChannels>> allConnectedChannels() const;
    void removeConnChannelsforProfile(const QString &profile);
    void removeALLConnectedChannels();

    void addUserForPropagation(const QString &user);
    void removeUserForPropagation(const QString &user);
    void removeAllUsersForPropagation();
    QStringList userPropagation() const;

    void addSubaccountName(const QString &subAccount, const QString &profile, const QString &parentAccount);
    void removeSubaccountNameForProfileForParentAccount(const QString &subAccount, const QString &profile,
                                                        const QString &parentAccount);
    void removeSubaccountNameForParentAccount(const QString &subAccount, const QString &parentAccount);
    void removeAdminUser(const QString &parentAccount);
    void removeALLUsersForAdminChannel();
    QSet<QString> addedSubAccountsForParentAccount(const QString &parentAccount) const;
    QSet<QString> profilesForSubAccount(const QString &subAccount) const;
    QMap<QString, QSet<QString>> adminConsoleUserProfiles() const;

    // YES blocks the profile, NO unblocks it; then "logOperationStatus" is posted with
    // {"Type": "BlockProfile", "ProfileName", "UserName"}.
    void blockForProfile(const QString &profile, bool status, const QString &user);

    // ---- Whole tables ----
    QMap<QString, std::shared_ptr<ConnectedChannels>> profileConnChannels() const;
    void setProfileConnChannels(const QMap<QString, std::shared_ptr<ConnectedChannels>> &table);
    QMap<QString, QSet<QString>> adminUsers() const;
    void setAdminUsers(const QMap<QString, QSet<QString>> &table);
    QMap<QString, bool> profileBlockStatus() const;
    void setProfileBlockStatus(const QMap<QString, bool> &table);
    QMap<QString, std::shared_ptr<TimerData>> backupTimers() const;
    void setBackupTimers(const QMap<QString, std::shared_ptr<TimerData>> &table);
    QMap<QString, EnumerationEntry> fileEnumerationControllers() const;
    void setFileEnumerationControllers(const QMap<QString, EnumerationEntry> &table);
    QMap<QString, std::shared_ptr<QVServerDatabaseUpdater>> databaseUpdaters() const;
    void setDatabaseUpdaters(const QMap<QString, std::shared_ptr<QVServerDatabaseUpdater>> &table);

    // ---- Flags ----
    bool shouldRecreateRepoDB() const { return mShouldRecreateRepoDB; }
    void setShouldRecreateRepoDB(bool value) { mShouldRecreateRepoDB = value; }
    bool shouldRecreateAccountDB() const { return mShouldRecreateAccountDB; }
    void setShouldRecreateAccountDB(bool value) { mShouldRecreateAccountDB = value; }
    bool shouldUpdateDedupType() const { return mShouldUpdateDedupType; }
    void setShouldUpdateDedupType(bool value) { mShouldUpdateDedupType = value; }
    bool ShouldSkipCacheDBCheck() const { return mShouldSkipCacheDBCheck; }
    void setShouldSkipCacheDBCheck(bool value) { mShouldSkipCacheDBCheck = value; }

private:
    friend class UserDSTestAccess;
    UserDS();
    struct State;

    void storeUserType(AccountType type, const QString &user, bool overwrite);
    std::optional<AccountType> cachedUserType(const QString &user) const;
    void writeFrame(const QList<SocketPtr> &targets, const QByteArray &json, long tag);
    std::shared_ptr<QVServerDatabaseController> serverDatabaseController(const QString &key,
                                                                         const QString &user,
                                                                         const QString &profile,
                                                                         bool repository);
    std::shared_ptr<LocalQBDBQueueWrapper> makeLocalQBDBQueueWrapper(const QString &dbPath, bool isDedupUser,
                                                                     const QString &profile);
    EnumerationState enumerationState(const QString &profile, const QString &backupType) const;

    std::unique_ptr<State> d;
    std::atomic<bool> mShouldRecreateRepoDB{false};
    std::atomic<bool> mShouldRecreateAccountDB{false};
    std::atomic<bool> mShouldUpdateDedupType{false};
    std::atomic<bool> mShouldSkipCacheDBCheck{false};
};
