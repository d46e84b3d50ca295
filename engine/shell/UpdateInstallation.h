#pragma once

#include "engine/foundation/ProfileFiles.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <sys/types.h>

class ZazivurAvevezController;

// The installing part of the engine's 30-s update tick. A profile's monitor leaves
// "checkfile.plist" (and the signed setup) in the profile's hand-over folder; the tick takes the
// request through `UpdateHandOver` (the user's files read with the user's rights, only the engine's
// own verified copy kept), removes the request with the user's rights so one request starts one
// installation, and hands the checked copy to the system's package tool ("UpdatePackageOpener"
// with "UpdatePackageOpenerArguments", the package path as one argument, no shell). A silent request
// waits while the windowed application runs or a signed-in account backs up or restores.
class UpdateInstallation {
public:
    struct Host {
        // The machine's profiles (the controller's home-folder table).
        std::function<QStringList()> profiles;
        // The account the profile signed in with in the engine's own record; empty when none.
        std::function<QString(const QString &profile)> signedInAccount;
        // A backup (not one of continuous protection) or a restore of the account runs there.
        std::function<bool(const QString &account, const QString &profile)> isBackupOrRestoreRunning;
        // The bundle names of the running programs.
        std::function<QStringList()> runningProcesses;
        std::function<QString()> consoleProfile;
        std::function<void(const QVariantMap &message, long tag, const QString &profile)> sendToMonitor;
        // Starts the program without waiting for it; false when it did not start.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
        // The owner the update key must have (root's in use).
        uid_t keyOwner = 0;
    };

    explicit UpdateInstallation(Host host);

    // One tick: installs the first pending request that may run now. The package path handed to
    // the installer, empty when nothing was started.
    QString checkForUpdate();

    bool canProceedSilentInstalation() const;
    bool isQuarvelApplictionRunning() const;
    // Tells the console user's monitor that an update is being installed.
    void sendUpdateProgress() const;

    // Where the engine keeps its checked copies: below "ApplicationRootFolderPath", root's 0700.
    static QString checkedCopyFolder();
    // Chains the installation onto the controller's update tick; it runs first on every tick.
    static void install(ZazivurAvevezController &controller);

private:
    QString installFor(const QString &profile, const QString &installType);

    Host mHost;
    // The package each profile's request named when it was last taken.
    QHash<QString, ProfileFiles::Identity> mHandled;
};
