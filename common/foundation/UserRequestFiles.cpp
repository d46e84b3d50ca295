#include "common/foundation/UserRequestFiles.h"

#include "common/logging/ZPLogger.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>

bool UserRequestFiles::take(const QString &name)
{
    const QString root = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationUserFolderPath")));
    const QString path = root + QLatin1Char('/') + name;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return false;
    if (!QFile::remove(path))
        ZPLogger::logMonitorTrace(QStringLiteral("Could not remove the request %1").arg(path));
    return true;
}
