#pragma once

#include "tests/support/LoopbackService.h"
#include "tests/support/TestUsers.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The system as a user's machine holds it: the built tree installed into a throwaway root as the
// package lays it out, the shipped configuration tables with only the install root, the state
// roots (/var/lib/Quarvel, /var/log/Quarvel) and the homes' root moved into it, the installed
// engine running as root, and an ordinary test user whose applications run with the applications'
// own installed table in a child that has taken that user's ids. Owners and modes are the ones
// an installed system would show.
class InstalledWorld {
public:
    // Why the world cannot be made on this machine (no root, no test user, programs not built);
    // empty when it can.
    static QString unavailable();

    InstalledWorld();
    ~InstalledWorld();
    InstalledWorld(const InstalledWorld &) = delete;
    InstalledWorld &operator=(const InstalledWorld &) = delete;

    // Installs the tree and moves the roots; false (with the reason in `error`) when it failed.
    bool install(QString *error);
    // The engine's record that the test user's profile signed in with `account` (as a sign-in the
    // service accepted leaves it), written before the engine starts; false when it failed.
    bool recordSignIn(const QString &account) const;
    // The engine's record that it ran moments ago, written before it starts: it then counts the
    // network as reachable without asking the machine, which may have no network beyond loopback.
    bool recordRecentStart() const;
    // Starts the stand-in service (with its console) on 127.0.0.1 and points the three installed
    // tables' server settings at it: its hosts, its console port and its authority (a copy in the
    // world, readable by everyone). Paths stay as installed. Call after install(), before
    // startEngine(); false (with the reason) when it failed.
    bool startService(QString *error);
    // The running stand-in service; null before startService().
    LoopbackService *service() const { return mService.get(); }
    // Starts the installed engine as root and waits for its link; false when it did not come up.
    bool startEngine(QString *error);
    // What the engine wrote so far (its standard output and error).
    QString engineOutput() const;
    // Sends the running engine a signal, as the service manager does, and waits for it to end: its
    // exit status, or -1 when it still ran after `timeoutMs` or had crashed.
    int stopEngine(int signal, int timeoutMs);

    // Starts a program of the build's bin folder (or one named by its full path) as the test user, left running: the windowed
    // application's installed table and the user's home, offscreen, no other environment.
    std::unique_ptr<QProcess> startAsApplication(const QString &program, const QStringList &arguments) const;
    // A program of the build's bin folder, by its full path.
    static QString builtProgram(const QString &program);
    // The same with the monitor's installed table.
    std::unique_ptr<QProcess> startAsMonitor(const QString &program, const QStringList &arguments) const;
    // A variable of the user's desktop session (its bus, its runtime folder) that the programs
    // started as the user from now on get.
    void setSessionVariable(const QString &name, const QString &value) { mSession.insert(name, value); }

    // Loads the installed engine's table into this process (root), which then runs the engine's
    // code as the engine would.
    void actAsEngine() const;
    // Runs `work` as the test user with the windowed application's installed table and the user's
    // home: the application's side of a crossing. The child's exit status (0 for success).
    int asApplication(const std::function<int()> &work) const;
    // The same with the monitor's installed table: the monitor's side of a crossing.
    int asMonitor(const std::function<int()> &work) const;

    const TestUser &user() const { return *mUser; }
    QString profile() const { return mUser->name; }
    QString home() const;                 // the user's home in the world
    QString root() const;                 // the throwaway root
    QString installed(const QString &path) const; // where a path of an installed system lies here
    quint16 enginePort() const { return mPort; }
    // The value of a key in an installed table ("ZazivurAvevez", "Quarvel", "VurivevAzoveri").
    QString tableValue(const QString &application, const QString &key) const;

private:
    QString bundle(const QString &application) const;
    bool moveRoots(const QString &application, QString *error) const;
    // The world's user database, which the engine's table names: root and the test user.
    bool writeUsers(QString *error) const;
    int asUser(const QString &application, const std::function<int()> &work) const;
    std::unique_ptr<QProcess> startAsUser(const QString &application, const QString &program, const QStringList &arguments) const;

    std::optional<TestUser> mUser;
    QProcessEnvironment mSession;
    QTemporaryDir mDir;
    std::unique_ptr<LoopbackService> mService;
    std::unique_ptr<QProcess> mEngine;
    mutable QByteArray mEngineLog;
    quint16 mPort = 0;
    QByteArray mOldBundle;
};
