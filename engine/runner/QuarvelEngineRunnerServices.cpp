#include "engine/runner/QuarvelEngineRunnerServices.h"

#include "engine/foundation/QVServerDatabaseUpdater.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/QVServerDatabaseUpdater.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QMutex>

namespace {
struct Services {
    QMutex lock;
    std::function<bool(const QString &, qint32, const QString &)> operationExists;
};

Services &services()
{
    static Services *instance = new Services; // lives for the whole process
    return *instance;
}
} // namespace

AccountType QuarvelEngineRunnerServices::typeOfUser(const QString &userName)
{
    return UserDS::userDsObject()->typeOfUser(userName);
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
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    return home.isEmpty() ? profile : home;
}

QString QuarvelEngineRunnerServices::profilePath(const QString &key, const QString &profile,
                                                 const QStringList &arguments)
{
    QString path = ZPLocalizedString(key);
    const QString home = homeFolderForProfile(profile);
    // A path that starts in the home needs a home: the stand-in (the profile's name, or nothing)
    // would make it a path of the working folder or of "/".
    if (!home.startsWith(QLatin1Char('/')) &&
        (path.startsWith(QLatin1Char('~')) || path.startsWith(QLatin1String("%@"))))
        return {};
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

void QuarvelEngineRunnerServices::completePendingBackupRecordsUpdates(const QString &userName,
                                                                      const QString &profile)
{
    if (const auto updater = UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(userName, profile))
        updater->completePedingBackupRecordsUpdates();
}
