#pragma once

#include "common/rsync/RSyncDeleteController.h"
#include "common/vorn/VornDeleteController.h"
#include "common/vorn/VornInfoControllers.h"
#include "common/vorn/VornMoveControllers.h"
#include "common/vorn/VornSearchController.h"

#include <functional>
#include <vector>

#include "app/restore/EngineReIndexRun.h"
#include "app/restore/RestoreHost.h"
#include "app/settings/ComputerNameRename.h"
#include "app/shell/QVAccountDevices.h"
#include "app/shell/QVMainControllerHostForwards.h"

// The restore tab's host in the application: the main controller, the signed-in account and the
// account server.
class QVMainControllerRestoreHost : public QVMainControllerHostForwards<RestoreHost> {
public:
    using QVMainControllerHostForwards::QVMainControllerHostForwards;

    bool isDisconnected() const override;
    void setEncryptionKeyEntryMessage(const QString &message) override;
    void setBackupOrRestoreActive(bool active) override;
    QString userFolder() const override;
    std::unique_ptr<RestoreListing> makeListing() override;
    TrustedDeviceGate *makeTrustedDeviceGate(QWidget *windowParent) override;
    void openFolder(const QString &path) override;
    void requestMonitorLogs() override;
    void openWebPage(const QUrl &url) override;
    QString chooseFolder(QWidget *parent, const QString &start) override;
    bool startAccountDelete(const QStringList &items, VornDeleteDelegate &delegate) override;
    bool startLocalDelete(const LocalDeleteRequest &request, VornDeleteDelegate &delegate) override;
    bool startSisterDelete(const QStringList &items, RSyncDeleteDelegate &delegate) override;
    void cancelAccountDelete();
    bool isW2Account() const override;
    bool startFolderSize(const FolderSizeRequest &request, VornFolderSizeDelegate &delegate) override;
    // A folder of a sister-service account, measured by that service's size script.
    bool startSisterFolderSize(const QString &path, VornFolderSizeDelegate &delegate);
    bool startVersionHistory(const QString &path, const QString &deviceId,
                             VornVersionHistoryDelegate &delegate) override;
    void sendLogReportDetailsToDaemonWithDetails(const QVariantMap &details) override;
    QStringList localVolumeNames() const override;
    bool isReIndexInProgress() const override { return mController.isReIndexInProgress(); }
    void updateLocalBackupUsedSpace() override;
    void probeWifiDevices() override;
    bool startRename(const QVariantList &items, const QString &deviceId, QVRenameDelegate &delegate) override;
    bool startShareLink(const QList<FileSystemNode> &items, const QString &nickName, const QString &deviceId) override;
    bool displaySearchView(const SearchFromTree &search) override;
    bool startLocalFileLookup(const QString &path, VornSearchDelegate &delegate) override;
    bool startLocalVersionHistory(const LocalVersionRequest &request, VornVersionHistoryDelegate &delegate) override;
    void signOutForAccountCancel() override;
    bool startReIndex(const ReIndexRequest &request, ReIndexCalls calls) override;
    bool isScheduledBackupRunningForUser(const QString &account) const override;
    QList<QuarvelScheduleItem> quarvelSchedulerDetailsForCurrentUser() const override;
    bool displayRestoreScheduler() override;
    bool displayTrashView() override;
    void startBackupProcess() override;
    bool displayTrashViewWithRoot(const QString &root) override;
    void stopReIndex() override;
    bool takeRefreshGuideRequest() override;
    void disconnectAccount() override;
    void displayFloatingSignIn() override;
    void resetUserNameAndPasswordField() override;
    bool registerComputer(const QString &nickname, RegistrationDone done, QString *error) override;
    bool listAccountDevices(DevicesDone done, QString *error) override;
    bool adoptComputer(const QString &deviceId, const QString &nickname, AdoptionDone done, QString *error) override;
    void setReIndexInProgress(bool running) override { mController.setIsReIndexInProgress(running); }
    void performLogoutOnComputerDelete() override { mController.performLogoutOnComputerDelete(); }
    void logoutOnMachineAdopt() override { mController.logoutOnMachineAdopt(); }

    // The Wi-Fi discovery lives with the local tab: the application's start-up installs the
    // probe the restore tab may start; without one a probe is only traced.
    static void installWifiProbe(std::function<void()> probe);
    // The share request lives with the search view (a sibling): the start-up installs it.
    using ShareLink = std::function<void(const QList<FileSystemNode> &items, const QString &nickName,
                                         const QString &deviceId)>;
    static void installShareLink(ShareLink share);

    // Builds the tab for the main controller's start-up (QVMainControllerOptions::restoreTab).
    static QVRestoreTabParts makeTab(QVMainController &controller, ProgressViewController *progress);

protected:
    std::unique_ptr<VornDeleteController> mDelete;
    std::unique_ptr<RSyncDeleteController> mSisterDelete;
    std::vector<std::unique_ptr<VornFolderSizeController>> mFolderSizes;
    qint64 mFolderSizeIndex = 0;
    // One file's versions at a time: a new listing replaces one still running, so a late answer
    // for another file never fills the panel.
    std::unique_ptr<VornVersionHistoryController> mVersionHistory;
    std::unique_ptr<QVRenameController> mRename;
    std::unique_ptr<VornSearchController> mLocalLookup;
    std::unique_ptr<EngineReIndexRun> mReIndex;
    std::unique_ptr<ComputerNameRename> mRegistration;
    std::unique_ptr<QVAccountDevices> mDevices;

    void computerNamedOnWeb(const QString &nickname) override;

private:
    // This computer is now the account's device `deviceId` (added or adopted): the engine keeps the
    // record and walks the set again.
    void takeComputerName(const QString &nickname);
    void saveDeviceInformation(const QString &deviceId);
};
