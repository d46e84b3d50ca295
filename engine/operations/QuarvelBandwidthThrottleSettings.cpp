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

// The profile's own file first: the settings windows write the account's entry there.
QVariant ownEntry(const QString &user, const QString &profile)
{
    const QString own = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("ProfileDaemonPreferencePath")), profile);
    return ProfileFiles::readPropertyList(own, profile).toMap().value(user);
}

QVariant ownEntry(const QString &user, const ProfileContext &context)
{
    const QString own = context.profilePath(QStringLiteral("ProfileDaemonPreferencePath"));
    return own.isEmpty() ? QVariant()
                         : ProfileFiles::readPropertyList(own, context.known()).toMap().value(user);
}

template <typename Who> QVariantMap settingsOf(const QString &user, const Who &who, bool hasProfile)
{
    if (hasProfile && !user.isEmpty()) {
        const QVariant entry = ownEntry(user, who);
        if (isDictionary(entry))
            return entry.toMap();
    }
    const QVariantMap all = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeamonPreferencePath"))));
    const QVariant own = all.value(user);
    return isDictionary(own) ? own.toMap() : all;
}

QVariantMap settingsOf(const QString &user, const QString &profile)
{
    return settingsOf(user, profile, !profile.isEmpty());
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

QuarvelBandwidthThrottleSettings::Current
QuarvelBandwidthThrottleSettings::currentIn(const QVariantMap &settings)
{
    const QString key = keyIn(settings);
    const QVariant value = settings.value(key);
    return {key, value.isValid() && !value.toString().isEmpty() ? value.toString() : QStringLiteral("100")};
}

QString QuarvelBandwidthThrottleSettings::currentValue(const QString &user, const QString &profile)
{
    return currentIn(settingsOf(user, profile)).value;
}

QuarvelBandwidthThrottleSettings::Current
QuarvelBandwidthThrottleSettings::current(const QString &user, const ProfileContext &context)
{
    return currentIn(settingsOf(user, context, !context.profile.isEmpty()));
}
