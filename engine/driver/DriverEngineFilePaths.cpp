#include "engine/driver/DriverEngineFilePaths.h"

#include "engine/legacy/RsyncOperationManager.h"

#include <QFileInfo>

DriverEngineFilePaths::DriverEngineFilePaths(const DriverPaths &table, QString folder)
    : mTable(table), mFolder(std::move(folder))
{
    while (mFolder.endsWith(QLatin1Char('/')))
        mFolder.chop(1);
}

QString DriverEngineFilePaths::pathForKey(const QString &key) const
{
    // The size run of an rsync account writes its three files beside the engine's list, under
    // the engine's own names.
    static const QStringList sizeFiles{QStringLiteral("ScheduleBackupRequestList"),
                                       QStringLiteral("ScheduleBackupRequestIncrementList"),
                                       QStringLiteral("ScheduleBackupRequestSize")};
    if (!mFolder.isEmpty() && (key.endsWith(QLatin1Char('A')) || key.endsWith(QLatin1Char('B')))) {
        const qsizetype at = sizeFiles.indexOf(key.chopped(1));
        if (at >= 0)
            return RsyncOperationManager::sizeRunFiles(mFolder, key.endsWith(QLatin1Char('A')) ? 1 : 2).at(at);
    }
    const QString path = mTable.pathForKey(key);
    static const QStringList engineFiles{QStringLiteral("SchedulerSourceAFilePath"), QStringLiteral("SchedulerSourceBFilePath"),
                                         QStringLiteral("SchedulerEngine1ErrorPath"),
                                         QStringLiteral("SchedulerEngine2ErrorPath")};
    if (mFolder.isEmpty() || path.isEmpty() || !engineFiles.contains(key))
        return path;
    // The table's file name, in the job's folder.
    return mFolder + QLatin1Char('/') + QFileInfo(path).fileName();
}

QString DriverEngineFilePaths::profilePath(const QString &key, const QString &profile) const
{
    return mTable.profilePath(key, profile);
}
