#include "engine/operations/QuarvelBandwidthThrottleSettings.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>
#include <QVariantMap>

namespace {
bool isDictionary(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

QVariantMap settingsOf(const QString &user, const QString &profile)
{
    // The profile's own file first: the settings windows write the account's entry there.
    if (!profile.isEmpty() && !user.isEmpty()) {
        const QString own = SystemLocations::expandTildeForProfile(
            ZPLocalizedString(QStringLiteral("ProfileDaemonPreferencePath")), profile);
        const QVariant entry = ProfileFiles::readPropertyList(own, profile).toMap().value(user);
        if (isDictionary(entry))
            return entry.toMap();
    }
    const QVariantMap all = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeamonPreferencePath"))));
    const QVariant own = all.value(user);
    return isDictionary(own) ? own.toMap() : all;
}

QString keyIn(const QVariantMap &settings)
{
    if (!settings.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool())
        return QStringLiteral("BandwidthThrottleKey");
    const QString idleMarker =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("SystemIdleStateFilePath")));
    return QFileInfo::exists(idleMarker) ? QStringLiteral("BandwidthThrottleForIdleKey")
                                         : QStringLiteral("BandwidthThrottleAutoPauseKey");
}
} // namespace

QVariantMap QuarvelBandwidthThrottleSettings::settings(const QString &user, const QString &profile)
{
    return settingsOf(user, profile);
}

QString QuarvelBandwidthThrottleSettings::currentKey(const QString &user, const QString &profile)
{
    return keyIn(settingsOf(user, profile));
}

QString QuarvelBandwidthThrottleSettings::currentValue(const QString &user, const QString &profile)
{
    const QVariantMap settings = settingsOf(user, profile);
    const QVariant value = settings.value(keyIn(settings));
    return value.isValid() && !value.toString().isEmpty() ? value.toString() : QStringLiteral("100");
}
