#pragma once

#include "engine/legacy/LegacyTransferJob.h"

#include <QString>

#include <functional>

class QuarvelUserData;

// Whether an online backup of the older path is fed from the profile's file-state database: a
// storage account's or a dedup account's of type 2 is while the database-driven flows are on (the
// account's dedup status file does not switch them off). A storage account's database is emptied
// and walked afresh beside the job; a type-2 account's sync check marks what the server holds
// first, and a walk brings the database up to date beside the job.
namespace LegacyFedJobPlan {

// Fills `plan.fed` when the backup is fed; answers the reason the job cannot start (empty when it
// can, fed or not). Files below folders the profile's user may not list (`mayList`) are left out.
QString prepare(LegacyTransferJob::Plan &plan, const LegacyJobStart &start, const QuarvelUserData &account,
                std::function<bool(const QString &folder)> mayList);

} // namespace LegacyFedJobPlan
