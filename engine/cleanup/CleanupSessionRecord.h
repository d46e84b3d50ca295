#pragma once

#include <QDateTime>
#include <QString>

class ZPBackupProgressLogger;

// The end of an "Automatic Sync" session (the periodic cleanup and the automatic sync of listing
// accounts): the closing lines of the session log, the record (operation 10) in the profile's day
// file and the record with the session logs uploaded into the account's log folder of this
// computer. The status is the shared session-log controller's.
namespace CleanupSessionRecord {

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
    // One session file a day while a continuous backup runs. The upload's secrets and road are
    // the account's (`SessionUploadSettings`).
    bool singleSessionFilePerDay = false;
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
