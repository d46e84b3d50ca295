#include "engine/foundation/DeviceInfoFiles.h"

#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>
#include <QVariantMap>

#include <unistd.h>

namespace {

bool enginesOwnFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && info.ownerId() == geteuid();
}

} // namespace

QString DeviceInfoFiles::deviceIdForAccount(const QString &account)
{
    if (account.isEmpty() || account.contains(QLatin1Char('/')) || account == QLatin1String("..") ||
        account == QLatin1String("."))
        return {};
    const QString own = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("DeviceInfoPath")), {account}));
    if (QFileInfo::exists(own))
        return enginesOwnFile(own)
                   ? PlistValue::stringValue(PropertyList::readDictionary(own).value(QStringLiteral("device_id")))
                   : QString();
    const QString shared = StandardPath::standardize(ZPLocalizedString(QStringLiteral("RootDeviceInfoPath")));
    if (!enginesOwnFile(shared))
        return {};
    return PlistValue::stringValue(
        PropertyList::readDictionary(shared).value(account).toMap().value(QStringLiteral("device_id")));
}
