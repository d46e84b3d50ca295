#pragma once

#include "common/platform/ProfileOwner.h"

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
// the engine's own (root's, 0600): it names every profile's accounts and jobs. Each profile's
// applications read a copy of their own jobs alone ("ProfileCurrentJobsPath", in the profile's data
// folder, written with that user's rights at each change of that profile's jobs).
class CurrentJobsFile {
public:
    CurrentJobsFile() = delete;

    static inline const QString kLegacyJobsKey = QStringLiteral("#LegacyJobs");

    // The configuration value of "CurrentJobs", standardised.
    static QString path();
    // The profile's copy ("ProfileCurrentJobsPath" with "~" its home); empty without a home.
    static QString pathForProfile(const ProfileOwner &profile);
    // The record's jobs of one profile, in the record's own form (account keys, the older path's key).
    static QVariantMap jobsOfProfile(const QVariantMap &content, const QString &profile);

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
    // Writes the record and hands each profile whose jobs changed its new copy.
    static bool writeLocked(const QVariantMap &before, const QVariantMap &content);
    static void handToProfiles(const QVariantMap &before, const QVariantMap &after);
};
