#pragma once

#include "common/platform/NotificationCenter.h"
#include "engine/remote/PollingChannel.h"
#include "engine/remote/RepeatingTimerThread.h"
#include "engine/remote/ServerTimeClock.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The admin channel of one parent (business) account in the polling flow. It registers every
// sub-account and profile of the parent signed in here on the parent's dashboard ("cdpush") at
// start, every 120 s and after each status event of one of them, polls the parent's policy
// channel every 20 s and applies new policy data (by sequence number). Its server-time clock
// starts with the parent's token and ends with the channel; a refused token ("4001") is renewed
// at once the first time and after 120 s every later time.
class AdminConsoleChannel : public PollingChannel {
public:
    // What the channel needs from outside, each replaceable by tests.
    struct Hooks {
        // The parent's sub-accounts here and their profiles (the registry's admin table).
        std::function<QMap<QString, QStringList>(const QString &parent)> subAccounts;
        // Applies decoded policy data of the parent's channel.
        std::function<void(const QString &parent, const QString &text)> applyPolicy;
        // A new token for the parent; empty when none came.
        std::function<QString(const QString &parent)> renewToken;
        // "<alive time>_<account-status digit>" of a profile.
        std::function<QString(const QString &profile, const QString &aliveTime)> accountStatus;
    };

    AdminConsoleChannel(const ChannelParams &params, QString parentAccountName);
    ~AdminConsoleChannel() override;

    QString parentAccountName() const { return mParent; }
    void setHooks(Hooks hooks) { mHooks = std::move(hooks); }
    // Observes the status events of the parent's accounts and its own stop.
    void initializeObervers();
    // Takes the parent's token, registers at once, starts the clock and the 120-s registration.
    void adminPropagationServerTime(const QString &token);
    QString serverTime() const { return mClock.getServerTime(); }
    ServerTimeClock &clock() { return mClock; }

    std::chrono::milliseconds cycle() override;
    qint64 sequence() const { return mSequence; }
    qint64 retryCountForAuthFail() const { return mRetryCountForAuthFail; }

    // One registration of every sub-account and profile; how many were sent.
    int registerAdminUser();
    // One registration of a sub-account's profile ("la" added for last-activity events).
    void registerAdminForUser(const QString &account, const QString &profile, bool isLastActivity);
    // A "logOperationStatus" event ({"UserName", "ProfileName", "Type", "Data"}).
    void logOperationStatus(const QVariantMap &info);
    // The token refused: a new one for the parent restarts the clock.
    void resetServerTime();

    // "?cname=<account>&aname=<parent>&" and the escaped rest of one registration.
    static QString registrationBody(const QString &account, const QString &parent, const QVariantMap &fields,
                                    bool isLastActivity);
    // The profile's alerts as "<item type=... errcode=.../>" items (each code once).
    static QString alertItems(const QVariantMap &statusFile);
    // The policy channel's name: "<parent>_master_prop_grp", escaped.
    QString policyChannel() const;

    // Tests: the registration period (120 s) and the wait before a later token renewal (120 s).
    void setRegisterInterval(std::chrono::milliseconds interval) { mRegisterInterval = interval; }
    void setAuthFailurePause(std::chrono::milliseconds pause) { mAuthFailurePause = pause; }

protected:
    QString startLine() const override;
    QString stopLine() const override;
    void loopEnded() override;

private:
    void registerOne(const QString &account, const QString &profile, bool isLastActivity, bool eventLine);
    void checkMachineName();
    void invalidateTimers();

    const QString mParent;
    Hooks mHooks;
    ServerTimeClock mClock;
    RepeatingTimerThread mRegisterTimer;
    NotificationCenter::Token mStatusObserver = 0;
    std::atomic<qint64> mSequence{0};
    std::atomic<qint64> mRetryCountForAuthFail{0};
    std::mutex mNameLock;
    QString mMachineName;
    std::chrono::milliseconds mRegisterInterval{120000};
    std::chrono::milliseconds mAuthFailurePause{120000};
};
