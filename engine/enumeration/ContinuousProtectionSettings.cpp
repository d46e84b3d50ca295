#include "enumeration/ContinuousProtectionSettings.h"

#include "foundation/ProfileFiles.h"
#include "platform/StringFormat.h"
#include "platform/ZPLocalizedString.h"

QString ContinuousProtectionSettings::pathFor(const QString &user)
{
    return StringFormat::format(ZPLocalizedString(QStringLiteral("CDPFilePath")), {user});
}

QVariantMap ContinuousProtectionSettings::readDictionary(const QString &user, const QString &profile)
{
    if (user.isEmpty())
        return {};
    return ProfileFiles::readPropertyList(pathFor(user), profile).toMap();
}

ContinuousProtectionSettings ContinuousProtectionSettings::read(const QString &user, const QString &profile)
{
    const QVariantMap values = readDictionary(user, profile);
    ContinuousProtectionSettings settings;
    // The settings windows write numbers; older files hold texts ("1").
    settings.enabled = values.value(QStringLiteral("Enabled")).toLongLong();
    settings.frequency = values.value(QStringLiteral("Frequency")).toLongLong();
    settings.userName = values.value(QStringLiteral("Username")).toString();
    return settings;
}
