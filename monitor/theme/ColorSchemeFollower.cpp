#include "monitor/theme/ColorSchemeFollower.h"

#include <QDBusMessage>
#include <QDBusVariant>

ColorSchemeFollower::ColorSchemeFollower(const QDBusConnection &bus, QObject *parent) : QObject(parent)
{
    QDBusConnection connection(bus);
    mFollowing = connection.isConnected() &&
                 connection.connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                                    QStringLiteral("/org/freedesktop/portal/desktop"),
                                    QStringLiteral("org.freedesktop.portal.Settings"),
                                    QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
}

void ColorSchemeFollower::settingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments.at(0).toString() != QLatin1String("org.freedesktop.appearance") ||
        arguments.at(1).toString() != QLatin1String("color-scheme"))
        return;
    // The value comes in a variant, sometimes in two; anything but a number the portal defines is ignored.
    QVariant scheme = arguments.at(2);
    while (scheme.userType() == qMetaTypeId<QDBusVariant>())
        scheme = scheme.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = scheme.toUInt(&ok);
    if (ok && number <= 2)
        emit colorSchemeChanged(int(number));
}
