#include "engine/driver/DriverAttributes.h"

#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "engine/operations/QVXattrBackupManager.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
const QString kDatabase = QStringLiteral("Backups.backupdb");

bool isRealFolder(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Components of the path below the root; -1 when it lies outside.
int depthBelow(const QString &path, const QString &root)
{
    const QString base = QDir::cleanPath(root);
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == base)
        return 0;
    const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    if (!cleaned.startsWith(prefix))
        return -1;
    return int(cleaned.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}
} // namespace

QStringList DriverAttributes::backupXattributes(const QStringList &backupSet, const Backup &backup)
{
    const auto trace = [&](const QString &line) {
        if (backup.trace)
            backup.trace(line);
    };
    if (const Result<bool> made =
            QuarvelOperationFolder::recreate(backup.stagingRoot, std::nullopt, std::nullopt);
        !made)
        trace(QStringLiteral("Time Machine working folder %1 not prepared: %2")
                  .arg(backup.stagingRoot, made.error()));
    if (backup.manager)
        backup.manager->setAccount(backup.account);
    QStringList folders;
    const QString root = backup.stagingRoot.endsWith(QLatin1Char('/')) ? backup.stagingRoot : backup.stagingRoot + '/';
    int n = 0;
    for (const QString &database : QuarvelTimeMachineEntries::databasesOfSet(backupSet)) {
        const QString folder = root + QString::number(++n);
        if (!QDir().mkdir(folder))
            trace(QStringLiteral("Unable to write the file:(%1)").arg(folder));
        folders << folder;
        if (!backup.manager)
            continue;
        backup.manager->storeXattributesForTimeMachine(database, folder);
        backup.manager->backupFile(folder, QStringLiteral("/%1%2").arg(backup.destinationPath, database));
    }
    return folders;
}

QStringList DriverAttributes::restoredFolders(const QStringList &entries, const QString &restoreLocation,
                                              bool storageAccount)
{
    QStringList folders;
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (entry.isEmpty())
            continue;
        // An absolute path's first component is "/": the walk starts at the location itself.
        const QString part = storageAccount ? parts.value(parts.size() - 1)
            : entry.startsWith(QLatin1Char('/')) ? QString()
                                                 : parts.value(0);
        folders << (part.isEmpty() ? restoreLocation : restoreLocation + QLatin1Char('/') + part);
    }
    return folders;
}

void DriverAttributes::restoreXattributes(const QString &folder, const QString &restoreLocation, const Reset &reset)
{
    if (QFileInfo(folder).fileName() == kDatabase) {
        reset(folder);
        return;
    }
    if (restoreLocation.isEmpty() || depthBelow(folder, restoreLocation) < 0)
        return;
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (!isRealFolder(path))
            continue;
        if (name == kDatabase)
            reset(path);
        else if (depthBelow(path, restoreLocation) < kMaxRestoreDepth)
            restoreXattributes(path, restoreLocation, reset);
    }
}

DriverAttributes::Reset DriverAttributes::saverReset(const QString &restoreLocation)
{
    return [restoreLocation](const QString &folder) {
        QVXattrBackupManager::SharedQVXattrBackupManager().resetXattributesForTimeMachine(folder,
                                                                                          restoreLocation);
    };
}
