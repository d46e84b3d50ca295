#pragma once

#include <QDateTime>
#include <QDomElement>
#include <QString>

#include <optional>

// The two records of one finished job of the per-job path: the one added to the profile's day
// file of session records (the logs viewers read it) and the one that goes up with the job's
// session log. Every value is escaped, so an account name or an error text cannot break either.
struct LegacyJobRecord {
    // "Backup", "Restore", "Local Restore" (from a local backup disk or device), "Local Backup".
    QString opType;
    QString account;
    // The session-log keeper's status: "Success", "Success*", "Failure", "Cancelled", "--".
    QString status;
    // "<ApplicationName> Version: <bundle version>".
    QString version;
    QString machine;
    // The keeper's start time, as it stands.
    QString startTime;
    QDateTime now;
    qint32 totalFiles = 0;
    qint32 inSync = 0;
    QString duration;
    // The job's session log; "No File" without one.
    QString logFilePath;
    // The file name of the operation log that went up with the record; "No File" without one.
    QString uploadedLog;
    // Backups only.
    QString size;
    std::optional<QString> alert;
    qint32 backedUpFiles = 0;

    // What the job hands to its session upload; a count that is not given is left out.
    struct UploadDetails {
        std::optional<QString> fileCount;
        std::optional<QString> successCount;
        std::optional<QString> successSize;
        std::optional<QString> alreadyPresent;
        std::optional<QString> failureCount;
    };

    bool isBackup() const { return opType == QLatin1String("Backup"); }
    bool isRestore() const { return !isBackup() && opType != QLatin1String("Local Backup"); }

    // The numeric operation type the day file records ("Backup" 1, "Restore" 3, ...).
    QString opTypeCode() const;
    // "Ref : Username - ..." with the counts lines of the day file's record.
    QString dayContent() const;
    // The day file's record.
    QDomElement dayRecord(QDomDocument &document, const QString &dayFile) const;
    // The record of the session upload; `plainStorageAccount` stars the already-present count
    // of a backup (files put back from the account's Trash count there).
    QString uploadRecord(const UploadDetails &details, bool plainStorageAccount) const;
    // The content of the upload record.
    QString uploadContent(const UploadDetails &details, bool plainStorageAccount) const;

private:
    QString contentLine(const QString &start) const;
};
