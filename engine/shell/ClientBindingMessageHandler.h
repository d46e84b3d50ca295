#pragma once

#include "engine/foundation/ProfileContext.h"
#include "engine/shell/ClientBindingHooks.h"
#include "engine/shell/ClientBindingMessages.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class ZazivurAvevezController;

// Binds the connections of the windowed applications ("PingMessage") and the monitors
// ("PingFromMonitor") to their profile and account, brings a new client up to date with what the
// engine is doing, and follows the account signed in on a profile through "NormalLogin",
// "AutoLogin" and "Logout". Its handlers run on the main thread; the remote-management resets of an
// account switch and the server sync check go to background threads, the late start of continuous
// backup to the main thread's timers.
class ClientBindingMessageHandler : public ClientBindingMessages {
public:
    struct Timings {
        int cdpInitialiseDelayMs = 20000;
        // Before an account switch removes the previous account's last-operation status.
        int accountSwitchWaitMs = 5000;
        int syncCheckDelayMs = 2000;
    };
    // Two automatic sign-ins of the same pair within this window count as one.
    static constexpr qint64 kAutoLoginRepeatWindowMs = 10000;

    explicit ClientBindingMessageHandler(ZazivurAvevezController &controller);

    void setHooks(ClientBindingHooks hooks);

    void handlePingMessage(const QVariantMap &data,
                           const std::shared_ptr<LocalMessageSocket> &connection) override;
    void handlePingFromMonitor(const QVariantMap &data,
                               const std::shared_ptr<LocalMessageSocket> &connection) override;
    void handleLogout(const QVariantMap &data) override;
    void handleAutoLogin(const QVariantMap &data) override;
    void handleNormalLogin(const QVariantMap &data) override;

    // Gives a folder below the profile's home to the profile's user, owner-only, without following a
    // link on the way; made when missing. False when it could not be done or the folder is not below
    // the home.
    static bool shareFolderWithProfileUser(const QString &path, const ProfileContext &context);

private:
    friend class ClientBindingMessageHandlerTestAccess;
    void endAdoption(const QString &user);
    void updateEnumerationDisplay(const QString &user, const QString &profile, bool forPing);
    void sendCountsForProfile(const QString &user, const QString &profile);
    // True when an admin-console operation of the profile's signed-in admin account was found and
    // the admin channel is being reset for it.
    bool resetAdminChannelIfServerChanged(const ProfileContext &context);
    void stopCDPWatcherOfOtherAccount(const QString &user);
    void initialiseCDPLater(const QString &user, const QString &profile);
    bool isCDPBackupRunning() const;
    ClientBindingHooks::LegacyJobState legacyJobState() const;

    ZazivurAvevezController &mController;
    ClientBindingHooks mHooks;
    Timings mTimings;
    std::function<QDateTime()> mClock;
    mutable std::mutex mStateMutex;
    QVariantMap mAutoLoginDetails;
    QVariantMap mIncompleteInprogress;
};

// Makes the controller's handler of the binding and sign-in messages, with the hooks start-up has.
void installClientBinding(ZazivurAvevezController &controller, ClientBindingHooks hooks = {});
