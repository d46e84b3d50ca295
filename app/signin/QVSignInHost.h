#pragma once

#include "app/views/QVAlertPresenter.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// What the sign-in, the post-sign-in work and the sign-out need of the application around them:
// the engine link, the windows, the alert panel, the session-bus signals and the views. The main
// controller implements it; tests hand in a recording one. The view hooks have empty defaults
// until their views exist.
class QVSignInHost {
public:
    virtual ~QVSignInHost() = default;

    // Engine link: {"type": ..., "data": ...} handed to the link as it is.
    virtual void sendData(const QVariantMap &message) = 0;
    // Opens a new connection to the engine (the link binds itself when it is up).
    virtual void connectToDaemon() = 0;

    // Windows.
    virtual void showLoginPanel() = 0;
    virtual void showMainWindow() = 0;
    virtual void setWindowTitle(const QString &title) = 0;
    // The alert panel, modal: 1 default button, 0 alternate, -1 third. Escape and closing the panel
    // give `harmless` (a question of several buttons names it).
    virtual int alert(const QString &message, const QString &title, const QStringList &buttons,
                      QVAlertButton harmless = QVAlertButton::None) = 0;
    // A signal on the session bus for the monitor (the system's distributed notifications).
    virtual void postSessionSignal(const QString &name, const QVariantMap &info) = 0;
    // Runs `work` on the main thread after `milliseconds`; the delays of the sequence go through
    // here so tests can run them at once.
    virtual void later(int milliseconds, std::function<void()> work) = 0;
    // Ends the process (thin-client sign-in).
    virtual void quit(int status) { (void)status; }

    // Sidebar: the sign-in button's title (a long name is also its tooltip) and the quota line of
    // the sign-in details ("QuarvelQuota", "QuarvelQuotaUsed"), shown for storage-service accounts.
    virtual void setLoginButton(const QString &title) { (void)title; }
    virtual void setQuotaLineAtSignIn(const QVariantMap &details, const QString &planType, bool isSubAccount)
    {
        (void)details, (void)planType, (void)isSubAccount;
    }
    // The account's quota after sign-in: the details' sizes stored and the quota line made for
    // the account (loaded, or recalculated, for an rsync account).
    virtual void setUpQuotaAtSignIn(const QVariantMap &details) { (void)details; }
    // Signs in to the sync account of a storage-service account (once per sign-in).
    virtual void performSyncLogin() {}
    // The sidebar's list for the signed-in account, and the question of the server's database
    // kind that may change its trash entry (answered later, on the main thread).
    virtual void refreshSidebarViews() {}
    // From the sign-in on, a volume mounted is handed to the destination's VolumeDidMount.
    virtual void observeVolumeMounts() {}
    // The local-backup destination settled at sign-in, selected in the local tab and shown.
    virtual void showDestinationAtSignIn(const QString &destination) { (void)destination; }
    // A sign-in after a sign-out: the views' per-account state is made again for the account.
    virtual void changeUserObject() {}
    virtual void fetchServerDatabaseType(const QVariantMap &details) { (void)details; }
    // Whether the main window's set-up at sign-in moved network-drive paths out of the online set
    // (dedup servers); then the online set is enumerated again a little later.
    virtual bool isNetworkDriveDataSeprated() const { return false; }
    virtual void startOnlineEnumeration() {}
    // The online backup-set pane's file count and size go back to none (a typed sign-in).
    virtual void resetOnlineFileCount() {}
    virtual void setPlanLayout(const QString &planKind, bool isVorn) { (void)planKind, (void)isVorn; }
    virtual void setLoginProgress(bool running) { (void)running; }
    virtual void setLoginMessage(const QString &text) { (void)text; }
    // Asks the sign-in panel for the private key.
    virtual void askForPrivateKey() {}

    // Views: stop their own work of one operation type (0 online backup, 1 local backup, 2 and
    // 3 restore), and reset after a sign-out.
    virtual void stopViewOperation(int operationType) { (void)operationType; }
    virtual void markViewNotRunning(int operationType) { (void)operationType; }
    virtual void resetViewsAfterSignOut() {}
    // Sign-out and a profile blocked from the web console: the rsync quota refresh ends and the
    // sync view's selective-sync window closes.
    virtual void invalidateRsyncQuotaTimer() {}
    virtual void removeSSChildWindowOnDisconnect() {}
    // The settings tab's language switch ("English" for an rsync account), which relaunches.
    virtual void changeLanguageTo(const QString &language) { (void)language; }
    virtual void showLogsView() {}
    virtual void displayGuide(bool show) { (void)show; }
    // The scheduler gives a new account its first schedule.
    virtual void createDefaultSchedule() {}
    // First sign-in on this computer: the online tree ticks the default backup set (the flag
    // asks a dedup server's first enumeration too).
    virtual void setDefaultBackupSetCheckStateToOne(bool firstLogin) { (void)firstLogin; }
    // The online and the network-drive backup-set panes read their sets again.
    virtual void reloadBackupsetView() {}
    virtual void reloadMappedDriveBackupsetView() {}
    // Before a first sign-in: the next guide also points at the local backup tab's controls.
    virtual void setShouldShowLocalVisualHelp(bool show) { (void)show; }
    // After the sign-in's main body: the settings panes read their files again (and the engine
    // gets the local settings for the web console); the sync view opens for a sync-first plan.
    virtual void reloadPreferences() {}
    virtual void displaySyncView() {}
    // The guide-already-shown flag of the restore view (cleared before a first sign-in on this
    // computer, set after any other).
    virtual void setGuidesShown(bool shown) { (void)shown; }
    // The last step of a sign-in: the protected-folder access check.
    virtual void checkFullDiskAccess() {}
};
