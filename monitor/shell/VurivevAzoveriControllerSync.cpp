#include "monitor/shell/VurivevAzoveriController.h"

#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/MessageSendingModule.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/status/MonitorStatusItem.h"
#include "monitor/status/MenuIconAnimation.h"
#include "common/utility/ZPUtilityBase.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

// Hands the helper's messages to the controller; they arrive on the module's receive thread and
// the controller moves every effect to the main thread.
class SyncHelperDelegate : public MessageSendingModuleDelegate {
public:
    explicit SyncHelperDelegate(VurivevAzoveriController *controller) : mController(controller) {}
    void didReceiveIPCMessage(const QVariantList &message) override
    {
        mController->didReceiveIPCMessage(message, VurivevAzoveriController::Source::SyncHelper);
    }

private:
    VurivevAzoveriController *mController;
};
} // namespace

void VurivevAzoveriController::sendToSyncHelper(const QVariant &payload, int code)
{
    if (mOptions.sendToSyncHelper)
        mOptions.sendToSyncHelper(payload, code);
    else if (mIPCWithSyncDaemon)
        mIPCWithSyncDaemon->sendIPCMessage(payload, code, false);
}

bool VurivevAzoveriController::syncPaused() const
{
    const QVariant pause = loggedSyncDetails().value(QStringLiteral("Pause"));
    return pause.toBool() || pause.toString() == QLatin1String("1");
}

void VurivevAzoveriController::storeSyncPause(bool paused)
{
    const QString logged = StandardPath::standardize(
        StringFormat::format(key("LoggedSyncDetailsUserPath"), {quarvelUsername()}));
    QVariantMap details = PropertyList::readDictionary(logged);
    details.insert(QStringLiteral("Pause"), paused ? QStringLiteral("1") : QStringLiteral("0"));
    PropertyList::write(logged, details);
}

void VurivevAzoveriController::buildSyncMenu()
{
    QAction *sync = itemWithTag(TagSyncMenu);
    if (sync->menu())
        return;
    auto *menu = new QMenu(mZpMenu);
    menu->setObjectName(QStringLiteral("syncMenu"));
    QAction *folder = menu->addAction(tr("My Cloud Drive folder"));
    folder->setToolTip(tr("View your Cloud Drive folder"));
    connect(folder, &QAction::triggered, this, [this] {
        const QString path = syncFolder();
        if (!path.isEmpty() && mOptions.opener)
            mOptions.opener->openFile(path);
    });
    QAction *pause = addItem(menu, tr("Pause"), TagSyncPauseResume);
    connect(pause, &QAction::triggered, this, [this] { pauseResumeSync(true); });
    QAction *recent = menu->addAction(tr("Recently modified items"));
    recent->setObjectName(QStringLiteral("recentlyModifiedItems"));
    recent->setToolTip(tr("View files that have been recently modified"));
    recent->setVisible(false);
    QAction *status = addItem(menu, QStringLiteral("Sync Status"), TagSyncStatus);
    status->setEnabled(false);
    QAction *reinit = menu->addAction(tr("Re-initialize"));
    connect(reinit, &QAction::triggered, this, [this] { reInitializeSync(); });
    QAction *stop = menu->addAction(tr("Stop sync"));
    stop->setToolTip(tr("Stop sync to terminate file synchronization"));
    connect(stop, &QAction::triggered, this, [this] { disableSync(true); });
    sync->setMenu(menu);
}

void VurivevAzoveriController::enableDedavirOrod()
{
    mIsSyncEnabled = true;
    const QString statePath = StandardPath::standardize(key("SyncStateFilePath"));
    QVariantMap state = PropertyList::readDictionary(statePath);
    const QString lower = quarvelUsername().toLower();
    if (state.contains(lower)) {
        state.insert(lower, true);
        PropertyList::write(statePath, state);
    }
    if (!mOptions.sendToSyncHelper) {
        MessageSendingModule::Options moduleOptions;
        moduleOptions.folder = mOptions.syncPortFolder;
        mIPCWithSyncDaemon = std::make_unique<MessageSendingModule>(moduleOptions);
        mSyncDelegate = std::make_unique<SyncHelperDelegate>(this);
        mIPCWithSyncDaemon->setDelegate(mSyncDelegate.get());
        const auto names = MessageSendingModule::monitorPortNames(ZPUtilityBase::syncLinkMachineID(),
                                                                  MessageSendingModule::currentUserName());
        mIPCWithSyncDaemon->setupConnection(names.local, names.remote);
    }
    sendToSyncHelper(QString(QLatin1String("")), 510);
    if (!mOptions.thinClient)
        buildSyncMenu();
    itemWithTag(TagSyncMenu)->setVisible(true);
    updatePauseResumeSyncMenu();
}

void VurivevAzoveriController::reloadSyncPreferences()
{
    // The windowed application may have switched sync on or off, or paused it, while the link was
    // down. Only a change starts or stops the helper: starting it again would open a second link.
    const bool wasEnabled = mIsSyncEnabled;
    mIsSyncEnabled = isSyncOnForAccount();
    mSyncToolTip = QString();
    mSyncPreviousToolTip = QString();
    mIsSyncQuotaFull = false;
    if (mIsSyncEnabled) {
        if (syncPaused()) {
            mSyncToolTip = tr("Paused");
            mSyncPreviousToolTip = tr("All files are up to date");
        }
        setStatusMenuToolTipWithMessage(QString(), tr("All files are up to date"));
        if (!wasEnabled)
            enableDedavirOrod();
    } else if (wasEnabled) {
        disableSync(false);
    }
    if (isSyncAnimating()) {
        if (mColourAnimation)
            mColourAnimation->stop();
        if (mMonochromeAnimation)
            mMonochromeAnimation->stop();
        setStatusMenuIconForState(0);
    }
}

void VurivevAzoveriController::disableSync(bool ask)
{
    if (ask && !quarvelUsername().isEmpty() && mOptions.alerts) {
        const QString question = tr("If you stop sync, your files will no longer be in sync with the linked "
                                    "computers. Do you wish to proceed?");
        if (mOptions.alerts->ask(key("ApplicationFullName"), question, tr("Yes"), tr("No"),
                                     MonitorAlerts::Harmless::Alternate) != 1)
            return;
    }
    if (ask || quarvelUsername().isEmpty())
        postDistributed(key("disablingSyncFromMonitor"));
    trace(QStringLiteral("Disabling sync for the user %1").arg(quarvelUsername()));
    QFile::remove(StandardPath::standardize(
        StringFormat::format(key("LoggedSyncDetailsUserPath"), {quarvelUsername()})));
    QFile::remove(
        StandardPath::standardize(StringFormat::format(key("SyncStatusMessagePath"), {quarvelUsername()})));
    emit neighbourRequested(QStringLiteral("displayDesktopNotfn"),
                            QVariantMap{{QStringLiteral("SyncStatus"), QStringLiteral("DisableSync")},
                                        {QStringLiteral("ShouldForceHide"), QStringLiteral("YES")}});
    // The helper needs the account, never its secrets.
    QVariantMap details = mUserDetails;
    for (const QString &secret :
         {QStringLiteral("Password"), QStringLiteral("password"), QStringLiteral("PrivateKey"),
          QStringLiteral("EncodedPwd"), QStringLiteral("EncodedPrivKey"), QStringLiteral("QuarvelPassword")})
        details.remove(secret);
    sendToSyncHelper(details, 506);
    const QString statePath = StandardPath::standardize(key("SyncStateFilePath"));
    QVariantMap state = PropertyList::readDictionary(statePath);
    const QString lower = quarvelUsername().toLower();
    if (state.contains(lower)) {
        state.insert(lower, false);
        PropertyList::write(statePath, state);
    }
    mIsSyncEnabled = false;
    setStatusMenuToolTipWithMessage(QString(), QString());
    setStatusMenuIconForState(0);
    itemWithTag(TagSyncMenu)->setVisible(false);
    mIPCWithSyncDaemon.reset();
}

void VurivevAzoveriController::pauseResumeSync(bool fromMenu)
{
    QAction *item = itemWithTag(TagSyncPauseResume);
    const bool pause = fromMenu && item ? item->text() == tr("Pause") : !syncPaused();
    if (pause) {
        setStatusMenuToolTipWithMessage(QString(), tr("Paused"));
        sendToSyncHelper(QStringLiteral("Pause Sync"), 502);
        storeSyncPause(true);
    } else {
        storeSyncPause(false);
        setStatusMenuToolTipWithMessage(QString(), mSyncPreviousToolTip);
        sendToSyncHelper(QStringLiteral("Resume Sync"), 503);
    }
    updatePauseResumeSyncMenu();
    if (fromMenu)
        sendData({{QStringLiteral("type"), QStringLiteral("6000")},
                  {QStringLiteral("data"), QString(QLatin1String(""))}},
                 6);
}

void VurivevAzoveriController::reInitializeSync()
{
    trace(QStringLiteral("Re-initializing sync for the user %1").arg(quarvelUsername()));
    if (QAction *sync = itemWithTag(TagSyncMenu); sync && sync->menu())
        for (QAction *item : sync->menu()->actions())
            if (item->text() == tr("Re-initialize"))
                item->setEnabled(false);
    sendToSyncHelper(QStringLiteral("Reinitialization Start"), 517);
    setStatusMenuToolTipWithMessage(QString(), tr("Re-initializing"));
    const QString logged = StandardPath::standardize(
        StringFormat::format(key("LoggedSyncDetailsUserPath"), {quarvelUsername()}));
    QVariantMap details = PropertyList::readDictionary(logged);
    details.insert(QStringLiteral("Re-initialize"), true);
    PropertyList::write(logged, details);
}

void VurivevAzoveriController::updatePauseResumeSyncMenu()
{
    if (QAction *item = itemWithTag(TagSyncPauseResume)) {
        const bool paused = syncPaused();
        item->setText(paused ? tr("Resume") : tr("Pause"));
        item->setToolTip(paused ? tr("Sync files with linked devices") : tr("Halt the Sync operations"));
    }
}

QString VurivevAzoveriController::syncFolder() const
{
    const QVariantMap folders =
        PropertyList::readDictionary(StandardPath::standardize(key("SyncFolderReferenceInfoPath")));
    return folders.value(quarvelUsername().toLower()).toString();
}

void VurivevAzoveriController::recentlyModifiedItems()
{
    QAction *sync = itemWithTag(TagSyncMenu);
    QAction *recent = nullptr;
    if (sync && sync->menu())
        for (QAction *item : sync->menu()->actions())
            if (item->objectName() == QLatin1String("recentlyModifiedItems"))
                recent = item;
    if (!recent)
        return;
    const QString path = StandardPath::standardize(StringFormat::format(
        key("SyncRecentlyModifiedFileInfoPath"), {StandardPath::homeDirectory(), quarvelUsername()}));
    if (!QFileInfo::exists(path)) {
        recent->setVisible(false);
        return;
    }
    delete recent->menu();
    auto *menu = new QMenu(mZpMenu);
    const QString folder = syncFolder();
    for (const QVariant &entry : PropertyList::read(path).toList()) {
        const QVariantMap map = entry.toMap();
        const QString filename = map.value(QStringLiteral("filename")).toString();
        const QString operation = map.value(QStringLiteral("operation")).toString();
        QAction *item = menu->addAction(QFileInfo(filename).fileName() + operation);
        item->setToolTip(folder + filename);
        if (operation.contains(QLatin1String("Delete"))) {
            item->setEnabled(false);
            continue;
        }
        const QString target = folder + filename;
        connect(item, &QAction::triggered, this, [this, target] {
            // Shown in its folder: the file manager opens the folder that holds it.
            if (mOptions.opener)
                mOptions.opener->openFile(QFileInfo(target).absolutePath());
        });
    }
    recent->setMenu(menu);
    recent->setVisible(true);
}

void VurivevAzoveriController::showOrHideSyncStatusMenu()
{
    QAction *item = itemWithTag(TagSyncStatus);
    if (!item)
        return;
    const QString first = mSyncToolTip.section(QLatin1Char('\n'), 0, 0);
    if (mSyncToolTip.isNull() || first.isEmpty() || first == tr("All files are up to date") ||
        first == tr("Paused")) {
        item->setVisible(false);
        return;
    }
    item->setText(first.size() > 35 ? first.left(35) + QStringLiteral("...") : first);
    item->setVisible(true);
}
