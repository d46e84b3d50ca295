#include "runner/QuarvelEngineRunnerServices.h"

#include "platform/StandardPath.h"
#include "utility/ZPLocalizedString.h"

#include <QHash>
#include <QMutex>

namespace {
struct Services {
    QMutex lock;
    QHash<QString, int> types;
    std::function<bool(const QString &, qint32, const QString &)> operationExists;
    std::function<QString(const QString &)> homeFolder;
    std::function<void(const QString &, const QString &)> pendingRecords;
};

Services &services()
{
    static Services *instance = new Services; // lives for the whole process
    return *instance;
}
} // namespace

int QuarvelEngineRunnerServices::typeOfUser(const QString &userName)
{
    QMutexLocker locker(&services().lock);
    return services().types.value(userName, 0);
}

void QuarvelEngineRunnerServices::setTypeOfUser(const QString &userName, int type)
{
    QMutexLocker locker(&services().lock);
    services().types.insert(userName, type);
}

bool QuarvelEngineRunnerServices::doesOperationExist(const QString &userName, qint32 operationType,
                                                     const QString &profile)
{
    std::function<bool(const QString &, qint32, const QString &)> check;
    {
        QMutexLocker locker(&services().lock);
        check = services().operationExists;
    }
    return !check || check(userName, operationType, profile);
}

void QuarvelEngineRunnerServices::setOperationExistenceCheck(
    std::function<bool(const QString &, qint32, const QString &)> check)
{
    QMutexLocker locker(&services().lock);
    services().operationExists = std::move(check);
}

QString QuarvelEngineRunnerServices::homeFolderForProfile(const QString &profile)
{
    std::function<QString(const QString &)> lookup;
    {
        QMutexLocker locker(&services().lock);
        lookup = services().homeFolder;
    }
    if (lookup)
        return lookup(profile);
    const QString home = StandardPath::homeDirectoryForUser(profile);
    return home.isEmpty() ? profile : home;
}

void QuarvelEngineRunnerServices::setHomeFolderLookup(std::function<QString(const QString &)> lookup)
{
    QMutexLocker locker(&services().lock);
    services().homeFolder = std::move(lookup);
}

void QuarvelEngineRunnerServices::completePendingBackupRecordsUpdates(const QString &userName,
                                                                      const QString &profile)
{
    std::function<void(const QString &, const QString &)> writer;
    {
        QMutexLocker locker(&services().lock);
        writer = services().pendingRecords;
    }
    if (writer)
        writer(userName, profile);
}

void QuarvelEngineRunnerServices::setPendingRecordsWriter(
    std::function<void(const QString &, const QString &)> writer)
{
    QMutexLocker locker(&services().lock);
    services().pendingRecords = std::move(writer);
}

QString QuarvelEngineRunnerServices::profilePath(const QString &key, const QString &profile,
                                                 const QStringList &arguments)
{
    QString path = ZPLocalizedString(key);
    const QString home = homeFolderForProfile(profile);
    QStringList fill = arguments;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, home);
    else
        fill.prepend(home);
    for (const QString &argument : fill) {
        const qsizetype at = path.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        path.replace(at, 2, argument);
    }
    return StandardPath::standardize(path);
}
