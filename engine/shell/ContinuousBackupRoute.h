#pragma once

#include <QString>

class ZazivurAvevezController;

// The continuous backup of a dedup account whose merges marked rows in its backup-state database:
// started when the account's continuous-protection settings are on and written for it, changes
// wait, and no online backup of the account runs (network-drive and local backups do not count).
// A request from the timer takes any period; one from a merge only the real-time setting
// (Frequency 1), whose changes have no timer to wait for. The start itself runs on the engine's
// thread through the core-operation routing.
void initiateCDPBackup(ZazivurAvevezController &controller, const QString &user, const QString &profile,
                       bool fromTimer);
