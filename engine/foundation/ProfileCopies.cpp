#include "engine/foundation/ProfileCopies.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

namespace {

const QString kListing = QStringLiteral("LDBDetailsFilePath");
const QString kDevice = QStringLiteral("DeviceInfoPath");

// The engine's own file of `key` for the account, in its root-only folder.
QVariantMap engineKept(const QString &key, const QString &account)
{
    if (account.isEmpty() || account.contains(QLatin1Char('/')))
        return {};
    return PropertyList::readDictionary(
        StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {account})));
}

} // namespace

bool ProfileCopies::listingDetails(const QString &account, const QVariantMap &details, const QString &profile)
{
    QVariantMap copy = details;
    copy.remove(QStringLiteral("Password"));
    return ProfileAccountFiles::writeCopy(kListing, account, copy, profile);
}

bool ProfileCopies::deviceInformation(const QString &account, const QVariantMap &info, const QString &profile)
{
    return ProfileAccountFiles::writeCopy(kDevice, account, info, profile);
}

void ProfileCopies::handAtSignIn(const QString &account, const QString &profile)
{
    if (profile.isEmpty())
        return;
    if (const QVariantMap details = engineKept(kListing, account); !details.isEmpty())
        listingDetails(account, details, profile);
    QVariantMap device = engineKept(kDevice, account);
    if (device.isEmpty())
        device = PropertyList::readDictionary(StandardPath::standardize(ZPLocalizedString(QStringLiteral("RootDeviceInfoPath"))))
                     .value(account)
                     .toMap();
    if (!device.isEmpty())
        deviceInformation(account, device, profile);
}
