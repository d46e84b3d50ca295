#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The session files of one job of the older per-job path, written for the profile's user: the
// session log "<folder>/<Backup|Restore>/<MM-dd-yyyy-HH-mm-ss>", its summary ("<log>.summary")
// and its error list ("<log>_info"), each appended line by line, never through a link. Without
// an open log every write is left out.
class LegacyJobSessionFiles {
public:
    // Starts an empty session log in the folder's "Backup" or "Restore" folder (made when missing).
    bool open(const QString &sessionFolder, bool restore, const QString &profile);
    // The day's continuous-backup log "<folder>/Backup/ <MM-dd-yyyy>" (its error list
    // "<log>_error"), appended to by every continuous job of the day: a header naming the account,
    // then the job's start time.
    bool openContinuous(const QString &sessionFolder, const QString &account, const QString &profile);
    bool isOpen() const { return !mPath.isEmpty(); }
    QString path() const { return mPath; }

    void log(const QString &text);
    void summary(const QString &text);
    void error(const QString &text);

    // What the counts of a finished job say in its summary.
    struct Counts {
        qint32 considered = 0;
        qint32 alreadyPresent = 0;
        qint32 done = 0;
        qint32 failed = 0;
        quint64 bytes = 0;
        // A storage account without deduplication: files found in the trash count as present.
        bool plainAccount = true;
        // A restore from a local drive: files already there are "in your device".
        bool localDevice = false;
    };
    static QString backupSummary(const Counts &counts);
    static QString restoreSummary(const Counts &counts, bool withFailures);
    // The session-log line of a file record that finished moving; empty for other records and
    // for files that were already in place.
    static QString fileLine(const QVariantMap &record, const QString &sessionTime);
    // The header's throttle lines of a backup: the two values while the throttle is on, then the
    // value the engines start with, from the account's settings as the profile's job reads them.
    static QStringList throttleLines(const QString &account, const QString &profile);
    // Missing files fill the error list only, so they do not bury the session log.
    static bool isMissingFileError(const QString &text);

private:
    void append(const QString &path, const QString &text);

    QString mPath;
    QString mErrorSuffix = QStringLiteral("_info");
    QString mProfile;
};
