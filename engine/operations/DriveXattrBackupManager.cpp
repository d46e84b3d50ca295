#include "engine/operations/DriveXattrBackupManager.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFile>

namespace {
// A list file of the working folder is small; one larger than this is no list of ours.
constexpr qint64 kMaxListBytes = 64 * 1024 * 1024;

void driveCopyTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}
} // namespace

void DriveXattrBackupManager::setAccount(const Account &account)
{
    mSaver.setAccount(account);
    std::lock_guard lock(mMutex);
    mProfile = account.profile;
}

void DriveXattrBackupManager::storeXattributesForTimeMachine(const QString &database, const QString &folder)
{
    mSaver.storeXattributesForTimeMachine(database, folder);
}

void DriveXattrBackupManager::backupFile(const QString &folder, const QString &drivePath)
{
    QString profile;
    {
        std::lock_guard lock(mMutex);
        profile = mProfile;
    }
    const QString target = QDir::cleanPath(drivePath);
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    if (!owner || !QuarvelOperationFileAccess::makeFolderForOwner(target, *owner, 0700)) {
        driveCopyTrace(
            QStringLiteral("Attribute lists of %1 not copied: the folder %2 on the drive could not be made")
                .arg(folder, target));
        return;
    }
    // The working folder is the engine's own (below the account's machine-wide folder).
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral(".__*.idxlist")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile list(folder + QLatin1Char('/') + name);
        if (!list.open(QIODevice::ReadOnly) || list.size() > kMaxListBytes) {
            driveCopyTrace(
                QStringLiteral("Attribute list %1 not copied: it could not be read").arg(list.fileName()));
            continue;
        }
        const QByteArray bytes = list.readAll();
        if (!QuarvelOperationFileAccess::replaceFile(target + QLatin1Char('/') + name, bytes, profile, 0600))
            driveCopyTrace(
                QStringLiteral("Unable to write the file:(%1)").arg(target + QLatin1Char('/') + name));
    }
}
