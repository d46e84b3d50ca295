#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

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
// Whether the scheduler runs an online backup of the account in the profile now.
using ScheduleRunning = std::function<bool(const QString &user, const QString &profile)>;
// One check over the machine's profiles; an account whose online backup runs, from the operation
// list or as the scheduler's job, is not walked.
void checkForEnumeration(ZazivurAvevezController &controller, const QDateTime &now,
                         const ScheduleRunning &scheduleRunning = {});
// The settings' "enumerate now" for an account in a profile: a dedup account's finished checksums
// become its cache database, the older path learns the cancel is the user's verify request, and
// when the profile's sign-in account has verify-selection settings its running online backup is
// stopped, its set walked again and the backup restarted; its "LastEnumeratedTime" becomes `now`.
void enumerationNowFromSetting(ZazivurAvevezController &controller, const QString &user, const QString &profile,
                               const QDateTime &now = QDateTime::currentDateTime());
// Chains the check onto the engine's update tick; a tick runs it only while the transfer driver
// finds the dedup flows on.
void install(ZazivurAvevezController &controller);

} // namespace ScheduledEnumeration
