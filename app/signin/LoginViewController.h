#pragma once

#include "common/script/ScriptController.h"
#include "common/script/ScriptControllerDelegate.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QVSignInHost;

// The least sign-in of storage-service accounts: validates the typed user, password and, when
// the account asks for one, private key against the service's account scripts, and leaves the
// sign-in details L and the account details A for the main controller. Automatic sign-in takes
// the last sign-in details unless they say "RememberDetails" 0. Two-factor, single sign-on, web
// and Wi-Fi sign-in, rsync accounts and adoption are not built here.
class LoginViewController : private ScriptControllerDelegate {
public:
    explicit LoginViewController(QVSignInHost *host);
    ~LoginViewController() override;

    // The main controller's answers to a sign-in (loginSuccessfulWithDetails:accountDetails:, loginFailed).
    std::function<void(const QVariantMap &details, const QVariantMap &accountDetails)> onLoginSuccess;
    std::function<void()> onLoginFailed;
    // A validated sign-in that is the first on this computer, before onLoginSuccess (the main
    // controller's willLoginForFirstTime:).
    std::function<void()> onWillLoginForFirstTime;
    // Called by sign-out before the window resets (the main controller's onDisconnect).
    std::function<void()> onDisconnect;
    // The running jobs of this profile, asked before a sign-out stops them.
    std::function<bool()> hasRunningJobs;

    // Starts validation; the answer comes through the callbacks. The key may be empty until the
    // account says it uses a private key.
    void signIn(const QString &user, const QString &password, const QString &privateKey, bool rememberMe);
    // Signs in with the last sign-in details; false (nothing started) when there are none or the
    // user asked not to be remembered.
    bool autoLogin();
    // Sign-out: asks before stopping running jobs, tells the engine and the monitor, forgets the
    // password when the user asked not to be remembered and shows the sign-in panel.
    void DisconnectAccount();
    // The same sign-out without the question: another computer took this one's place, so its
    // work here has no future whatever the answer.
    void disconnectAccountWithoutAsking();

    QVariantMap loggedInUserDetails() const { return mDetails; }
    QVariantMap loggedInAccountDetails() const { return mAccountDetails; }
    void setLoggedInUserDetails(const QVariantMap &details) { mDetails = details; }
    QString mLastLoggedInUser() const { return mLastUser; }
    QString lastError() const { return mLastError; }
    bool needsPrivateKey() const { return mNeedsPrivateKey; }

    bool isFirstTimeLogin() const { return mIsFirstTimeLogin; }
    bool isAutoLogin() const { return mIsAutoLogin; }
    bool mIsOfflineLogin() const { return false; }
    bool isPerformLoginDone() const { return mIsPerformLoginDone; }
    bool isDisconnected() const { return mIsDisconnected; }
    void setIsDisconnected(bool value) { mIsDisconnected = value; }
    bool isAppDisconnected() const { return mIsDisconnected; }
    bool shouldShowLoginWindow() const { return mShouldShowLoginWindow; }
    void setShouldShowLoginWindow(bool value) { mShouldShowLoginWindow = value; }
    void setIsMachineDeletedFromWeb(bool value) { mIsMachineDeletedFromWeb = value; }
    bool isMachineDeletedFromWeb() const { return mIsMachineDeletedFromWeb; }
    void setEncryptionFailedFromCLU(bool value) { mEncryptionFailedFromCLU = value; }
    bool isValidating() const { return mStep != Step::Idle; }

    // The dictionaries of one validated account, from the script replies (also used by tests).
    struct Replies {
        QVariantMap serverAddress;
        QVariantMap account;
        QVariantMap quota;
        // The account service's user-details reply; empty when that call failed.
        QVariantMap accountService;
    };
    static QVariantMap userDetailsFrom(const QString &user, const QString &password,
                                       const QString &privateKey, bool rememberMe, const Replies &replies);
    static QVariantMap accountDetailsFrom(const Replies &replies);

private:
    enum class Step { Idle, ServerAddress, Account, PrivateKey, Quota, AccountService };

    void didScriptControllerFinishedSuccessfully(const QVariant &result,
                                                 ScriptController *controller) override;
    void connectionError(const QString &message, ScriptController *controller) override;
    void parsingFailedWithError(const QString &description, ScriptController *controller) override;

    void disconnect(bool askAboutRunningJobs);
    void fail(const QString &message);
    void finish();
    void askAccountService();
    void rememberWebPort(const QVariantMap &serverAddress);
    QString server() const;

    QVSignInHost *mHost;
    std::unique_ptr<ScriptController> mScript;
    Step mStep = Step::Idle;
    QString mUser;
    QString mPassword;
    QString mPrivateKey;
    bool mRememberMe = true;
    Replies mReplies;
    QVariantMap mDetails;
    QVariantMap mAccountDetails;
    QString mLastUser;
    QString mLastError;
    bool mNeedsPrivateKey = false;
    bool mIsFirstTimeLogin = false;
    bool mIsAutoLogin = false;
    bool mIsPerformLoginDone = false;
    bool mIsDisconnected = false;
    bool mShouldShowLoginWindow = true;
    bool mIsMachineDeletedFromWeb = false;
    bool mEncryptionFailedFromCLU = false;
};
