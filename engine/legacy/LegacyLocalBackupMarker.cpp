#include "engine/legacy/LegacyLocalBackupMarker.h"

#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

QString LegacyLocalBackupMarker::path(const QString &profile, const QString &account)
{
    if (account.isEmpty() || account == QLatin1String(".") || account == QLatin1String("..") ||
        account.contains(QLatin1Char('/')))
        return {};
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    const QString folder = ZPLocalizedString(QStringLiteral("UserFolder"));
    if (home.isEmpty() || folder.isEmpty() || folder == QLatin1String("UserFolder"))
        return {};
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(folder, {home, account})) +
           QStringLiteral("/localBackup");
}

bool LegacyLocalBackupMarker::write(const QString &profile, const QString &account)
{
    const QString marker = path(profile, account);
    return !marker.isEmpty() && QuarvelOperationFileAccess::replaceFile(marker, QByteArray(), profile);
}
