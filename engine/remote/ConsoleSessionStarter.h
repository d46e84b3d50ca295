#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class ConsoleSession;

// Starts the console sessions of the machine's profiles: the pass at engine start (deferred by
// 120 s after a restart within 120 s of the last start), the reset of one profile (sign-in, a
// new server, the network back) and its enabling. For a profile whose last sign-in names a
// storage-service account with a console server and whose device was not adopted elsewhere: a
// token, this computer's status on the console (a computer the console deleted gets no session),
// the session parameters, the session itself and its first data for the console.
// Every call blocks (token fetches, store reads): run them off the main thread.
class ConsoleSessionStarter {
public:
    ConsoleSessionStarter() = delete;

    // A sign-in: the profile's session of the same account on the same server stays (and takes
    // over a bucket the sign-in adopted); otherwise it is replaced, and a session of the same
    // account moving server also stops the account's propagation channel.
    static void resetRemoteOnLogin(const QString &account, const QString &profile);
    // Replaces the profile's session; the new one, or null with the reason traced.
    static std::shared_ptr<ConsoleSession> resetRemoteForUser(const QString &account, const QString &profile);
    static std::shared_ptr<ConsoleSession> enableRemoteForUser(const QString &account, const QString &profile);
    // The restart guard at engine start, on the start-up's own thread, so this start is recorded
    // while the start-up runs. False when the guard defers the pass: then the caller runs
    // `startRemoteMangeAdminPostSkipping` 120 s later.
    static bool recordEngineStart();
    // The pass over the profiles at engine start, once `recordEngineStart` allowed it.
    static void startRemoteManage(const QStringList &profiles);
    // The deferred start: resets the session of each signed-in profile; `afterReset` then restarts
    // that profile's admin channel (the caller owns the admin channels).
    using AfterReset = std::function<void(const QString &account, const QString &profile)>;
    static void startRemoteMangeAdminPostSkipping(const QStringList &profiles, const AfterReset &afterReset = {});
    // True while the engine-start pass is deferred.
    static bool isDaemonStartedWithin5mins();

    // The restart guard's record ("RemoteLoginCount", {"lastTimeDaemonStarted"}): true (and the
    // record renewed) when no start is recorded or the last one lies more than 120 whole seconds
    // before `now`.
    static bool restartGuardAllowsStart(const QString &recordPath, const QDateTime &now = QDateTime::currentDateTime());

    // The session parameters in their order, cut at the first value that is missing.
    static QVariantMap sessionParameters(const QList<QPair<QString, QVariant>> &ordered);

    // The profile's last sign-in file, read as the profile's file; empty when missing or refused.
    static QVariantMap lastSignIn(const QString &profile);
    // The business (parent) account of a sign-in the business check accepts; empty otherwise.
    static QString businessNameOf(const QVariantMap &signIn);
    // Whether the account's device was adopted by another computer (its adoption marker exists).
    static bool isAdopted(const QString &account);

private:
    friend class ConsoleSessionStarterTestAccess;
    // The pause after stopping a profile's session.
    static std::atomic<std::chrono::milliseconds::rep> &sReplacePause;
};
