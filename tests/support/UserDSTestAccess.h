#pragma once

#include "engine/foundation/UserDS.h"
#include "engine/foundation/UserDSPrivate.h"

#include <mutex>
#include <utility>

// The tests' hold on the registry: a clean start for each case in the one process, and the
// cleanup-database rebuilds it keeps.
class UserDSTestAccess {
public:
    // Forgets every binding and per-account object (the installed factories stay), so that an
    // engine controller made again in the same process starts from empty tables.
    static void dropAllEntries(UserDS &registry)
    {
        // Released after the lock: their destructors may call back into the registry.
        UserDS::State dropped;
        const auto take = [&](auto... tables) {
            std::lock_guard lock(registry.d->tables);
            (std::swap(dropped.*tables, registry.d.get()->*tables), ...);
        };
        using S = UserDS::State;
        take(&S::profileUser, &S::clientSockets, &S::monitorSockets,
             &S::operationsOfUser, &S::profilesOfUser, &S::operationControllers, &S::thumbnailManagers,
             &S::onlineListingManagers, &S::localListingManagers, &S::channels, &S::propagationUsers,
             &S::subAccountsOfParent, &S::subAccountProfiles, &S::profileBlockStatus, &S::databaseControllers,
             &S::serverDatabaseControllers, &S::listingQueueWrappers, &S::enumerationControllers,
             &S::accountTypes, &S::backupTimers, &S::archiveCleanupControllers, &S::cleanupDatabaseRebuilders,
             &S::databaseUpdaters);
    }

    // The cleanup-database rebuild kept for the profile and account ("<profile>_<account>").
    static std::shared_ptr<ArchiveCleanupDBRecreateController>
    archiveCleanupDBRecreateControllerForProfile(const UserDS &registry, const QString &profile,
                                                 const QString &user)
    {
        std::lock_guard lock(registry.d->tables);
        return registry.d->cleanupDatabaseRebuilders.value(profile + QLatin1Char('_') + user);
    }
};
