#include "engine/cleanup/CleanupRemovals.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/UserDS.h"

namespace CleanupRemovals {

void removeDeletedFiles(const QString &user, const QString &profile, const QStringList &paths,
                        bool production, const QString &mpcName)
{
    const QString online = QStringLiteral("Online");
    if (const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile)) {
        if (production)
            database->removeDeletedFilesFromProductionZpfile_cleanup(paths, profile, online, mpcName);
        else
            database->removeDeletedFilesFromZpfile_cleanup(paths, profile, online);
    }
    if (!production) {
        if (const auto mirror = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile))
            mirror->removeDeletedFilesFromAccountDBZpfile_cleanup(paths, profile, online);
        return;
    }
    // A production account rarely has a mirror; asking the registry for one would make an empty
    // file that later reads as a downloaded mirror, so only a downloaded one is asked for.
    if (!ZPUtility::isAccountDBDownloadedForUser(user))
        return;
    // The mirror tells the production form from the dedup one by a name that is not null.
    const QString computer = mpcName.isNull() ? QStringLiteral("") : mpcName;
    if (const auto mirror = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile))
        mirror->removeDeletedFilesFromProductionAccountDBZpfile_cleanup(paths, profile, online, computer);
}

} // namespace CleanupRemovals
