#pragma once

#include "legacy/LegacyTransferJob.h"

#include <QString>

class QuarvelUserData;

// Whether an online backup of the older path is fed from the profile's file-state database: a
// storage account's is while the database-driven flows are on (the account's dedup status file
// does not switch them off); its database is then emptied and walked afresh beside the job.
namespace LegacyFedJobPlan {

// Fills `plan.fed` when the backup is fed; answers the reason the job cannot start (empty when it
// can, fed or not).
QString prepare(LegacyTransferJob::Plan &plan, const LegacyJobStart &start, const QuarvelUserData &account);

} // namespace LegacyFedJobPlan
