#pragma once

#include "TestUsers.h"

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
    // Starts the installed engine as root and waits for its link; false when it did not come up.
    bool startEngine(QString *error);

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
    int asUser(const QString &application, const std::function<int()> &work) const;

    std::optional<TestUser> mUser;
    QTemporaryDir mDir;
    std::unique_ptr<QProcess> mEngine;
    quint16 mPort = 0;
    QByteArray mOldBundle;
};
