#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class LoginViewController;
class QVSignInHost;

// The main controller's state that the sign-in, the post-sign-in work and the sign-out share:
// its host, the sign-in window and the session flags.
struct QVSignInContext {
    QVSignInHost *host = nullptr;
    LoginViewController *login = nullptr;
    // The console user recorded at start-up ("profileName" of the sign-in messages).
    QString loggedInProfileName;

    bool isLoginCompleted = false;
    bool isPvtKeyValidatedcalledOnce = false;
    bool isEncyptionVerificationFailed = false;
    bool isDedupUserLoginFirstTime = false;
    bool isFirstLogin = true;
    bool isFromLogin = false;
    bool isPerformSyncLogingCalledOnce = false;
    bool handleSyncEnable = false;
    bool daemonRestarted = false;
    bool isJobInProgress = false;
    bool isSuperAccount = false;
    bool isThinClient = false;
    bool heldDefaultFrames = false;
    // The account's bucket was just made (set by the restore view's adoption flow).
    bool isNewlyBucketCreated = false;
    QStringList currentProcess;

    // The current console user ("Profile" of the messages).
    QString consoleUser() const;
    // The signed-in account's name.
    QString accountName() const;
    QVariantMap userDetails() const;
    QVariantMap accountDetails() const;
    // {"type": type, "data": data} to the engine.
    void send(const QString &type, const QVariantMap &data) const;
};
