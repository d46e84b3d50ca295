#include "engine/enumeration/ContinuousProtectionSettings.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"

QString ContinuousProtectionSettings::pathFor(const QString &user, const QString &profile)
{
    // The profile's own file: its applications write it, the console with the user's rights.
    return ProfileAccountFiles::path(QStringLiteral("CDPFilePath"), profile, user);
}

QVariantMap ContinuousProtectionSettings::readDictionary(const QString &user, const QString &profile)
{
    const QString path = user.isEmpty() ? QString() : pathFor(user, profile);
    if (path.isEmpty())
        return {};
    return ProfileFiles::readDictionary(path, profile);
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
