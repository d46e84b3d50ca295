#pragma once

#include <QDateTime>
#include <QString>

class ZazivurAvevezController;

// The walks of dedup accounts' backup sets that the verify-selection settings ask for: every N
// days at a time of day, every N hours or every N minutes. Checked on the update tick; an account
// whose turn came gets "LastEnumeratedTime" moved to now, whether or not its walk could start
// (a backup running, checksums still being made).
namespace ScheduledEnumeration {

struct Entry {
    QString frequency; // "Days", "Hours" or "Minutes"
    qint64 count = 0;  // "VerifySelection"
    QDateTime enumerationTime;
    QDateTime lastEnumerated;
};
// Whether the entry's turn has come at `now` (local time).
bool isDue(const Entry &entry, const QDateTime &now);
// CurrentJobs lists an online backup of the account.
bool isAnyBackupRunning(const QString &user);
// One check over the machine's profiles.
void checkForEnumeration(ZazivurAvevezController &controller, const QDateTime &now);
// Chains the check onto the engine's update tick.
void install(ZazivurAvevezController &controller);

} // namespace ScheduledEnumeration
