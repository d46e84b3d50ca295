#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// The two small settings files of an account's scheduled jobs, as the engine reads them and the
// windowed application's scheduler tab and the monitor's scheduler window write them: the
// notification details (e-mail report, notify-me choice, desktop notice and missed-job start per
// job kind) and the cut-off file (the time of day a running scheduled job is stopped, per backup
// kind). Every write re-reads the file under its side lock and keeps the keys it does not own.
namespace ScheduleNotificationFiles {

// Job kinds by the schedule item's backup type; a restore is 3.
enum Kind { Online = 0, Local = 1, NetworkDrive = 2, Restore = 3 };

struct EmailKeys {
    QString enabled, addresses, notifyMe;
};
struct CutOffKeys {
    QString enabled, time;
};
EmailKeys emailKeys(int kind);
// Nothing for a restore (it has no cut-off).
std::optional<CutOffKeys> cutOffKeys(int kind);

// The files of `account` for the user of this process, from the configuration table.
QString notificationDetailsPath(const QString &account);
QString cutOffPath(const QString &account);

// What the tab shows and saves of one job.
struct Notification {
    bool email = false;
    QString addresses;
    qint64 notifyMe = 0; // 0 every run, 1 failures only
    bool desktop = false;
    bool startMissed = false;
};

// The job's settings; nothing when the file is missing. Missing keys read as 0 or empty text,
// except the desktop box, which is on unless saved off (as `desktopNoticeWanted` decides). A
// restore's desktop box is also on for a file of exactly four or five entries (an older file).
std::optional<Notification> read(const QString &path, int kind);

// Whether a job's end is told on the desktop by the account's details (backups share one key,
// restores have their own): on unless saved off, so a file or key never saved counts as on.
bool desktopNoticeWanted(const QVariantMap &details, bool restore);

// Saves the job's settings. A missing file is first made with the creation values only (the
// shown settings reach it at the next save). A backup merges its kind's keys and the shared
// desktop and missed-job keys; a restore rebuilds the file from the keys it knows, keeping the
// online, local and network-drive settings.
bool write(const QString &path, int kind, const Notification &values);
QVariantMap creationValues();
// Saves the controls as the online job's keys (and the shared desktop and missed-job keys),
// making the file when missing: an older account's settings taken over at once.
bool writeOnline(const QString &path, const Notification &values);

struct CutOff {
    bool enabled = false;
    QDateTime time;
};
// The kind's cut-off; nothing when the file is missing. When the cut-off is off the time is 05:00
// of `now`'s day and that time is written back as the stored one.
std::optional<CutOff> readCutOff(const QString &path, int kind, const QDateTime &now);
// The same reading of a dictionary held elsewhere (an older account's preferences); answers
// whether 05:00 was stored into `values`.
std::optional<CutOff> cutOffIn(QVariantMap &values, int kind, const QDateTime &now, bool *changed = nullptr);
// Saves the kind's pair; a missing file first gets the online and local pairs from `cutOff`.
// A restore changes nothing.
bool writeCutOff(const QString &path, int kind, const CutOff &cutOff);

// A network-drive job split off the online one takes the online job's settings: its e-mail keys
// (the details file is left alone when it cannot be read), its cut-off pair (the cut-off file is
// made when missing); the desktop notice stays and missed jobs start.
void copyOnlineToNetworkDrive(const QString &detailsPath, const QString &cutOffPath);

QDateTime fiveInTheMorning(const QDateTime &now);

// Stores the given keys into an existing details file (the web console's writer): a missing file
// is not made, and false is answered.
bool mergeIntoExisting(const QString &path, const QVariantMap &values);

// One address: a local part, one "@", a domain and a last part of 2 to 64 letters or digits.
bool isValidEmail(const QString &text);
// The e-mail field's check: every ";" becomes "," in `field` (shown back to the user), then each
// comma-separated part, without its leading blanks and tabs, must be an address. An empty field
// fails. The index of the first failing part, or nothing when all pass.
std::optional<int> firstInvalidAddress(QString &field);

} // namespace ScheduleNotificationFiles
