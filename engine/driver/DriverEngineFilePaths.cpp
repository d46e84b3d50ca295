#include "driver/DriverEngineFilePaths.h"

#include <QFileInfo>

DriverEngineFilePaths::DriverEngineFilePaths(const DriverPaths &table, QString folder)
    : mTable(table), mFolder(std::move(folder))
{
    while (mFolder.endsWith(QLatin1Char('/')))
        mFolder.chop(1);
}

QString DriverEngineFilePaths::pathForKey(const QString &key) const
{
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
