#pragma once

#include <QString>

#include <memory>

class QuarvelOperationDataModel;
class QuarvelUserData;

// What an account's listing updater reads of the backup whose files it records: the account
// record, the profile whose user the files belong to, and the operation (its server type and, for
// a backup to a drive, the drive). The newer path's operation managers and the older path's jobs
// both give it, so one updater serves both.
class ListingJobDetails {
public:
    virtual ~ListingJobDetails() = default;
    virtual std::shared_ptr<QuarvelUserData> userObject() const = 0;
    virtual QString profile() const = 0;
    virtual std::shared_ptr<QuarvelOperationDataModel> operationData() const = 0;
};
