#pragma once

#include "app/signin/QVAccountData.h"
#include "app/signin/QVAccountStateFiles.h"
#include "app/signin/QVDestinationDrive.h"
#include "app/signin/QVSignInContext.h"
#include "app/signin/QVSignInServices.h"
#include "app/signin/QVSignOut.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class LoginViewController;
class QThread;
class QVSignInHost;

// Everything the windowed application does from a validated sign-in until it is ready for work:
// files for the engine and the monitor, the account record, the quota line, the destination, the
// engine link and the sign-in messages; and the sign-in window's other calls into the main
// controller (failure, first sign-in, guides).
class QVPostSignIn {
public:
    struct Delays {
        int secondAutoLogin = 10000;
        int enumeration = 12000;
        int hideGuide = 10000;
        int thinClient = 5000;
        int reloadBackupSet = 5000;
    };

    QVPostSignIn(QVSignInHost *host, LoginViewController *login, QString loggedInProfileName);
    // Waits for the machine-details post it started: that thread uses this object.
    ~QVPostSignIn();
    QVPostSignIn(const QVPostSignIn &) = delete;
    QVPostSignIn &operator=(const QVPostSignIn &) = delete;

    QVSignInContext &context() { return mContext; }
    QVAccountData &accountData() { return mAccountData; }
    QVAccountStateFiles &stateFiles() { return mStateFiles; }
    QVSignInServices &services() { return mServices; }
    QVSignOut &signOut() { return mSignOut; }
    QVDestinationDrive &destination() { return mDestination; }
    void setDelays(const Delays &delays) { mDelays = delays; }
    // The first interface language (the "AppleLanguages" default's first entry).
    void setFirstLanguage(const QString &language) { mFirstLanguage = language; }

    void loginSuccessfulWithDetails(const QVariantMap &details, const QVariantMap &accountDetails);
    void onSuccessfulLogin();
    // An rsync account with an application-preference entry: the entry is marked, SSL is
    // switched on and the tunnel (re)started.
    void markRsyncSettingsRetrieved(const QString &account);
    void loginFailed();
    // Another computer adopted this one's device: the account's interactive work and console
    // channels stop, it is signed out without a question, and the panel says why.
    void logoutOnMachineAdopt();
    static QString adoptedSignOutText();
    void setPvtKeyValidatedcalledOnce(bool ignored);
    void willLoginForFirstTime();
    void didLoginForFirstTime();
    void sendAutologin();
    void setBackupOrDeleteInProgress(bool value) { mContext.isJobInProgress = value; }
    void showAlertForPermissionIssueInMojave() {}
    void resetThinClientWindow();
    void displayLoginSuccessAlert();

    // The plan kind the sidebar lays its buttons out for.
    static QString planKind(const QVariantMap &accountDetails);
    // 1 dedup account, 0 other storage-service account, 2 rsync account.
    int userType() const;
    // A backup-state database ("LDBFolder" + name + ".zp") still keyed is made plain; its mode stays.
    void removeEncryptionOfBackupStateDatabase(const QString &name);

private:
    void thinClientCompletion();

    QVSignInContext mContext;
    QVAccountData mAccountData;
    QVAccountStateFiles mStateFiles;
    QVSignInServices mServices;
    QVSignOut mSignOut;
    QVDestinationDrive mDestination;
    Delays mDelays;
    QString mFirstLanguage;
    std::unique_ptr<QThread> mMachineDetailsPost;
};
