#pragma once

#include "app/shell/QVSessionSignal.h"
#include "app/shell/QVSignInHandler.h"
#include "app/signin/LoginViewController.h"
#include "app/signin/QVLoginPanel.h"
#include "app/signin/QVPostSignIn.h"
#include "app/signin/QVSignInHost.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class QVEngineLink;
class VolumeWatch;
class QVMainController;

// Puts the sign-in into the main controller: it is the controller's sign-in window (its panel
// fills the main window's sign-in slot) and the sign-in's way to the link, the windows, the alert
// panel and the session bus. Messages built before the link is up wait for it, in their order, as
// the original socket queued its writes.
class QVSignInBridge : public QObject, public QVSignInHost, public QVSignInHandler {
    Q_OBJECT

public:
    explicit QVSignInBridge(QVMainController *controller, QObject *parent = nullptr);
    ~QVSignInBridge() override;

    LoginViewController &login() { return *mLogin; }
    QVPostSignIn &postSignIn() { return *mPostSignIn; }
    QVLoginPanel *panel() const { return mPanel; }
    // Shows the panel, or signs in by itself from the last sign-in details.
    void start();

    // QVSignInHost
    void sendData(const QVariantMap &message) override;
    void connectToDaemon() override;
    void showLoginPanel() override;
    void showMainWindow() override;
    void setWindowTitle(const QString &title) override;
    int alert(const QString &message, const QString &title, const QStringList &buttons,
              QVAlertButton harmless = QVAlertButton::None) override;
    void postSessionSignal(const QString &name, const QVariantMap &info) override;
    void later(int milliseconds, std::function<void()> work) override;
    void quit(int status) override;
    void setLoginButton(const QString &title) override;
    void setQuotaLineAtSignIn(const QVariantMap &details, const QString &planType,
                              bool isSubAccount) override;
    void setUpQuotaAtSignIn(const QVariantMap &details) override;
    void displayGuide(bool show) override;
    void createDefaultSchedule() override;
    void setDefaultBackupSetCheckStateToOne(bool firstLogin) override;
    void reloadBackupsetView() override;
    void reloadMappedDriveBackupsetView() override;
    void setShouldShowLocalVisualHelp(bool show) override;
    void performSyncLogin() override;
    void refreshSidebarViews() override;
    void showDestinationAtSignIn(const QString &destination) override;
    void changeUserObject() override;
    void observeVolumeMounts() override;
    void fetchServerDatabaseType(const QVariantMap &details) override;
    bool isNetworkDriveDataSeprated() const override;
    void startOnlineEnumeration() override;
    void resetOnlineFileCount() override;
    void setLoginProgress(bool running) override;
    void setLoginMessage(const QString &text) override;
    void askForPrivateKey() override;
    void stopViewOperation(int operationType) override;
    void markViewNotRunning(int operationType) override;
    void resetViewsAfterSignOut() override;
    void invalidateRsyncQuotaTimer() override;
    void removeSSChildWindowOnDisconnect() override;
    void changeLanguageTo(const QString &language) override;
    void reloadPreferences() override;
    void displaySyncView() override;
    void setGuidesShown(bool shown) override;
    void checkFullDiskAccess() override;
    void showLogsView() override;

    // QVSignInHandler
    bool isDisconnected() const override;
    QWidget *mNewLoginView() override { return mPanel; }
    void DisconnectAccount() override { mLogin->DisconnectAccount(); }
    void resetLoginWindowIfComputerIsAdopted(const QString &message) override;
    void logoutOnMachineAdopt() override;
    void setEncryptionFailedFromCLU(bool value) override { mLogin->setEncryptionFailedFromCLU(value); }
    void setIsMachineDeletedFromWeb(bool value) override { mLogin->setIsMachineDeletedFromWeb(value); }
    bool shouldShowLoginWindow() const override { return mLogin->shouldShowLoginWindow(); }
    void setShouldShowLoginWindow(bool value) override { mLogin->setShouldShowLoginWindow(value); }
    void updateUserTextfield(const QString &name) override;
    void resetUserNameAndPasswordField() override;
    void blockProfile() override { mPostSignIn->signOut().blockProfileFromWeb(); }
    QString lastSignedInAccount() const override { return mLogin->mLastLoggedInUser(); }
    void setIsNewlyBucketCreated(bool created) override { mPostSignIn->context().isNewlyBucketCreated = created; }

    // Sends a notice to the monitor as a session-bus signal; traced when there is no bus.
    static void sendSessionSignal(const QString &name, const QVariantMap &info);

private:
    void flushPending();

    QVMainController *mController;
    std::unique_ptr<LoginViewController> mLogin;
    std::unique_ptr<QVPostSignIn> mPostSignIn;
    std::unique_ptr<VolumeWatch> mVolumeWatch;
    QPointer<QVLoginPanel> mPanel;
    QList<QVariantMap> mPending;
    QMetaObject::Connection mLinkUp;
    QPointer<QVEngineLink> mHookedLink;
};
