#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class ZPBackupProgressLogger;

// The end of an "Automatic Sync" session (the periodic cleanup and the automatic sync of listing
// accounts): the closing lines of the session log, the record (operation 10) in the profile's day
// file and the record with the session logs uploaded into the account's log folder of this
// computer. The status is the shared session-log controller's.
namespace CleanupSessionRecord {

// What the upload of a session's logs hands the transfer engine.
struct Upload {
    QString password;           // the engine's form of the account's password
    bool storageService = true; // a storage-service account; else the rsync-type road
    QString privateKey;         // the engine's form of the account's key; empty: its stored key
};

// The periodic cleanup's upload, as the account's files decide it: a storage-service account is
// one whose profile keeps the storage-service details of its sign-in's "QuarvelUsername"; it
// uploads with the unscrambled "EPassword" (else the "Password" as kept), any other account with
// the unscrambled "QuarvelPassword". The key is the unscrambled "encpvtkey", else the stored key
// of the "Username" (storage-service sign-in) or of the "QuarvelUsername".
Upload periodicCleanupUpload(const QString &account, const QString &profile);

struct Session {
    QString user;
    QString profile;
    QString computerFolder; // the account's folder of this computer; empty: from the machine's name
    bool dedup = false;     // which transfer engine uploads
    QString sessionLogPath;
    QString sessionStart;
    qint64 filesQueued = 0;
    QDateTime now;
    // The operation the record names, its code in the day file and the summary's words for it.
    QString operation = QStringLiteral("Automatic Sync");
    QString operationCode = QStringLiteral("10");
    QString summaryWords{};
    // The run's own session logger; the closing lines go through it.
    ZPBackupProgressLogger *logger = nullptr;
    // The day file's time of the record: the automatic sync's "MMM dd, yyyy hh:mm:ss AP", else
    // the periodic cleanup's "MM-dd-yyyy HH:mm:ss".
    bool displayTime = true;
    // The upload: whether the account is a storage-service one (its listing details' "Account
    // Type"; none: taken as one), and one session file a day while a continuous backup runs.
    std::optional<bool> storageService;
    bool singleSessionFilePerDay = false;
    // The upload's secrets and road; without them the sign-in's "EPassword" (else "Password") and
    // "encpvtkey" as kept, with `storageService` (the automatic sync's).
    std::optional<Upload> upload{};
};

// The record as the account's log folder gets it: the time as "yyyy-MM-dd HH:mm:ss" under
// "DateTime" and the operation's name, each element after the other on one line.
QString uploadRecord(const QDateTime &now, const QString &user, const QString &status, const QString &content,
                     const QString &operation, const QString &sessionFileName);

// Writes a line through the run's logger to the engine's session log and, when there is one, to
// the run's session log file. Without a logger the process-wide one writes.
void sessionLine(ZPBackupProgressLogger *logger, const QString &sessionLogPath, const QString &text, bool flush);
void finish(const Session &session);

} // namespace CleanupSessionRecord
