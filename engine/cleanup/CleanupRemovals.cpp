#include "cleanup/CleanupRemovals.h"

#include "database/DataBaseController.h"
#include "database/QVServerDatabaseController.h"
#include "foundation/UserDS.h"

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
    // Only dedup accounts keep the server's account database here; asking for it would make one.
    if (production)
        return;
    if (const auto mirror = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile))
        mirror->removeDeletedFilesFromAccountDBZpfile_cleanup(paths, profile, online);
}

} // namespace CleanupRemovals
