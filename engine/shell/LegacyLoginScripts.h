#pragma once

#include "engine/shell/AccountServerLookups.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>

// Account validation of the older job path before a job starts, and the login-script calls
// around it: an rsync account is tried with dry login runs of the rsync-type engine (through the
// local SSL tunnel first, directly from the fourth try on), and the account-details call is made
// under an hourly and a daily rule, its server names then copied into the schedule items and the
// login-details files.
class LegacyLoginScripts {
public:
    struct Settings {
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
        std::function<bool()> daemonStartedWithin5mins = [] { return false; };
        // The account-details call (user, password).
        std::function<bool(const QString &, const QString &)> detailsCall;
        // One dry login run: the engine's arguments and the child's environment; the run writes
        // its whole output into the login-output file.
        std::function<void(const QStringList &, const QMap<QString, QString> &)> loginRun;
        // The local SSL tunnel: started before a tunnelled try (false when it cannot run) and
        // stopped after it; leftover engines and tunnels stopped before each try.
        std::function<bool()> launchTunnel = [] { return false; };
        std::function<void()> stopTunnel = [] {};
        std::function<void()> killPrevious = [] {};
        QString enginePath;
        QString loginOutputPath;     // "SchedulerLoginInfo"
        QString scheduleFile;        // the schedule list
        QString scheduleProfile;     // whose list it is: touched with that user's rights
        QString preferenceFile;      // the engine preferences ("SKeyL")
        QString localServerFile = QStringLiteral("/ipAddress.txt");
        QString consoleUserHome;     // home of the console user, for schedule-item fixes
        QString consoleUserName;
        // The login-details file of an account, and the last-login-details file.
        std::function<QString(const QString &)> loginDetailsPath;
        QString lastLoginDetailsPath;
        QString scriptPassword;
        QString currentZephaneUserName;
        QString vornServerPort = QStringLiteral("443");
    };

    LegacyLoginScripts(AccountServerState &state, Settings settings);

    bool isValidUser(const QString &user);
    bool isValidVornUser();
    bool makeScriptCall(const QString &user);
    bool makeScriptCallPerDay(const QString &user);
    void writeLoginDetails(const QVariantMap &details, const QString &file, const QString &user);
    bool isLoginSuccess() const;
    bool isVornLoginSuccess() const;

    // The profile whose schedule list and login details a check touches, and its home.
    void setJobProfile(const QString &profile, const QString &scheduleFile, const QString &home,
                       std::function<QString(const QString &)> loginDetailsPath, const QString &lastLoginDetailsPath)
    {
        mSettings.scheduleProfile = profile;
        mSettings.scheduleFile = scheduleFile;
        mSettings.consoleUserName = profile;
        mSettings.consoleUserHome = home;
        mSettings.loginDetailsPath = std::move(loginDetailsPath);
        mSettings.lastLoginDetailsPath = lastLoginDetailsPath;
    }
    // A new job of the legacy driver may consider one login-script call again.
    void startJob() { mScriptCall = false; }
    // The account a job checks: its password (for the login script and the rsync engine), the
    // sister-service name of its storage-service target and its storage-service port.
    void setJobAccount(const QString &password, const QString &zephaneUserName, const QString &vornServerPort)
    {
        mSettings.scriptPassword = password;
        mSettings.currentZephaneUserName = zephaneUserName;
        if (!vornServerPort.isEmpty())
            mSettings.vornServerPort = vornServerPort;
    }
    void setSpecialErrorOnAccountMove(bool value) { mSpecialErrorOnAccountMove = value; }
    bool isValidUserFlag() const { return mIsValidUser; }
    QString portArgument() const { return mPortArgument; }

private:
    // Writes the refreshed servers into the schedule items of `user`; the matched item's account.
    QString updateSchedules(const QString &user, const QString &userAtServer, bool withFixes);
    QString localUserAtServer(const QString &user) const;
    qint64 minutesSince(const QDateTime &time) const;
    bool loginTry(const QString &user, int attempt);
    void writeDetails(QVariantMap details, const QString &file, const QString &user, const QString &userAtServer);
    // A login-details file lies in the profile's home: read and written with that user's rights.
    QVariantMap readDetailsFile(const QString &file, bool *exists) const;
    void writeDetailsFile(const QString &file, const QVariantMap &details) const;

    AccountServerState &mState;
    Settings mSettings;
    // The legacy driver clears it from its own thread when a job starts.
    std::atomic<bool> mScriptCall{false};
    bool mSpecialErrorOnAccountMove = false;
    bool mIsValidUser = true;
    QString mPortArgument;
    QHash<QString, QDateTime> mScriptCalledUserDict;
    QHash<QString, QDateTime> mScriptCalledUserDictPerday;
};
