#pragma once

#include <QString>

class QWidget;

// What the shell asks of the sign-in window (`LoginViewController`). The sign-in window installs
// itself on the main controller; until one is installed nobody counts as signed in.
class QVSignInHandler {
public:
    virtual ~QVSignInHandler() = default;

    // True while the account is signed out (the sign-in window is showing or disconnecting).
    virtual bool isDisconnected() const = 0;
    // The panels the main window shows in its sign-in container.
    virtual QWidget *mNewLoginView() { return nullptr; }
    virtual QWidget *mNewSSOLoginView() { return nullptr; }

    virtual void DisconnectAccount() {}
    virtual void resetLoginWindowIfComputerIsAdopted(const QString &) {}
    // The service no longer knows this computer's device (another computer adopted it): the
    // account's running work and console channels stop, and the account is signed out.
    virtual void logoutOnMachineAdopt() {}
    virtual void setEncryptionFailedFromCLU(bool) {}
    virtual void setEncryptionAcceptanceView() {}
    // The line under the key entry ("Enter a valid encryption key", or the lock-out text).
    virtual void setEncryptionKeyEntryMessage(const QString &) {}
    virtual void setIsMachineDeletedFromWeb(bool) {}
    virtual void closeDisconnectWindow() {}
    virtual bool shouldShowLoginWindow() const { return false; }
    virtual void setShouldShowLoginWindow(bool) {}
    virtual void setIsSSOUser(bool) {}
    virtual void updateUserTextfield(const QString &) {}
    virtual void setErrorTextOnMachineDelete(const QString & /*text*/, const QString & /*user*/) {}
    // The button for signing in as a different user.
    virtual void showLoginAsDiffUserButton() {}
    virtual void blockProfile() {}
    // The floating panel over the main window (account checks that need an answer).
    virtual void displayFloatingWindow() {}
    // A fresh start of the sign-in: the user-name field can be edited again and the password
    // field takes the focus.
    virtual void resetUserNameAndPasswordField() {}
    virtual bool isAppDisconnected() const { return isDisconnected(); }
    virtual bool isPerformLoginDone() const { return false; }
    virtual void setButtonsForVerificationView() {}
    virtual void showTwoFactorAuthView() {}
    // The account name the sign-in window last used, kept when the application closes.
    virtual QString lastSignedInAccount() const { return {}; }
    // This computer was just registered as a new device of the account: the next dedup-state
    // message tells the engine so.
    virtual void setIsNewlyBucketCreated(bool) {}
};
