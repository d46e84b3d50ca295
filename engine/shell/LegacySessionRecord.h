#pragma once

#include <QDateTime>
#include <QDomElement>
#include <QString>

#include <optional>

// One session record of the older per-job path, stored in the profile's day file of session
// records (the same files the operations write, through the same writer and its one lock). Every
// text is escaped by the document, so an account or error text cannot break the file; a
// continuous backup's day file ("_cdp") keeps its newest record only.
struct LegacySessionRecord {
    enum OpType {
        InteractiveBackup = 1,
        ScheduledBackup = 2,
        InteractiveRestore = 3,
        ContinuousBackup = 7,
        ScheduledRestore = 11,
        LocalBackup = 14
    };

    QDateTime time;
    QString account;
    QString status;
    // The summary (CDATA), or the plain quota text when `contentIsQuotaText`; none when empty.
    QString content;
    bool contentIsQuotaText = false;
    OpType opType = ScheduledBackup;
    // The session log's name, "No File" without one; no element for a local backup.
    std::optional<QString> lpath;
    qint32 files = 0;
    qint32 filesInSync = 0;
    QString logFile;
    QString duration;
    std::optional<QString> size;
    std::optional<QString> alert;
    std::optional<QString> backedUpFiles;

    // "<LOGXML folder>/MM-dd-yyyy.xml", or "..._cdp.xml" for continuous backups.
    static QString dayFilePath(const QString &logXmlFolder, const QDate &day, bool continuous);
    // "MMM dd, yyyy hh:mm:ss AM".
    static QString recordTime(const QDateTime &time);

    // Adds the record to the day file for the profile's user; false when it cannot be written.
    bool appendTo(const QString &dayFile, const QString &profile) const;
    // The record as the account's session-log folder receives it (escaped like the day file's).
    QString text(const QString &dayFile) const;

private:
    QDomElement element(QDomDocument &document, const QString &dayFile) const;
};
