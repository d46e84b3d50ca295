#include "app/restore/QVMainControllerRestoreHost.h"

#include "common/account/User.h"
#include "app/foundation/MonitorLogsRequest.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/FileSystemNode.h"
#include "app/restore/RemoteViewController.h"
#include "app/restore/TrustedDeviceGate.h"
#include "app/restore/VornRestoreListing.h"
#include "common/rsync/RSyncRequests.h"
#include "app/scheduler/ScheduleJobEditor.h"
#include "app/scheduler/ScheduleRunQueries.h"
#include "app/search/SearchViewController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/signin/QVAccountData.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVTabViewController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace {

std::function<void()> &wifiProbe()
{
    static std::function<void()> probe;
    return probe;
}

QVMainControllerRestoreHost::ShareLink &shareLink()
{
    static QVMainControllerRestoreHost::ShareLink share;
    return share;
}

// Owns the host for as long as the tab lives.
class RestoreTabPage : public QWidget {
public:
    RestoreTabPage(std::unique_ptr<QVMainControllerRestoreHost> host, ProgressViewController *progress)
        : mHost(std::move(host))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        mView = new RemoteViewController(*mHost, progress, this);
        layout->addWidget(mView);
    }
    // The view goes first: it uses the host until its end.
    ~RestoreTabPage() override { delete mView; }
    RemoteViewController *view() const { return mView; }

private:
    std::unique_ptr<QVMainControllerRestoreHost> mHost;
    RemoteViewController *mView;
};

} // namespace

QVRestoreTabParts QVMainControllerRestoreHost::makeTab(QVMainController &controller,
                                                       ProgressViewController *progress)
{
    auto host = std::make_unique<QVMainControllerRestoreHost>(controller);
    QVMainControllerRestoreHost *made = host.get();
    auto *page = new RestoreTabPage(std::move(host), progress);
    QVRestoreTabParts parts{page, page->view(), {}};
    // The host lives as long as its page.
    parts.cancelAccountDelete = [made, alive = QPointer<QWidget>(page)] {
        if (alive)
            made->cancelAccountDelete();
    };
    return parts;
}

bool QVMainControllerRestoreHost::isDisconnected() const
{
    const QVSignInHandler *signIn = mController.mLoginViewController();
    return !signIn || signIn->isDisconnected();
}

void QVMainControllerRestoreHost::setEncryptionKeyEntryMessage(const QString &message)
{
    if (QVSignInHandler *signIn = mController.mLoginViewController())
        signIn->setEncryptionKeyEntryMessage(message);
}

void QVMainControllerRestoreHost::setBackupOrRestoreActive(bool active)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Backup or restore active: %1").arg(int(active)), true);
}

QString QVMainControllerRestoreHost::userFolder() const
{
    return QVAccountFiles::catalogue(QVAccountFiles::UserFolder);
}

std::unique_ptr<RestoreListing> QVMainControllerRestoreHost::makeListing()
{
    auto listing = std::make_unique<VornRestoreListing>();
    listing->setIsW2Account(
        [&controller = mController] { return QVAccountData::isW2Account(controller.loggedInUserDetails()); });
    return listing;
}

TrustedDeviceGate *QVMainControllerRestoreHost::makeTrustedDeviceGate(QWidget *windowParent)
{
    const User *user = User::sharedUser();
    return TrustedDeviceGate::forClient(TrustedDeviceClient(user->UserName(), user->Password()),
                                        windowParent);
}

void QVMainControllerRestoreHost::openFolder(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QVMainControllerRestoreHost::requestMonitorLogs()
{
    MonitorLogsRequest::send(&QVSignInBridge::sendSessionSignal,
                             [](const QString &program, const QStringList &arguments) {
                                 QProcess::startDetached(program, arguments);
                             });
}

void QVMainControllerRestoreHost::openWebPage(const QUrl &url)
{
    mController.openURL(url);
}

QString QVMainControllerRestoreHost::chooseFolder(QWidget *parent, const QString &start)
{
    return QFileDialog::getExistingDirectory(parent, QString(), start);
}

bool QVMainControllerRestoreHost::startAccountDelete(const QStringList &items, VornDeleteDelegate &delegate)
{
    if (mDelete && mDelete->isRunning())
        return false;
    mDelete = std::make_unique<VornDeleteController>();
    mDelete->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mDelete->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    mDelete->setDelegate(&delegate);
    mDelete->setMIsLocalDelete(false);
    mDelete->setDestinationPath(QString());
    mDelete->startDelete(items);
    return true;
}

void QVMainControllerRestoreHost::cancelAccountDelete()
{
    if (mDelete && mDelete->isRunning())
        mDelete->cancelDelete();
}

bool QVMainControllerRestoreHost::startSisterDelete(const QStringList &items, RSyncDeleteDelegate &delegate)
{
    if (mSisterDelete && mSisterDelete->isRunning())
        return false;
    mSisterDelete = std::make_unique<RSyncDeleteController>();
    mSisterDelete->setDelegate(&delegate);
    mSisterDelete->startDelete(items);
    return true;
}

bool QVMainControllerRestoreHost::isW2Account() const
{
    return QVAccountData::isW2Account(mController.loggedInUserDetails());
}

bool QVMainControllerRestoreHost::startLocalDelete(const LocalDeleteRequest &request,
                                                   VornDeleteDelegate &delegate)
{
    if (mDelete && mDelete->isRunning())
        return false;
    mDelete = std::make_unique<VornDeleteController>();
    mDelete->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mDelete->setDelegate(&delegate);
    mDelete->setMIsLocalDelete(true);
    mDelete->setDestinationPath(request.destination);
    mDelete->setMFolderSetFordelete(request.folders);
    mDelete->setMFileGroupsForDelete(request.fileGroups);
    mDelete->startLocalDelete();
    return true;
}

void QVMainControllerRestoreHost::sendLogReportDetailsToDaemonWithDetails(const QVariantMap &details)
{
    mController.sendLogReportDetailsToDaemonWithDetails(details);
}

bool QVMainControllerRestoreHost::startFolderSize(const FolderSizeRequest &request,
                                                  VornFolderSizeDelegate &delegate)
{
    if (!User::sharedUser()->isVornUser() && !request.localDevice)
        return startSisterFolderSize(request.path, delegate);
    // Operations that answered are dropped here, never inside their own call-back.
    std::erase_if(mFolderSizes,
                  [](const std::unique_ptr<VornFolderSizeController> &op) { return !op->isRunning(); });
    if (mFolderSizes.empty())
        mFolderSizeIndex = 0;
    auto operation = std::make_unique<VornFolderSizeController>();
    operation->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    operation->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    operation->setFolderSizeArgumentIndex(mFolderSizeIndex++);
    operation->setFilePath(request.path);
    operation->setDelegate(&delegate);
    operation->setDeviceId(request.deviceId);
    if (request.localDevice) {
        operation->setIsCalledFromRemoteViewController(true);
        operation->startLocalFolderSizeCalculation();
    } else {
        operation->setIsSnapShot(request.snapshot);
        if (request.snapshot)
            operation->setEndDateForSnapShot(request.endDate);
        operation->startFolderSizeCalculation();
    }
    mFolderSizes.push_back(std::move(operation));
    return true;
}

bool QVMainControllerRestoreHost::startSisterFolderSize(const QString &path, VornFolderSizeDelegate &delegate)
{
    // The sister service's size script answers a blocking request: it runs on a thread of its own
    // and its answer is handed back to this thread.
    struct Answer : RSyncRequestDelegate {
        bool ok = false;
        QString error;
        QVariantMap output;
        bool isW2Account() const override { return false; }
        void requestDidFinishSuccessfully(QObject &, const QVariantMap &result) override
        {
            ok = true;
            output = result;
        }
        void requestDidFailWithError(const QString &message, QObject &) override { error = message; }
    };
    auto operation = std::make_shared<RsyncFolderSizeController>();
    operation->setFilePath(path);
    QPointer<QObject> receiver(dynamic_cast<QObject *>(&delegate));
    VornFolderSizeDelegate *target = &delegate;
    QThread *thread = QThread::create([operation, receiver, target] {
        auto answer = std::make_shared<Answer>();
        operation->setDelegate(answer.get());
        operation->startFolderSizeCalculation();
        operation->setDelegate(nullptr);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [operation, receiver, target, answer] {
                if (!receiver)
                    return; // the view went away meanwhile
                if (answer->ok)
                    target->FolderSizeCalculationDidFinishSuccessfully(*operation, answer->output);
                else
                    target->FolderSizeCalculationDidFailWithError(answer->error, *operation);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

bool QVMainControllerRestoreHost::startVersionHistory(const QString &path, const QString &deviceId,
                                                      VornVersionHistoryDelegate &delegate)
{
    mVersionHistory = std::make_unique<VornVersionHistoryController>();
    mVersionHistory->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mVersionHistory->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    mVersionHistory->setFilePath(path);
    mVersionHistory->setDelegate(&delegate);
    mVersionHistory->setMIsLocalDiskOperation(false);
    mVersionHistory->setDeviceId(deviceId);
    mVersionHistory->StartVersionHistory();
    return true;
}

QStringList QVMainControllerRestoreHost::localVolumeNames() const
{
    QStringList names;
    const auto add = [&names](const QString &name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    if (const LocalBackupViewControllerInterface *local = mController.views().local) {
        for (const QVariant &entry : local->volumesDetails()) {
            // A discovered Wi-Fi storage device is no volume until its share is mounted.
            if (entry.toMap().contains(QStringLiteral("IpAddress")))
                continue;
            add(entry.toMap().value(QStringLiteral("path")).toString());
        }
        return names;
    }
    // Without the local tab: the volumes mounted below the volumes root.
    for (const SystemLocations::Volume &volume : SystemLocations::mountedVolumes())
        add(volume.name);
    return names;
}

void QVMainControllerRestoreHost::installWifiProbe(std::function<void()> probe)
{
    wifiProbe() = std::move(probe);
}

void QVMainControllerRestoreHost::probeWifiDevices()
{
    if (!wifiProbe()) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("No Wi-Fi device probe is installed"), true);
        return;
    }
    wifiProbe()();
}

void QVMainControllerRestoreHost::installShareLink(ShareLink share)
{
    shareLink() = std::move(share);
}

bool QVMainControllerRestoreHost::startShareLink(const QList<FileSystemNode> &items, const QString &nickName,
                                                 const QString &deviceId)
{
    if (!shareLink())
        return false;
    shareLink()(items, nickName, deviceId);
    return true;
}

bool QVMainControllerRestoreHost::startRename(const QVariantList &items, const QString &deviceId,
                                              QVRenameDelegate &delegate)
{
    // The finished run is dropped here, never inside its own call-back.
    if (mRename && mRename->isRunning())
        return false;
    mRename = std::make_unique<QVRenameController>();
    mRename->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mRename->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    mRename->setDelegate(&delegate);
    mRename->setDeviceId(deviceId);
    mRename->startRenameWithPaths(items);
    return true;
}

bool QVMainControllerRestoreHost::displaySearchView(const SearchFromTree &search)
{
    auto *view = dynamic_cast<SearchViewController *>(mController.listPage(QVTabViewController::kSearch));
    QVTabViewController *tab = mController.mTabViewController();
    if (!view || !tab) {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("No search view to search below %1").arg(search.root), true);
        return false;
    }
    tab->mSearchField->setText(search.root);
    tab->selectItem(QVTabViewController::kSearch);
    view->setIsLocalSearch(search.localSource);
    view->setContextualMenuLocalSearchFlag(search.localSource);
    if (search.localSource) {
        if (!search.deviceId.isEmpty()) {
            view->setMRestoreDeviceId(search.deviceId);
            view->setMRestoreNickName(search.nickName);
        }
        // A device's listing is searched by the folder's path alone.
        view->searchforPath(search.root, QString());
    } else {
        view->searchforPath(QStringLiteral("*"), search.root);
    }
    return true;
}

QList<QuarvelScheduleItem> QVMainControllerRestoreHost::quarvelSchedulerDetailsForCurrentUser() const
{
    const auto items = QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser()).read();
    return items ? ScheduleJobEditor::itemsOfUser(*items, accountName(),
                                                  ConsoleUser::sessionUserName())
                 : QList<QuarvelScheduleItem>();
}

bool QVMainControllerRestoreHost::displayRestoreScheduler()
{
    SchedulerControllerInterface *scheduler = mController.views().scheduler;
    QVTabViewController *tab = mController.mTabViewController();
    if (!scheduler || !tab)
        return false;
    scheduler->setRestoreTab(true);
    tab->selectItem(QVTabViewController::kScheduler);
    scheduler->hideBackupTypePopUp();
    return true;
}

bool QVMainControllerRestoreHost::isScheduledBackupRunningForUser(const QString &account) const
{
    const auto items = QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser()).read();
    return items &&
           ScheduleRunQueries::isScheduleBackupInProgressForUser(*items, account,
                                                                 ConsoleUser::sessionUserName()) &&
           ScheduleRunQueries::runningScheduleBackupType(*items) != 3;
}

void QVMainControllerRestoreHost::startBackupProcess()
{
    if (BackupViewControllerInterface *backup = mController.views().backup)
        backup->startBackupProcess();
}

bool QVMainControllerRestoreHost::displayTrashView()
{
    QVTabViewController *tab = mController.mTabViewController();
    if (!tab || !tab->itemTitles().contains(QVTabViewController::kTrash))
        return false;
    tab->mSearchField->setPlaceholderText(QStringLiteral("Search in Trash"));
    // The trash lists everything of a standard account; a dedup account's trash is a tree.
    if (!ZPUtilityBase::isDedupServer())
        tab->mSearchField->setText(QStringLiteral("*"));
    return tab->selectItem(QVTabViewController::kTrash);
}

bool QVMainControllerRestoreHost::displayTrashViewWithRoot(const QString &root)
{
    QVTabViewController *tab = mController.mTabViewController();
    if (!tab || !tab->itemTitles().contains(QVTabViewController::kTrash))
        return false;
    tab->mSearchField->setText(root);
    mController.setTrashRoot(root);
    if (tab->selectItem(QVTabViewController::kTrash))
        return true;
    mController.takeTrashRoot();
    return false;
}

bool QVMainControllerRestoreHost::startLocalFileLookup(const QString &path, VornSearchDelegate &delegate)
{
    // One look-up at a time: a newer one replaces the one still running.
    mLocalLookup = std::make_unique<VornSearchController>();
    mLocalLookup->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mLocalLookup->setDelegate(&delegate);
    mLocalLookup->setPathRoot(path);
    mLocalLookup->setSearchKey(QString());
    mLocalLookup->setOpType(2);
    mLocalLookup->setMIsLocalSearch(true);
    mLocalLookup->startLocalSearch();
    return true;
}

bool QVMainControllerRestoreHost::startLocalVersionHistory(const LocalVersionRequest &request,
                                                           VornVersionHistoryDelegate &delegate)
{
    mVersionHistory = std::make_unique<VornVersionHistoryController>();
    mVersionHistory->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mVersionHistory->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    mVersionHistory->setFilePath(request.path);
    mVersionHistory->setMpcName(request.mpcName);
    mVersionHistory->setDestination(request.destination);
    mVersionHistory->setDelegate(&delegate);
    mVersionHistory->setMIsLocalDiskOperation(true);
    mVersionHistory->setDeviceId(request.deviceId);
    mVersionHistory->StartVersionHistory();
    return true;
}

void QVMainControllerRestoreHost::signOutForAccountCancel()
{
    // Not the removed computer's sign-out: that one would mark this computer deleted.
    mController.performLogOutOnAccountCancel();
}

bool QVMainControllerRestoreHost::startReIndex(const ReIndexRequest &request, ReIndexCalls calls)
{
    // The engine re-indexes the device named in the profile's own settings, as the profile's user.
    if (!mReIndex && mController.TCPwithDaemon())
        mReIndex = std::make_unique<EngineReIndexRun>(
            mController.TCPwithDaemon(),
            [this](const QVariantMap &message) { return mController.sendData(message, 0); });
    if (mReIndex &&
        mReIndex->start(LoggedInprofileName(), accountName(), request.serverRoot, std::move(calls)))
        return true;
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("The re-index of %1 could not be asked of the engine").arg(request.destination), true);
    return false;
}

void QVMainControllerRestoreHost::disconnectAccount()
{
    if (QVSignInHandler *signIn = mController.mLoginViewController())
        signIn->DisconnectAccount();
}

void QVMainControllerRestoreHost::displayFloatingSignIn()
{
    if (QVSignInHandler *signIn = mController.mLoginViewController())
        signIn->displayFloatingWindow();
}

void QVMainControllerRestoreHost::resetUserNameAndPasswordField()
{
    if (QVSignInHandler *signIn = mController.mLoginViewController())
        signIn->resetUserNameAndPasswordField();
}

bool QVMainControllerRestoreHost::registerComputer(const QString &nickname, RegistrationDone done,
                                                   QString *error)
{
    // One registration or adoption at a time: a new one replaces a run still going.
    mRegistration = std::make_unique<ComputerNameRename>();
    ComputerNameRename *run = mRegistration.get();
    mRegistration->setFinished(
        [this, run, done, nickname](ComputerNameRename::Result result, const QString &) {
            const bool created = result == ComputerNameRename::Result::Renamed;
            if (created) {
                if (QVSignInHandler *signIn = mController.mLoginViewController())
                    signIn->setIsNewlyBucketCreated(true);
                saveDeviceInformation(run->answeredDeviceId());
                takeComputerName(nickname);
            }
            done(created, result != ComputerNameRename::Result::NetworkFailure);
        });
    return mRegistration->startRegistration(nickname, error);
}

bool QVMainControllerRestoreHost::adoptComputer(const QString &deviceId, const QString &nickname, AdoptionDone done,
                                                QString *error)
{
    if (deviceId.isEmpty() || deviceId.contains(QLatin1Char('\n')) || deviceId.contains(QLatin1Char('\r'))) {
        if (error)
            *error = QStringLiteral("The computer to adopt has no valid device id.");
        return false;
    }
    mRegistration = std::make_unique<ComputerNameRename>();
    mRegistration->setFinished(
        [this, deviceId, nickname, done](ComputerNameRename::Result result, const QString &errorText) {
            const bool adopted = result == ComputerNameRename::Result::Renamed;
            if (adopted) {
                saveDeviceInformation(deviceId);
                takeComputerName(nickname);
            }
            QString reason = errorText.trimmed();
            if (!adopted && reason.isEmpty())
                reason = QStringLiteral("The server gave no answer.");
            done(adopted, adopted ? QString() : reason);
        });
    return mRegistration->startAdoption(deviceId, nickname, error);
}

void QVMainControllerRestoreHost::takeComputerName(const QString &nickname)
{
    // The settings tab's name is the device's: a later save would otherwise rename the device
    // back to the name this computer had before.
    if (SettingsViewControllerInterface *settings = mController.views().settings)
        settings->updateMPCNameInTextField(nickname);
}

void QVMainControllerRestoreHost::computerNamedOnWeb(const QString &nickname)
{
    SettingsViewControllerInterface *settings = mController.views().settings;
    if (!settings || nickname.isEmpty())
        return;
    const QString current = settings->mpcNameText();
    // Compared as the field would show the name, so that a name the field cleans up is not sent
    // again at every listing of the devices.
    if (current.isEmpty() || current == ZPUtilityBase::getRemoteFolderName(nickname))
        return;
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Current MPC name:%1 Updated MPC name:%2 \n").arg(current, nickname), true);
    settings->updateMPCNameInTextField(nickname);
    mController.updateDetailsServer(QStringLiteral("Settings"));
}

void QVMainControllerRestoreHost::saveDeviceInformation(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return;
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("This computer is now the account's device %1").arg(deviceId), true);
    const QVariantMap info{{accountName(), QVariantMap{{QStringLiteral("device_id"), deviceId}}}};
    sendData({{QStringLiteral("type"), QStringLiteral("SaveRootDeviceInfo")},
              {QStringLiteral("data"),
               QVariantMap{{QStringLiteral("Profile"), LoggedInprofileName()}, {QStringLiteral("DeviceInfo"), info}}}},
             0);
    // What the engine recorded as backed up belongs to the device this computer was before: the
    // set is walked afresh for the device it is now.
    if (mController.views().backup)
        mController.views().backup->startEnumerationForFiles({QStringLiteral("NewBucketOrAdoption")});
}

bool QVMainControllerRestoreHost::listAccountDevices(DevicesDone done, QString *)
{
    // A new check replaces one still running, which then reports nothing.
    mDevices = std::make_unique<QVAccountDevices>();
    mDevices->start(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting),
                    [done](const QVariantList &devices, const QString &error) {
                        QList<QPair<QString, QString>> pairs;
                        for (const QVariant &device : devices) {
                            const QVariantList entry = device.toList();
                            if (entry.size() >= 2)
                                pairs.append({entry.at(0).toString(), entry.at(1).toString()});
                        }
                        done(pairs, error);
                    });
    return true;
}

bool QVMainControllerRestoreHost::takeRefreshGuideRequest()
{
    QVTabViewController *tabs = mController.mTabViewController();
    if (!tabs || !tabs->displayRefreshGuide())
        return false;
    tabs->setDisplayRefreshGuide(false);
    return true;
}

void QVMainControllerRestoreHost::stopReIndex()
{
    if (mReIndex)
        mReIndex->stop();
}

void QVMainControllerRestoreHost::updateLocalBackupUsedSpace()
{
    if (LocalBackupViewControllerInterface *local = mController.views().local)
        local->updateLocalBackupUsedSapce();
}
