// The sidebar's list after sign-in, the server-database question that decides its trash entry, and
// what the application tells the engine when it quits, and the Wi-Fi network's changes.
#include "app/shell/QVMainController.h"

#include "common/account/User.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/signin/QVAccountFiles.h"
#include "app/shell/QVAccountDevices.h"
#include "app/shell/QVServerDatabaseType.h"
#include "app/shell/QVWifi.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QPointer>

namespace {
constexpr int kTerminationTag = 10;
}

void QVMainController::refreshViewForPrivateCloud()
{
    arrangeSidebar();
    mIsReIndexInProgress = false;
    if (mViews.scheduler)
        mViews.scheduler->loadBackupType();
    if (mViews.container)
        mViews.container->loadBackupType();
}

void QVMainController::resetTrashviewBasedOnAccountType()
{
    arrangeSidebar();
    mIsReIndexInProgress = false;
}

void QVMainController::fetchServerDBTypeForVornUserWithDetails(const QVariantMap &details)
{
    (void)details;
    User::sharedUser()->setIsNewDBVornUser(false);
    // One question at a time: a new sign-in replaces the previous run, which then reports nothing.
    mServerDatabaseType = std::make_unique<QVServerDatabaseType>();
    QPointer<QVMainController> self(this);
    mServerDatabaseType->start(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting), [self](bool isNew) {
        if (isNew)
            User::sharedUser()->setIsNewDBVornUser(true);
        if (!self)
            return;
        // The answer may arrive inside the run's own call-back: rebuild once it has returned.
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                self->resetTrashviewBasedOnAccountType();
        }, Qt::QueuedConnection);
    });
}

void QVMainController::fetchAccountDevices()
{
    if (!ZPUtilityBase::isDedupServer() || !mViews.restore)
        return;
    // A new sign-in replaces the previous run, which then reports nothing.
    mAccountDevices = std::make_unique<QVAccountDevices>();
    QPointer<QVMainController> self(this);
    mAccountDevices->start(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting), [self](const QVariantList &devices, const QString &) {
        if (!self)
            return;
        // The answer may arrive inside the run's own call-back.
        QMetaObject::invokeMethod(
            self,
            [self, devices] {
                if (self && self->mViews.restore)
                    self->mViews.restore->setOnlineDeviceArray(devices, true);
            },
            Qt::QueuedConnection);
    });
}

namespace {
// The engine's size requests: whose sets, of which kind of account.
QVariantMap sizeRequest(const QString &type, const QString &profile, const QString &account)
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("data"),
             QVariantMap{{QStringLiteral("profileName"), profile},
                         {QStringLiteral("quarvelUserName"), account},
                         {QStringLiteral("userType"), ZPUtilityBase::isDedupServer() ? 1 : 0}}}};
}
} // namespace

void QVMainController::requestSetSizes()
{
    // The engine measures one pass at a time and starts none within 5 s of the last: asking
    // again while it measures costs nothing.
    if (!mIsLoginCompleted || accountName().isEmpty())
        return;
    sendData(sizeRequest(QStringLiteral("CalculateSize"), mLoggedInProfileName, accountName()), 0);
}

void QVMainController::applicationWillTerminate()
{
    sendData(sizeRequest(QStringLiteral("StopSizeCalculation"), mLoggedInProfileName, accountName()),
             kTerminationTag);
    if (mIsReIndexInProgress && mViews.restore)
        mViews.restore->stopReIndexing();
}

void QVMainController::serializeNotification()
{
    const QString now = mOptions.wifiName ? mOptions.wifiName() : (mQVWifi ? mQVWifi->getWifiName1() : QString());
    const QString before = mCurrentSSID;
    if (!now.isNull())
        mCurrentSSID = now;
    if ((!now.isNull() && !now.isEmpty()) || !before.isEmpty()) {
        if (mViews.local) {
            mViews.local->removeWifiDeviceFromList(before);
            mViews.local->addWifiDeviceToList(now);
        }
    }
}

void QVMainController::watchAccessPoints()
{
    // Any wireless device's active access point changing is a change of network; the bus delivers
    // on this (the main) thread.
    const bool watched = QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.NetworkManager"), QString(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
        SLOT(accessPointPropertiesChanged(QString, QVariantMap, QStringList)));
    if (!watched)
        trace(QStringLiteral("Wi-Fi network changes are not followed: %1")
                  .arg(QDBusConnection::systemBus().lastError().message()));
}

void QVMainController::accessPointPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                                                    const QStringList &invalidated)
{
    if (interfaceName == QLatin1String("org.freedesktop.NetworkManager.Device.Wireless") &&
        (changed.contains(QStringLiteral("ActiveAccessPoint")) ||
         invalidated.contains(QStringLiteral("ActiveAccessPoint"))))
        serializeNotification();
}

void QVMainController::reloadRemoteView()
{
    RemoteViewControllerInterface *restore = mViews.restore;
    if (!restore)
        return;
    if (ZPUtilityBase::isDedupServer() && !restore->isSnapShotRestoreRunning() && restore->isSnapShotForDedup())
        restore->backButtonAction(true);
    restore->reloadData();
}

void QVMainController::refreshRestoreOnlineView()
{
    // A listing read while a restore uses the tree would pull it from under that restore: the
    // sidebar keeps the request until the restore page is next shown.
    RemoteViewControllerInterface *restore = mViews.restore;
    if (!restore || restore->isRestoreRunning()) {
        trace(QStringLiteral("The restore listing is marked for a refresh"));
        mTabView->setMFirstLoginRefresh(true);
        return;
    }
    mTabView->setMFirstLoginRefresh(false);
    restore->refresh(QString());
}

void QVMainController::displaySyncView()
{
    if (!mTabView)
        return;
    // Showing the page tells the sync view its item was clicked; a page already shown is told here.
    if (mTabView->selectedTitle() == QVTabViewController::kSync) {
        if (mViews.sync)
            mViews.sync->syncClicked();
        return;
    }
    mTabView->selectItem(QVTabViewController::kSync);
}

void QVMainController::stopSyncOnMachineAdopt()
{
    if (mViews.sync)
        mViews.sync->setSyncStatus(false);
}

void QVMainController::resetBackupFrame()
{
    if (mViews.container)
        mViews.container->resetBackupViewFrame();
}
