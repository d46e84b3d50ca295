#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The running-jobs file ("CurrentJobs") that the windowed applications and the monitors read to
// know what the engine is doing. Its top-level keys are account names, each holding an array of
// job records {"profileName", "operationDetailedType", "operationStartType", "operationType"},
// one per running core operation. The older job path keeps its entries (job type -> profile) under
// the one key kLegacyJobsKey, so that an account key always holds an array and readers never meet
// two shapes under one key.
//
// Every change reads, edits and rewrites the whole file under one process-wide lock. The file is
// the engine's (root's) and readable by everyone, 0644; nobody else may write it.
class CurrentJobsFile {
public:
    CurrentJobsFile() = delete;

    static inline const QString kLegacyJobsKey = QStringLiteral("#LegacyJobs");

    // The configuration value of "CurrentJobs", standardised.
    static QString path();

    // The job records of an account: only dictionaries found in an array under its key.
    static QVariantList jobsForUser(const QString &user);

    // Removes the file and returns what it held: at the engine's start nothing runs yet, so
    // whatever it names was left by an engine that ended without removing it.
    static QVariantMap takeStaleJobs();
    // Appends a record made from the operation details.
    static bool addJob(const QString &user, const QVariantMap &details);
    // Removes the first job of the account on the profile with that detailed type; a request for 9
    // (a Wi-Fi storage device) also takes a job recorded as 8 (a local backup). At most one job goes.
    // The account's key goes with its last job.
    static bool removeJob(const QString &user, qint32 detailedType, const QString &profile);

    // ---- The older job path ----
    static bool writeLegacyJob(const QString &user, const QString &jobType, const QString &profile);
    static bool removeLegacyJob(const QString &user, const QString &jobType);
    // Job type -> profile of the account.
    static QVariantMap legacyJobsForUser(const QString &user);

private:
    friend class CurrentJobsFileTestAccess;
    static QVariantMap readLocked();
    static bool writeLocked(const QVariantMap &content);
};
