#include "engine/shell/OlderFolderWatchRules.h"

#include <QFileInfo>

qint64 OlderFolderWatchRules::interval(qint64 frequency)
{
    return frequency == 1 ? frequency * 30 : frequency * 60;
}

void OlderFolderWatchRules::createFileAndFolderlist(const QStringList &backupSet,
                                                    const std::function<bool(const QString &)> &isFolder)
{
    if (!backupSet.contains(QStringLiteral("/"))) {
        mRootVolume = false;
        return;
    }
    mFolders.clear();
    mFiles.clear();
    mRootVolume = true;
    for (const QString &path : backupSet) {
        if (path == QLatin1String("/"))
            continue;
        (isFolder(path) ? mFolders : mFiles).insert(path);
    }
}

bool OlderFolderWatchRules::checkForVolume(const QString &path) const
{
    if (!mRootVolume || !path.startsWith(QLatin1String("/Volumes")) || mFiles.contains(path))
        return false;
    for (const QString &folder : mFolders)
        if (!folder.isEmpty() && path.startsWith(folder))
            return false;
    return true;
}

bool OlderFolderWatchRules::shouldExcludeFile(const QString &path, bool excludeHiddenFiles, bool invisible) const
{
    bool parentOfFolder = false;
    for (const QString &folder : mFolders)
        parentOfFolder = parentOfFolder || (!folder.isEmpty() && folder.startsWith(path));
    const QString name = QFileInfo(path).fileName();
    if (excludeHiddenFiles) {
        if (name.startsWith(QLatin1Char('.')))
            return true;
    } else if (name.startsWith(QLatin1String(".~")) || path.endsWith(QLatin1String(".DS_Store")) ||
               path.endsWith(QLatin1String("..namedfork/rsrc"))) {
        return true;
    }
    if (name.contains(QLatin1String(".sb-")) || path.endsWith(QLatin1String("Icon\r")) || invisible ||
        path.endsWith(QLatin1String("Spotlight")))
        return true;
    if (mRootVolume && path.startsWith(QLatin1String("/Volumes")))
        return !(mFiles.contains(path) || parentOfFolder);
    return false;
}

std::optional<QString> OlderFolderWatchRules::pathToQueue(int type, const QString &path1, const QString &path2,
                                                          bool excludeHiddenFiles) const
{
    if (checkForVolume(path1))
        return std::nullopt;
    switch (type) {
    case 0:
    case 4:
    case 6:
    case 9:
        if (shouldExcludeFile(path1, excludeHiddenFiles) || path1.contains(QLatin1String("Backups.backupdb")))
            return std::nullopt;
        return path1;
    case 3:
    case 11: {
        if (shouldExcludeFile(path2, excludeHiddenFiles))
            return std::nullopt;
        // A hidden temporary copy renamed onto the saved file.
        const QString from = QFileInfo(path1).fileName();
        const QStringList parts = from.split(QLatin1Char('.'));
        const QString toLast = QFileInfo(path2).fileName().section(QLatin1Char('.'), -1);
        if (from.startsWith(QLatin1Char('.')) && parts.size() >= 4 && parts.at(parts.size() - 2) == toLast)
            return std::nullopt;
        if (path2.contains(QLatin1String("Backups.backupdb")))
            return std::nullopt;
        return path2;
    }
    default:
        return std::nullopt;
    }
}

bool OlderFolderWatchRules::checkAnyScheduleJobNow(const QList<ScheduledItem> &items, const QDateTime &now)
{
    for (const ScheduledItem &item : items) {
        if (item.status == 1)
            return true;
        const qint64 minutes = now.secsTo(item.time) / 60;
        if (minutes >= 1 && minutes <= 4)
            return true;
    }
    return false;
}
