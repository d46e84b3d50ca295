#include "foundation/OnlineListingQueries.h"

#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "database/QVDatabaseWrapper.h"

namespace OnlineListingQueries {

std::optional<QStringList> getAllEntriesFromMainDBForRsyncWithPathLike(const QString &localPath, const QString &folder,
                                                                       const QString &account)
{
    const QString where = folder.isEmpty() ? QVSupportFileManager::idFileManager()->pathForApplicationFile(70) : folder;
    const QString user = account.isEmpty() ? User::sharedUser()->UserName() : account;
    // The prefix is bound and escaped for LIKE by the wrapper; only its stored form is made here.
    return QVDatabaseWrapper().SelectAllFilesForRsync(where, user,
                                                      QVDatabaseWrapper::ldbWindowsPathWithString(localPath, true));
}

void getAllEntriesFromMainDBWithPathLike(const QString &localPath, const QString &computerName, const QString &folder,
                                         const QString &account)
{
    const QString where = folder.isEmpty() ? QVSupportFileManager::idFileManager()->pathForApplicationFile(70) : folder;
    const QString user = account.isEmpty() ? User::sharedUser()->UserName() : account;
    QVDatabaseWrapper wrapper;
    wrapper.setMpcName(computerName);
    wrapper.SelectAllFilesUserWithPathLike(where, user, QVDatabaseWrapper::ldbWindowsPathWithString(localPath, true));
}

} // namespace OnlineListingQueries
