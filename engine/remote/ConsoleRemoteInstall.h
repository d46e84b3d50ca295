#pragma once

#include <QString>

// A software update an administrator pushes: accepted once per install id and parent account (the
// machine-wide record "AdminRemoteInstallDetails", the engine's own file), then handed to the
// console user's monitor, which downloads the package and leaves it to the engine; the engine
// installs it only after its signature verifies (`UpdateHandOver`). The engine starts no program
// for the user: without a running monitor it leaves the request file the monitor looks for.
class ConsoleRemoteInstall {
public:
    ConsoleRemoteInstall() = delete;

    // True when `id` is newer than the parent's recorded one; the new id is recorded first.
    static bool acceptInstallId(const QString &parent, qint64 id);
    // Records the id without installing (a fresh installation already has the update).
    static void recordInstallId(const QString &parent, qint64 id);
    // The first item of the install text; starts the update when its id is new.
    static bool fromAdminItem(const QString &itemText, const QString &parent);
    // Hands the update to the running monitor of `profile` (the console user's when empty). The
    // traces say which road ordered it: propagated policies' lines begin with "Prop:", the
    // console's machine control's do not.
    static void handOff(const QString &profile = {}, bool propagated = true);
};
