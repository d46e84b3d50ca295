#pragma once

#include "common/foundation/QuarvelScheduleFile.h"

#include <QString>
#include <QStringList>

#include <functional>

// The schedule items an account has on a profile, read from and pruned in the profile's own
// schedule list. An item's `username` is the account, or the account, ": " and the profile.
class ScheduleQueries {
public:
    using Items = QuarvelScheduleFile::Items;

    // The profiles whose lists make up "all users".
    explicit ScheduleQueries(std::function<QStringList()> profiles);

    // Every profile's items, profile after profile, each list in its order.
    Items quarvelSchedulerDetailsForAllUsers() const;
    // The items of the profile's list that belong to the account (the text before a first ": "
    // when there is one) and either name no profile or name this one.
    Items quarvelSchedulerDetailsForUser(const QString &account, const QString &profile) const;
    // Removes the account's items of the profile ("account: profile" or the account alone) from
    // the profile's list under its lock; the others keep their order.
    bool deleteScheduleJobsForUser(const QString &user, const QString &profile) const;

    // The matching rule of the query above, over any list.
    static Items itemsOfAccount(const Items &items, const QString &account, const QString &profile);

private:
    std::function<QStringList()> mProfiles;
};
