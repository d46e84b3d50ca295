#pragma once

#include "common/platform/CoreOperationRequest.h"
#include <QUrl>

#include "common/foundation/QuarvelScheduleItem.h"
#include "app/restore/RestoreListing.h"
#include "app/restore/RestoreSnapshotSwitch.h"

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class FileSystemNode;
class QVAlertPresenter;
class QVRenameDelegate;
class QWidget;
class RSyncDeleteDelegate;
class TrustedDeviceGate;
class VornDeleteDelegate;
class VornFolderSizeDelegate;
class VornSearchDelegate;
class VornVersionHistoryDelegate;

// What the restore tab needs of the application around it: the engine link, the alert panel,
// the signed-in account and the account server. The application's implementation is
// QVMainControllerRestoreHost; tests script their own.
class RestoreHost {
public:
    virtual ~RestoreHost() = default;

    // {"type": "clientCoreOperation"} with the session's keys added, tag 100; false when nothing
    // was sent.
    virtual bool sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest request) = 0;
    virtual bool sendData(const QVariantMap &message, int tag) = 0;
    // Queues the account for the engine's background database updater ("bckp" after a delete).
    virtual void notifyDaemonWithOpCode(const QString &opCode, const std::optional<QStringList> &backupSet) = 0;
    virtual QString LoggedInprofileName() const = 0;
    virtual QString accountName() const = 0;
    virtual QVAlertPresenter &alertPresenter() = 0;
    virtual bool isVornUser() const = 0;
    virtual bool isDisconnected() const = 0;
    virtual void removeJob(const QString &jobName) = 0;
    virtual void ShowAlertForEncryptionVerification() = 0;
    // The message the sign-in window's key entry shows after a wrong key.
    virtual void setEncryptionKeyEntryMessage(const QString &message) = 0;
    virtual void setBackupOrRestoreActive(bool active) = 0;
    // The account's folder ("UserFolder"), where "RestorePath" lives.
    virtual QString userFolder() const = 0;
    // One listing service for the tree (made once).
    virtual std::unique_ptr<RestoreListing> makeListing() = 0;
    // A gate over the account server's trusted-device calls with the signed-in credentials.
    virtual TrustedDeviceGate *makeTrustedDeviceGate(QWidget *windowParent) = 0;
    // Opens an absolute folder in the file manager (no shell).
    virtual void openFolder(const QString &path) = 0;
    // Opens a page of the service's web site in the browser.
    virtual void openWebPage(const QUrl &url) = 0;
    // Asks the tray monitor for its session-log window (started with a request when not running).
    virtual void requestMonitorLogs() = 0;
    // Deletes account items (to the account's trash) with one storage operation that answers
    // `delegate`; false when it could not start.
    virtual bool startAccountDelete(const QStringList &items, VornDeleteDelegate &delegate) = 0;
    // Deletes items of a sister-service account (paths without their leading "/") through that
    // service's delete script, answering `delegate`; false when it could not start.
    virtual bool startSisterDelete(const QStringList &items, RSyncDeleteDelegate &delegate)
    {
        (void)items, (void)delegate;
        return false;
    }
    // The signed-in sister-service account is of the W2 kind (its scripts' forms differ).
    virtual bool isW2Account() const { return false; }
    // Deletes items from a local device's backup folder (`destination`): the folders, then each
    // run of files of one parent. False when no delete could start.
    struct LocalDeleteRequest {
        QList<QStringList> fileGroups;
        QStringList folders;
        QString destination;
    };
    virtual bool startLocalDelete(const LocalDeleteRequest &request, VornDeleteDelegate &delegate) = 0;
    struct FolderSizeRequest {
        QString path; // "/" and the tree path
        QString deviceId;
        bool snapshot = false;
        QString endDate; // "MM-dd-yyyy HH:mm:ss"
        bool localDevice = false;
    };
    // Measures a stored folder with one storage operation that answers `delegate`.
    virtual bool startFolderSize(const FolderSizeRequest &request, VornFolderSizeDelegate &delegate) = 0;
    // Lists the stored versions of one account file ("/" and the tree path) with one storage
    // operation that answers `delegate`; false when it could not start.
    virtual bool startVersionHistory(const QString &path, const QString &deviceId,
                                     VornVersionHistoryDelegate &delegate) = 0;
    // Looks one item of the local source up in its listing database (search type 2), answering
    // `delegate` with its record ("FileName", "folderID", "encFilename", "mpcName").
    virtual bool startLocalFileLookup(const QString &path, VornSearchDelegate &delegate) = 0;
    struct LocalVersionRequest {
        QString path;        // "/<folderID>/<encFilename>"
        QString mpcName;     // the record's computer folder
        QString destination; // the account's folder on the device
        QString deviceId;
    };
    // The versions of a file on a local device, answering `delegate`.
    virtual bool startLocalVersionHistory(const LocalVersionRequest &request, VornVersionHistoryDelegate &delegate) = 0;
    // The account was cancelled, or this computer removed from it: the user is signed out.
    virtual void signOutForAccountCancel() = 0;
    virtual void performLogoutOnComputerDelete() = 0;
    // The service does not know this computer's device any more: it was adopted elsewhere.
    virtual void logoutOnMachineAdopt() {}
    // The online device list names this computer `nickname`: a name changed on the web reaches
    // the settings' computer name and the account server.
    virtual void computerNamedOnWeb(const QString &nickname) { (void)nickname; }
    // Re-indexing a local device's listing database.
    struct ReIndexRequest {
        QString destination;    // the account's folder on the device
        QString serverRoot;     // dedup accounts: the device's folder
        QString databaseFolder; // the device's listing folder
    };
    struct ReIndexCalls {
        std::function<void()> didStart;
        std::function<void()> didFinish;
        std::function<void(const QString &error)> didFail;
    };
    // False when no re-index could start.
    virtual bool startReIndex(const ReIndexRequest &request, ReIndexCalls calls) = 0;
    // A scheduled online, local or network-drive backup of the account runs now.
    virtual bool isScheduledBackupRunningForUser(const QString &account) const
    {
        (void)account;
        return false;
    }
    // The schedule items of the signed-in account on this console user.
    virtual QList<QuarvelScheduleItem> quarvelSchedulerDetailsForCurrentUser() const { return {}; }
    // Shows the scheduler on its restore job, without the job-type pop-up; false when there is
    // no scheduler to show.
    virtual bool displayRestoreScheduler() { return false; }
    // The backup view starts a backup of its set (the backup-location mode's button).
    virtual void startBackupProcess() {}
    // Opens the trash view from the sidebar; false when there is none.
    virtual bool displayTrashView() { return false; }
    // After a failed adopt or add: the account is signed out; the floating sign-in panel shows.
    virtual void disconnectAccount() {}
    virtual void displayFloatingSignIn() {}
    virtual void resetUserNameAndPasswordField() {}
    // Registers this computer on the account under a new name after the one given was taken (the
    // transfer engine's "--create-bucket" run). `done` hears whether the service took the name and
    // whether it could be reached; false, with the reason, when no registration could start.
    using RegistrationDone = std::function<void(bool created, bool networkConnected)>;
    virtual bool registerComputer(const QString &nickname, RegistrationDone done, QString *error)
    {
        (void)nickname, (void)done;
        if (error)
            *error = QStringLiteral("This computer cannot be added to the account from here.");
        return false;
    }
    // Lists the account's computers in the background; `done` hears them as {device id, nickname}
    // pairs, or the run's error (then the list says nothing). False, with the reason, when no
    // listing could start.
    using DevicesDone = std::function<void(const QList<QPair<QString, QString>> &devices, const QString &error)>;
    virtual bool listAccountDevices(DevicesDone done, QString *error)
    {
        (void)done;
        if (error)
            *error = QStringLiteral("The account's computers cannot be listed from here.");
        return false;
    }
    // This computer takes over the account's computer `deviceId` (the transfer engine's
    // "--link-bucket" run); `done` hears whether the service took it, and the error otherwise.
    using AdoptionDone = std::function<void(bool adopted, const QString &error)>;
    virtual bool adoptComputer(const QString &deviceId, const QString &nickname, AdoptionDone done, QString *error)
    {
        (void)deviceId, (void)nickname, (void)done;
        if (error)
            *error = QStringLiteral("This computer cannot adopt another one from here.");
        return false;
    }
    // Whether a finished backup asked for the refresh guide; the request is taken.
    virtual bool takeRefreshGuideRequest() { return false; }
    // The snapshots switch of a sister-service account.
    virtual std::unique_ptr<RestoreSnapshotSwitch> makeSnapshotSwitch()
    {
        return RestoreSnapshotSwitch::makeServiceSwitch();
    }
    // Opens the trash view listing below `root` ("/folder/"); false when there is none.
    virtual bool displayTrashViewWithRoot(const QString &root)
    {
        (void)root;
        return false;
    }
    virtual void stopReIndex() = 0;
    // The shell's marks of a re-index in progress and of an active operation.
    virtual void setReIndexInProgress(bool running) = 0;
    // {"type": "LogReports"} with the session's keys, when the account reports logs.
    virtual void sendLogReportDetailsToDaemonWithDetails(const QVariantMap &details) = 0;
    // Asks the user for a folder; empty when cancelled.
    virtual QString chooseFolder(QWidget *parent, const QString &start) = 0;
    // The volume names the local tab offers as destinations (mounted volumes and Wi-Fi devices).
    virtual QStringList localVolumeNames() const = 0;
    // A re-index of a local device's listing database runs.
    virtual bool isReIndexInProgress() const = 0;
    // Files were deleted from a local device: the local tab measures the space used there again.
    virtual void updateLocalBackupUsedSpace() {}
    // One discovery probe for Wi-Fi storage devices; its replies are the local tab's business.
    virtual void probeWifiDevices() = 0;
    // Renames account items ({"OriginalPath", "RenamedPath"}) with one storage operation that
    // answers `delegate`; false when it could not start.
    virtual bool startRename(const QVariantList &items, const QString &deviceId, QVRenameDelegate &delegate) = 0;
    // Asks the service for a share token for the items and opens its page; false when no share
    // request could be made.
    virtual bool startShareLink(const QList<FileSystemNode> &items, const QString &nickName,
                                const QString &deviceId) = 0;
    struct SearchFromTree {
        QString root;        // the folder searched, ending in "/"
        bool localSource = false;
        QString deviceId;    // dedup accounts
        QString nickName;
    };
    // Shows the search view searching below a folder; false when there is no search view.
    virtual bool displaySearchView(const SearchFromTree &search) = 0;
    // The end of an account-changing run of this tab: the shell's session upload ({"opType"}),
    // then its record in the day's file.
    virtual void sessionLogsUploadWithOperationsDetails(const QVariantMap &summary) { (void)summary; }
    virtual void sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount,
                                                        qint64 syncFileCount, const QString &sessionLogFilePath,
                                                        const QString &duration, bool isDisplayMinusInsteadOfZero)
    {
        (void)operation, (void)totalFileCount, (void)syncFileCount, (void)sessionLogFilePath, (void)duration,
            (void)isDisplayMinusInsteadOfZero;
    }
};
