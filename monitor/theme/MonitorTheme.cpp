#include "monitor/theme/MonitorTheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

std::optional<int> MonitorTheme::portalColorScheme(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The value comes wrapped in one or two variants, depending on the portal's version.
    QVariant value = reply.arguments().first();
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const int scheme = value.toInt(&ok);
    return ok ? std::optional<int>(scheme) : std::nullopt;
}

bool MonitorTheme::isDark(std::optional<int> portalScheme, bool paletteIsDark)
{
    if (portalScheme == 1)
        return true;
    if (portalScheme == 2)
        return false;
    return paletteIsDark;
}

MonitorTheme::ButtonColours MonitorTheme::buttonColours(bool dark)
{
    if (dark)
        return {QColor(84, 84, 84), QColor(101, 101, 101), QColor(84, 84, 84), QColor(Qt::white)};
    return {QColor(234, 240, 244), QColor(169, 214, 244), QColor(0, 113, 188), QColor(0, 113, 188)};
}

QString MonitorTheme::statusImage(const QString &current, bool dark, const std::function<bool(const QString &)> &exists)
{
    const QString base = QString(current).remove(QStringLiteral("_alt"));
    if (!dark)
        return base;
    const QString alternate = base + QStringLiteral("_alt");
    return exists && exists(alternate) ? alternate : base;
}
