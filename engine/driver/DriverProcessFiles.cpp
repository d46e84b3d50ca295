#include "engine/driver/DriverProcessFiles.h"

#include "engine/driver/DriverPaths.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

void removeFolder(const QString &folder)
{
    // Never through a link: a user could point one of these folders anywhere.
    if (const Result<bool> removed = QuarvelOperationFolder::removeTree(folder); !removed)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Process files at %1 not removed: %2").arg(folder, removed.error()), true);
}

} // namespace

DriverProcessFiles::DriverProcessFiles(const DriverPaths &paths) : mPaths(paths) {}

void DriverProcessFiles::deleteProcessFileList() const
{
    const QString folder = mPaths.pathForKey(QStringLiteral("ScheduleBackupFolderPath"));
    if (!folder.isEmpty())
        removeFolder(folder);
}

void DriverProcessFiles::deleteProcessFilesForAllAccounts(const QStringList &profiles) const
{
    for (const QString &profile : profiles) {
        const QString support = mPaths.profilePath(QStringLiteral("ApplicationSupportFolderPath"), profile);
        if (support.isEmpty())
            continue;
        const QStringList accounts = QDir(support).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &account : accounts) {
            const QString folder = QStringLiteral("%1/%2/Processfiles/schedule").arg(support, account);
            if (QFileInfo::exists(folder))
                removeFolder(folder);
        }
    }
}
