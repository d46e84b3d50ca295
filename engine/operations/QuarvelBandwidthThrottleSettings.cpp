#include "operations/QuarvelBandwidthThrottleSettings.h"

#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"

#include <QFileInfo>
#include <QVariantMap>

namespace {
QVariantMap settingsOf(const QString &user)
{
    const QVariantMap all = PropertyList::readDictionary(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeamonPreferencePath"))));
    const QVariant own = all.value(user);
    return own.metaType().id() == QMetaType::QVariantMap ? own.toMap() : all;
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

QString QuarvelBandwidthThrottleSettings::currentKey(const QString &user)
{
    return keyIn(settingsOf(user));
}

QString QuarvelBandwidthThrottleSettings::currentValue(const QString &user)
{
    const QVariantMap settings = settingsOf(user);
    const QVariant value = settings.value(keyIn(settings));
    return value.isValid() && !value.toString().isEmpty() ? value.toString() : QStringLiteral("100");
}
