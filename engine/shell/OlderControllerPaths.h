#pragma once

#include "engine/shell/OlderFolderWatch.h"

#include <QString>
#include <QStringList>

class ZazivurAvevezController;

// The engine controller's older folder watch and older schedule runner: made at start-up and
// never started by the engine (the schedule watcher and the per-profile continuous protection
// run those jobs; starting these as well would run a due job twice). Their hand-overs go to the older transfer driver through the controller's
// `LegacyJobHooks`; without that driver a run fails with its reason, told to the monitors.
void installOlderControllerPaths(ZazivurAvevezController &controller);

// What the older folder watch starts with for the console profile: the account it last signed in
// with, and the controller's answer whether that account leaves hidden files out.
OlderFolderWatch::Settings olderFolderWatchSettings(const ZazivurAvevezController &controller);

// (Re)starts the older folder watch for the account the console profile last signed in with.
void initializeOlderFolderWatch(ZazivurAvevezController &controller);

// "StopLocalBackupAndRestartOnlineBackup": the account's local backup on the profile stops and its
// online backup starts again 20 seconds later, through the older job path.
void stopLocalBackupAndStartOnlineBackup(ZazivurAvevezController &controller, const QString &account,
                                         const QString &profile);

// The running backup cancelled with the controller as its sender (no text reason), as when an
// enumeration setting stops it.
void stopBackupDueToEnumSetting(ZazivurAvevezController &controller);
// An online enumeration of the account on the profile started that was skipped before.
void startSkippedEnumeration(ZazivurAvevezController &controller, const QString &account,
                             const QString &profile);

// Takes the account's entries that name a session out of the engine's logout-state file
// ("LogoutStatePath"), keeping the rest of each entry, and answers those sessions.
QStringList clearLogoutSessionsOf(const QString &account);
