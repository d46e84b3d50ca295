#include "app/foundation/OnlineListingQueries.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QThreadPool>

namespace OnlineListingQueries {

std::optional<QStringList> getAllEntriesFromMainDBForRsyncWithPathLike(const QString &localPath, const QString &folder,
                                                                       const QString &account)
{
    const QString where =
        folder.isEmpty()
            ? QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder)
            : folder;
    const QString user = account.isEmpty() ? User::sharedUser()->UserName() : account;
    // The prefix is bound and escaped for LIKE by the wrapper; only its stored form is made here.
    return QVDatabaseWrapper().SelectAllFilesForRsync(where, user,
                                                      QVDatabaseWrapper::ldbWindowsPathWithString(localPath, true));
}

void getAllEntriesFromMainDBWithPathLike(const QString &localPath, const QString &computerName, const QString &folder,
                                         const QString &account)
{
    const QString where =
        folder.isEmpty()
            ? QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder)
            : folder;
    const QString user = account.isEmpty() ? User::sharedUser()->UserName() : account;
    QVDatabaseWrapper wrapper;
    wrapper.setMpcName(computerName);
    wrapper.SelectAllFilesUserWithPathLike(where, user, QVDatabaseWrapper::ldbWindowsPathWithString(localPath, true));
}

bool addFilesToDelete(const QStringList &paths, QString *error, const QString &folder)
{
    if (paths.isEmpty())
        return true;
    const QString where =
        folder.isEmpty()
            ? QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder)
            : folder;
    QVDatabaseWrapper journal;
    QString reason;
    if (!journal.initializeDatabaseAtPath(where, QString(), false, &reason)) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("no journal could be made in %1").arg(where) : reason;
        return false;
    }
    journal.beginTransaction();
    bool written = true;
    for (const QString &path : paths)
        written = journal.deleteRecord(QVDatabaseWrapper::ldbWindowsPathWithString(path, true), false, false, &reason) &&
                  written;
    written = journal.commitTransaction() && written;
    // A journal that is not whole is still merged: each row it holds is a real deletion.
    journal.unInitializeDatabase(nullptr);
    if (!written && error)
        *error = reason;
    return written;
}

void addFilesToDeleteLater(const QStringList &paths, const QString &operation)
{
    if (paths.isEmpty())
        return;
    const QString folder =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder);
    QThreadPool::globalInstance()->start([paths, folder, operation] {
        QString error;
        if (!addFilesToDelete(paths, &error, folder))
            ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
                QStringLiteral("%1: %2 deleted items stay in the listing until its next rebuild (%3)")
                    .arg(operation)
                    .arg(paths.size())
                    .arg(error),
                true);
    });
}

} // namespace OnlineListingQueries
