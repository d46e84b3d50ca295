// The main controller's side of the engine link: connecting, binding, the reset after a drop and
// the messages it sends.
#include "app/shell/QVMainController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountStateFiles.h"
#include "app/views/BackupViewControllerInterface.h"
#include "common/platform/ConsoleUser.h"

#include <QFileInfo>

namespace {
constexpr int kBindingTag = 3;
constexpr int kCoreOperationTag = 100;
} // namespace

void QVMainController::connectToDaemon()
{
    if (!mLink) {
        QVEngineLink::Options options;
        options.portFilePath = StandardPath::standardize(ZPLocalizedString(QStringLiteral("TCPPortFile")));
        options.expectedPortFileOwner = mOptions.expectedPortFileOwner;
        options.schedule = mOptions.reconnectSchedule;
        mLink = std::make_unique<QVEngineLink>(options);
        connect(mLink.get(), &QVEngineLink::linkConnected, this, &QVMainController::linkConnected);
        connect(mLink.get(), &QVEngineLink::linkDropped, this, &QVMainController::linkDropped);
        connect(mLink.get(), &QVEngineLink::messageReceived, this, &QVMainController::didReceiveIPCMessage);
        connect(mLink.get(), &QVEngineLink::progressReceived, this,
                &QVMainController::didReceiveIPCMessageOperationForProgress);
    }
    mLink->connectToDaemon();
}

void QVMainController::linkConnected()
{
    mResetUICalledOnce = false;
    mConnected = true;
    sendData({{QStringLiteral("type"), QStringLiteral("PingMessage")},
              {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), mLoggedInProfileName},
                                                   {QStringLiteral("quarvelUserName"), accountName()}}}},
             kBindingTag);
}

void QVMainController::linkDropped()
{
    mConnected = false;
    mDaemonRestarted = true;
    if (mResetUICalledOnce)
        return;
    mResetUICalledOnce = true;
    mCurrentProcess.clear();
    const bool backupRunning = mViews.backup && mViews.backup->mBackupRunning();
    const bool restoreRunning = mViews.restore && mViews.restore->isRestoreRunning();
    const bool localRunning = mViews.local && mViews.local->mBackupRunning();
    if (mViews.settings)
        mViews.settings->setMpcNameEnabled(true);
    if (backupRunning)
        mViews.backup->resetView();
    if (restoreRunning)
        mViews.restore->resetView();
    if (localRunning)
        mViews.local->resetView();
    if (!mViews.backup)
        return;
    if (ZPUtilityBase::isDedupServer() && ZPUtility::checkDedupStatusFromPlist())
        mViews.backup->setTotalBackupSize(
            QStringLiteral("Total: %1 Files / %2             ").arg(0).arg(QStringLiteral("0.00 bytes")));
    mViews.backup->updateTimerDetails({});
    mViews.backup->setFileNameDisplayForEnumHidden(true);
}

bool QVMainController::sendData(const QVariantMap &message, int tag)
{
    return mLink && mLink->sendData(message, tag);
}

void QVMainController::profileSwitchHandle()
{
    if (mLink && mLink->isConnected())
        sendData({{QStringLiteral("type"), QStringLiteral("PingMessage")},
                  {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), mLoggedInProfileName},
                                                       {QStringLiteral("quarvelUserName"), accountName()}}}},
                 kBindingTag);
    mProfileNameBeforeLockingScreen = ZPUtilityBase::currentConsoleUserName();
}

void QVMainController::updateDetailsServer(const QString &channelType)
{
    QVariantMap data{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                     {QStringLiteral("UserName"), accountName()},
                     {QStringLiteral("ChannelType"), channelType}};
    if (channelType == QLatin1String("Scheduler"))
        data.insert(QStringLiteral("BackupType"), QStringLiteral("online"));
    sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), data}}, 0);
}

void QVMainController::notifyDaemonWithOpCode(const QString &opCode, const std::optional<QStringList> &backupSet)
{
    std::optional<QStringList> set = backupSet;
    if (!set && mViews.backup)
        set = mViews.backup->backupSet();
    QVAccountStateFiles(nullptr, nullptr).notifyDaemonWithOpCode(opCode, set);
}

void QVMainController::sendLogReportDetailsToDaemonWithDetails(const QVariantMap &details)
{
    if (!User::sharedUser()->mIsSubAccount() && !mIsSuperAccount)
        return;
    QVariantMap data = details;
    data.insert(QStringLiteral("profileName"), mLoggedInProfileName);
    data.insert(QStringLiteral("userName"), accountName());
    sendData({{QStringLiteral("type"), QStringLiteral("LogReports")}, {QStringLiteral("data"), data}},
             kBindingTag);
}

bool QVMainController::sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest request)
{
    using Server = CoreOperationRequest::ServerType;
    request.profileName = ConsoleUser::sessionUserName();
    request.userName = accountName();
    request.operationStartType = CoreOperationRequest::StartType::Interactive;
    request.serverType = !User::sharedUser()->isVornUser() ? Server::Rsync
                         : ZPUtilityBase::isDedupUser()    ? Server::Dedup
                                                           : Server::Storage;
    if (!QFileInfo::exists(QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LoginDetailsFilePath))) {
        trace(
            QStringLiteral("Sending message to daemon failed For User :%1 failed as log in plist is missing")
                .arg(accountName()));
        return false;
    }
    // A start carries a token the engine echoes in the run's frames: this application knows its own run.
    // A stop while the engine keeps that start names it: the kept start is withdrawn, and the run it
    // waits behind, which may be another application's, goes on.
    if (request.actionType == CoreOperationRequest::Action::Start)
        request.requestId = mFollower.startRequest(int(request.operationType));
    else if (request.actionType == CoreOperationRequest::Action::Stop)
        request.requestId = mFollower.keptStart(int(request.operationType));
    return sendData({{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                     {QStringLiteral("data"), request.toMap()}},
                    kCoreOperationTag);
}
