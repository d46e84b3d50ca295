#pragma once

#include "engine/foundation/ListingJobDetails.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>

class QuarvelDBManager;

// An older-path backup's files in the account's listing, through the same updater the newer
// path's managers feed: the job gives the updater its account record, profile and operation (an
// online backup, or one to a drive), each finished file's progress record is handed over as the
// newer path hands it, and the backup's end writes what is queued before the job reports its end.
class LegacyJobListing : public ListingJobDetails {
public:
    struct Job {
        std::shared_ptr<QuarvelUserData> account;
        QString profile;
        // Its type (online or local backup), server type and, for a drive, the drive.
        std::shared_ptr<QuarvelOperationDataModel> operation;
    };

    // `updater` is the account's updater of the operation's kind; none records nothing.
    LegacyJobListing(std::shared_ptr<QuarvelDBManager> updater, Job job);

    std::shared_ptr<QuarvelUserData> userObject() const override { return mJob.account; }
    QString profile() const override { return mJob.profile; }
    std::shared_ptr<QuarvelOperationDataModel> operationData() const override { return mJob.operation; }

    // The backup's engines start.
    void started();
    // A progress record of the job: a file whose "currentFilePercent" reached 100 is recorded.
    void fileRecord(const QVariantMap &record);
    // A file of an online backup the account now holds without an upload (held or linked there).
    void addBackedUpFile(const QString &path);
    // The backup ended; `cancelled` leaves an online backup's queue unfinished as the newer path
    // does (what was queued is still written), a drive's listing takes every file copied so far.
    void ended(bool cancelled);

    // How long the end waits at most for the online listing's queued writes.
    static constexpr std::chrono::seconds kQueuedWritesLimit{20};

private:
    bool local() const;

    const std::shared_ptr<QuarvelDBManager> mUpdater;
    const Job mJob;
    bool mEnded = false;
};
