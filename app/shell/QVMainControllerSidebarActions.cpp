// What the sidebar's own controls do: the search field, the account button's sign-out, Upgrade,
// View Logs, Help and Show sign-in.
#include "app/shell/QVMainController.h"

#include "app/foundation/MonitorLogsRequest.h"
#include "app/foundation/ServiceWebPage.h"
#include "app/shell/QVSessionSignal.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/BackupViewControllerInterface.h"
#include "app/views/LocalBackupViewControllerInterface.h"
#include "app/views/PreferencePaneInterfaces.h"
#include "app/views/QVTabViewController.h"
#include "common/account/User.h"
#include "common/platform/ZPLocalizedString.h"

namespace {
// The placeholder of the search field while it offers a search of the local disk.
const QString kLocalDiskPlaceholder = QStringLiteral("Search your local disk");
} // namespace

void QVMainController::connectSidebarControls()
{
    connect(mTabView, &QVTabViewController::searchRequested, this, &QVMainController::searchFromSidebar);
    connect(mTabView, &QVTabViewController::signOutRequested, this, &QVMainController::signOutFromSidebar);
    connect(mTabView, &QVTabViewController::showSignInRequested, this, &QVMainController::signOutFromSidebar);
    connect(mTabView, &QVTabViewController::upgradeRequested, this, &QVMainController::upgrade);
    connect(mTabView, &QVTabViewController::viewLogsRequested, this, &QVMainController::viewLogs);
    connect(mTabView, &QVTabViewController::helpRequested, this,
            &QVMainController::onlineHelpForSelectedView);
    // The running backup's own page: the local tab for a local backup, the backup tab otherwise.
    connect(mTabView, &QVTabViewController::backupUnderwayRequested, this, [this] {
        const bool local = mViews.local && mViews.local->mBackupRunning() &&
                           !(mViews.backup && mViews.backup->mBackupRunning());
        mTabView->selectItem(local ? QVTabViewController::kLocalBackup : QVTabViewController::kBackup);
    });
    connect(mTabView, &QVTabViewController::tabLeaving, this, [this](const QString &title) {
        if (title == QVTabViewController::kSettings)
            leaveSettingsTab();
    });
    connect(mTabView, &QVTabViewController::schedulerChosen, this, [this] {
        if (mViews.scheduler)
            mViews.scheduler->selectNextScheduledJob();
    });
    connect(mTabView, &QVTabViewController::tabShown, this, [this](const QString &title) {
        if (title == QVTabViewController::kRestore && mTabView->isFirstLoginRefresh())
            refreshRestoreOnlineView();
        if (title == QVTabViewController::kBackup || title == QVTabViewController::kLocalBackup)
            requestSetSizes();
    });
}

void QVMainController::leaveSettingsTab()
{
    SettingsViewControllerInterface *settings = mViews.settings;
    if (!settings)
        return;
    settings->removeCdpHelpPanel();
    if (!settings->isDirtyWindow())
        return;
    if (AlertPaneWindowController(alertPresenter(), tr("Yes"), tr("No"))
            .harmless(QVAlertButton::Alternate)
            .displayMessage(tr("Do you want to save the changes?"),
                            ZPLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1) {
        settings->savePreferences();
        // The dedup server's device rename runs in the background.
        settings->updateMPCName();
    }
    settings->setIsDirtyWindow(false);
}

void QVMainController::searchFromSidebar(const QString &text)
{
    if (text.isEmpty())
        return;
    if (!mSearchPageSearch) {
        trace(QStringLiteral("No search view to search for %1").arg(text));
        return;
    }
    const bool localDisk = mTabView->mSearchField->placeholderText() == kLocalDiskPlaceholder;
    // An rsync account's search matches the text anywhere in a name.
    const bool vorn = User::sharedUser()->isVornUser();
    const QString key = vorn ? text : QStringLiteral("*%1*").arg(text);
    const QString root = vorn && localDisk ? QString() : QStringLiteral("/");
    mTabView->selectItem(QVTabViewController::kSearch);
    mSearchPageSearch(key, root, vorn && localDisk);
}

void QVMainController::signOutFromSidebar()
{
    if (!mSignIn) {
        trace(QStringLiteral("Sign-out asked with no sign-in window"));
        return;
    }
    // The sign-in window asks first when backups or restores of the account run.
    mSignIn->DisconnectAccount();
}

void QVMainController::performLogOutOnAccountCancel()
{
    trace(QStringLiteral("The service reported the account %1 cancelled; signing out")
              .arg(User::sharedUser()->UserName()));
    signOutFromSidebar();
}

void QVMainController::viewLogs()
{
    MonitorLogsRequest::send(
        [](const QString &name, const QVariantMap &info) { QVSessionSignal::send(name, info); },
        [this](const QString &program, const QStringList &arguments) { runDetached(program, arguments); });
}

void QVMainController::onlineHelpForSelectedView()
{
    using T = QVTabViewController;
    const QString title = mTabView->selectedTitle();
    const QUrl page = title == T::kBackup        ? ServiceWebPage::backupHelp()
                      : title == T::kRestore     ? ServiceWebPage::restoreHelp()
                      : title == T::kScheduler   ? ServiceWebPage::schedulerHelp()
                      : title == T::kSettings    ? ServiceWebPage::settingsHelp()
                      : title == T::kSearch      ? ServiceWebPage::searchHelp()
                      : title == T::kTrash       ? ServiceWebPage::trashHelp()
                      : title == T::kSync        ? ServiceWebPage::syncHelp()
                      : title == T::kLocalBackup ? ServiceWebPage::localBackupHelp()
                                                 : ServiceWebPage::defaultHelp();
    openURL(page);
}
