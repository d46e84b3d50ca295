#include "monitor/shell/VurivevAzoveriController.h"

#include "common/logging/ZPLogger.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "monitor/status/OperationEndNotes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorMessageTable.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/status/MonitorStatusItem.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

struct Code {
    const char *name;
    int code;
};
constexpr Code kEngineCodes[] = {
    {"OpenDesktopNotification", MonitorMessage::OpenDesktopNotification},
    {"ShowDesktopNotification", MonitorMessage::ShowDesktopNotification},
    {"SetToolTip", MonitorMessage::SetToolTip},
    {"PingMessage", MonitorMessage::PingMessage},
    {"ScheduledBackupStatus", MonitorMessage::ScheduledBackupStatus},
    {"OpenWindowforUpgrade", MonitorMessage::OpenWindowforUpgrade},
    {"OpenWindowToViewFile", MonitorMessage::OpenWindowToViewFile},
    {"SetPauseState", MonitorMessage::SetPauseState},
    {"SetResumeState", MonitorMessage::SetResumeState},
    {"SetPermisson", MonitorMessage::SetPermisson},
    {"InProgressLog", MonitorMessage::InProgressLog},
    {"ResetProfileUser", MonitorMessage::ResetProfileUser},
    {"RemoteManage", MonitorMessage::RemoteManage},
    {"logoutOnMachineDelete", MonitorMessage::logoutOnMachineDelete},
    {"UpdateLoginItem", MonitorMessage::UpdateLoginItem},
    {"FDAMessage", MonitorMessage::FDAMessage},
    {"MachineAdoptStatus", MonitorMessage::MachineAdoptStatus},
};

// Configuration keys whose values are the service's addresses; only their hosts are opened.
constexpr const char *kServiceUrlKeys[] = {"AccountServerURL", "AccountWebServerURL", "WebSiteURL",
                                           "SyncWebServerURL", "PingServerURL"};
} // namespace

int VurivevAzoveriController::messageEnum(const QString &type)
{
    for (const Code &entry : kEngineCodes)
        if (type == QLatin1String(entry.name))
            return entry.code;
    return 0;
}

void VurivevAzoveriController::connectToDaemon()
{
    if (mLink)
        mLink->connectToDaemon();
}

void VurivevAzoveriController::sendData(const QVariantMap &message, int tag)
{
    if (mLink)
        mLink->sendData(message, tag);
}

void VurivevAzoveriController::onLinkConnected()
{
    // The next drop may rebuild the log view's list of interrupted operations again.
    emit neighbourRequested(QStringLiteral("setRemovedCalledOnce"), false);
    QVariantMap data{{QStringLiteral("profileName"), mLoggedInProfile},
                     {QStringLiteral("quarvelUserName"), quarvelUsername()}};
    if (!mInProgress.isEmpty())
        data.insert(QStringLiteral("inProgress"), mInProgress);
    sendData({{QStringLiteral("type"), QStringLiteral("PingFromMonitor")}, {QStringLiteral("data"), data}},
             1);
    mInProgress.clear();
    emit neighbourRequested(QStringLiteral("emptyInProgressList"), QVariant());
}

void VurivevAzoveriController::onLinkDropped()
{
    emit neighbourRequested(QStringLiteral("removeInprogressLog"), QVariant());
}

QString VurivevAzoveriController::GetMessageforID(const QString &identifiers) const
{
    const QVariantMap folders =
        PropertyList::readDictionary(StandardPath::standardize(key("SyncFolderReferenceInfoPath")));
    return MonitorMessageTable::messageForID(identifiers,
                                             folders.value(quarvelUsername().toLower()).toString());
}

void VurivevAzoveriController::didReceiveIPCMessage(const QVariantList &message, Source source)
{
    if (message.isEmpty())
        return;
    if (source == Source::Engine) {
        const QString type = message.at(0).toString();
        if (type == QLatin1String("Progress"))
            return;
        dispatchEngine(messageEnum(type), message);
        return;
    }
    // The helper's messages arrive on the messaging module's thread; the account details, the menu
    // and the status item belong to the main thread, so all of it happens there.
    if (thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(
            this, [this, message] { didReceiveIPCMessage(message, Source::SyncHelper); },
            Qt::QueuedConnection);
        return;
    }
    // The messaging module has checked the peer's uid; the names must be the pair this monitor
    // set up, [payload, code, helper's local "SyncDM..", helper's remote "SyncMD.."].
    if (message.size() < 4 || !message.at(2).toString().startsWith(QLatin1String("SyncDM")) ||
        !message.at(3).toString().startsWith(QLatin1String("SyncMD"))) {
        trace(QStringLiteral("Dropped a sync-helper message from an unexpected sender"));
        return;
    }
    const QVariant payload = message.at(0);
    const QString text =
        payload.typeId() == QMetaType::QString ? GetMessageforID(payload.toString()) : QString();
    bool isNumber = false;
    const int code = message.at(1).toString().toInt(&isNumber);
    if (isNumber)
        dispatchSyncHelper(code, text);
}

void VurivevAzoveriController::postDistributed(const QString &name)
{
    if (mOptions.notifications)
        mOptions.notifications->post(name);
}

void VurivevAzoveriController::dispatchEngine(int code, const QVariantList &message)
{
    const QVariant data = message.value(1);
    const QVariantMap map = data.toMap();
    switch (code) {
    case MonitorMessage::ShowDesktopNotification: {
        // The engine's account notification (quota and next backup) opens the message window.
        if (map.contains(QStringLiteral("Subtitle1"))) {
            emit neighbourRequested(QStringLiteral("displayMessage"), map);
            break;
        }
        // The reminder that an account has no backup scheduled opens the backup-failure window.
        if (map.contains(QStringLiteral("BackupFailedUserName"))) {
            emit neighbourRequested(QStringLiteral("displayNoScheduledJobsAlert"), map);
            break;
        }
        mSessionLogScheduledBackup = map.contains(QStringLiteral("SessionLogPath"))
                                         ? map.value(QStringLiteral("SessionLogPath")).toString()
                                         : QStringLiteral("(null)");
        QVariantMap copy = map;
        if (copy.value(QStringLiteral("ErrorMessage"))
                .toString()
                .contains(QLatin1String("Device deleted from account"))) {
            mScheduleBackupRunning = false;
            mBackupToolTip = QLatin1String("");
            mOptions.statusItem->setToolTip(QLatin1String(""));
        }
        if (mIsSyncEnabled && !mSyncToolTip.isNull())
            copy.insert(QStringLiteral("SyncStatus"), mSyncToolTip);
        emit neighbourRequested(QStringLiteral("displayDesktopNotfn"), copy);
        // The engine sends it only when the user's settings ask for it: the desktop shows it too.
        mEndNotes->scheduledEnded(map);
        break;
    }
    case MonitorMessage::SetToolTip:
        setStatusMenuToolTipWithMessage(tr(qPrintable(map.value(QStringLiteral("message")).toString())),
                                        QString());
        break;
    case MonitorMessage::ScheduledBackupStatus:
        // The engine's word that its scheduled job has ended, for every monitor: the one that
        // followed the job resets it, the others drop the tool tip the start gave them.
        if (map.value(QStringLiteral("message")).toString() == QLatin1String("Terminate")) {
            if (mScheduleBackupRunning)
                resetSchedulerProgress();
            else
                endScheduledToolTip();
        }
        break;
    case MonitorMessage::OpenWindowforUpgrade:
    case MonitorMessage::OpenWindowToViewFile:
        openTarget(data, code == MonitorMessage::OpenWindowToViewFile);
        break;
    case MonitorMessage::SetPauseState:
        if (!mIsSchedulePaused)
            SCpauseresume(1);
        break;
    case MonitorMessage::SetResumeState:
        if (mIsSchedulePaused)
            SCpauseresume(0);
        break;
    case MonitorMessage::SetPermisson:
        postDistributed(key("gotPermissionInfo"));
        break;
    case MonitorMessage::InProgressLog:
        emit neighbourRequested(QStringLiteral("receivelogNotification"), data);
        break;
    case MonitorMessage::RemoteManage:
        remoteManage(data);
        break;
    case MonitorMessage::logoutOnMachineDelete:
        disableSync(false);
        break;
    case MonitorMessage::UpdateLoginItem:
        manageLaunchOnStartup();
        break;
    case MonitorMessage::FDAMessage:
        emit neighbourRequested(QStringLiteral("checkDaemonFullDiskAccess"), message);
        break;
    case MonitorMessage::MachineAdoptStatus:
        machineAdoptStatus(map);
        break;
    default:
        break; // 0, 3, 16 and unknown names: nothing to do
    }
}

void VurivevAzoveriController::remoteManage(const QVariant &data)
{
    const QVariantMap map = data.toMap();
    const QString channel = map.value(QStringLiteral("ChannelType")).toString();
    if (channel == QLatin1String("remoteInstall") || channel == QLatin1String("updateprogress")) {
        emit neighbourRequested(channel, map);
        return;
    }
    if (mPreviouslyLoggedInUser.isEmpty()) {
        trace(QStringLiteral("RemoteManage %1 ignored: no account is signed in").arg(channel));
        return;
    }
    if (channel == QLatin1String("StartStop"))
        remoteStartStop(map);
    else if (channel == QLatin1String("DeleteLog"))
        emit neighbourRequested(channel, map);
    else if (channel == QLatin1String("SendErrorReport") &&
             map.contains(QStringLiteral("SendErrorReportData")))
        mOptions.scheduler->sendErrorReportServer(map.value(QStringLiteral("SendErrorReportData")));
}

bool VurivevAzoveriController::isAllowedUrl(const QUrl &url) const
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    for (const char *name : kServiceUrlKeys) {
        const QUrl service(ZPLocalizedString(QLatin1String(name)));
        if (service.isValid() && service.host().compare(url.host(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool VurivevAzoveriController::isAllowedLogFile(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile())
        return false;
    const QString real = info.canonicalFilePath();
    for (int code : {5, 6}) {
        const QString folder = QFileInfo(pathForApplicationFile(code)).canonicalFilePath();
        if (!folder.isEmpty() && real.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

void VurivevAzoveriController::openTarget(const QVariant &data, bool file)
{
    const QString target = MonitorTargetOpener::targetOfOpenCommand(data.toString());
    if (target.isEmpty() || !mOptions.opener) {
        trace(QStringLiteral("Nothing opened: the engine's request has another form"));
        return;
    }
    const QUrl url(target, QUrl::StrictMode);
    if (!file || (url.isValid() && !url.scheme().isEmpty() && !target.startsWith(QLatin1Char('/')))) {
        if (isAllowedUrl(url))
            mOptions.opener->openUrl(url);
        else
            trace(QStringLiteral("Not opened, not a page of the service: %1").arg(target));
        return;
    }
    if (isAllowedLogFile(target))
        mOptions.opener->openFile(target);
    else
        trace(QStringLiteral("Not opened, not a session log: %1").arg(target));
}

void VurivevAzoveriController::writeSyncStatusForScheduler(const QString &text)
{
    const QString path =
        StandardPath::standardize(StringFormat::format(key("SyncStatusMessagePath"), {quarvelUsername()}));
    writeText(path, text);
}

void VurivevAzoveriController::updateMonitorMenu()
{
    const bool signedIn =
        QFileInfo::exists(pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath));
    mOptions.statusItem->setMenu(!signedIn && mOptions.thinClient ? mSignInMenu.data() : mZpMenu.data());
}

void VurivevAzoveriController::dispatchSyncHelper(int code, const QString &text)
{
    // The helper's messages arrive on the messaging module's thread; everything that touches the
    // menu, the status item or the controller's state runs on the main thread.
    if (thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(
            this, [this, code, text] { dispatchSyncHelper(code, text); }, Qt::QueuedConnection);
        return;
    }
    switch (code) {
    case 500:
        setStatusMenuToolTipWithMessage(mBackupToolTip, text);
        break;
    case 501: {
        const QVariantMap state =
            PropertyList::readDictionary(pathForApplicationFile(MonitorFile::InProcessState));
        if (state.value(QStringLiteral("Notify")).toString() != QLatin1String("0"))
            showDesktopPushNotification(text);
        break;
    }
    case 503:
        updatePauseResumeSyncMenu();
        break;
    case 504:
    case 505:
        mIsSyncQuotaFull = code == 505;
        setStatusMenuToolTipWithMessage(mBackupToolTip, mSyncToolTip);
        break;
    case 507: {
        trace(QStringLiteral("Unlinking sync for the user %1").arg(quarvelUsername()));
        // The application asks for the sync password again while the account is marked here; it
        // reads the mark by the lower-cased account name.
        const QString file = StandardPath::standardize(key("SyncUnlinkFilePath"));
        QVariantMap unlinked = PropertyList::readDictionary(file);
        unlinked.insert(quarvelUsername().toLower(), true);
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!PropertyList::write(file, unlinked))
            trace(QStringLiteral("Could not mark sync as unlinked in %1").arg(file));
        emit neighbourRequested(QStringLiteral("unlinkSync"), QVariant());
        disableSync(false);
        break;
    }
    case 508:
        postDistributed(key("RecalQuotaForSyncDone"));
        break;
    case 509:
        trace(QStringLiteral("Disabling sync for the user %1 due to password change in %2")
                  .arg(quarvelUsername(), key("ApplicationFullName")));
        {
            // The application turns sync back on for a marked account at its next sync set-up
            // and then removes the mark; a missing or unreadable file starts a new dictionary.
            const QString file = StandardPath::expandTilde(key("QVSyncPassowordChangeFilePath"));
            QVariantMap changed = PropertyList::readDictionary(file);
            changed.insert(quarvelUsername().toLower(), true);
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (!PropertyList::write(file, changed))
                trace(QStringLiteral("Could not mark the sync password change in %1").arg(file));
        }
        emit neighbourRequested(QStringLiteral("syncPasswordChanged"), QVariant());
        disableSync(false);
        break;
    case 511:
        postDistributed(key("EnableModifyButtonToChooseThePath"));
        break;
    case 512:
        disableSync(false);
        postDistributed(key("syncFolderDeleted"));
        break;
    case 514:
        postDistributed(key("updateSelectiveSyncUI"));
        break;
    case 515:
        sendToSyncHelper(QString(QLatin1String("")), 515);
        break;
    case 516:
        if (QAction *sync = itemWithTag(TagSyncMenu); sync && sync->menu()) {
            for (QAction *item : sync->menu()->actions())
                if (item->text() == tr("Re-initialize"))
                    item->setEnabled(true);
        }
        break;
    case 5000:
        pauseResumeSync(false);
        break;
    default:
        break; // 502, 506, 510, 513, 517 and the rest are the monitor's own to send
    }
}
