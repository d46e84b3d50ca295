#include "common/account/RsyncPlainPort.h"

#include "common/platform/ZPLocalizedString.h"

namespace RsyncPlainPort {

quint16 number()
{
    const QString key = QStringLiteral("RsyncPlainPort");
    // Without the key the table answers the key itself; anything but a port keeps the default.
    QString value = ZPLocalizedString(key).trimmed();
    if (value.startsWith(QLatin1String("--port=")))
        value.remove(0, 7);
    bool ok = false;
    const uint port = value.toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : kDefault;
}

QString argument()
{
    return QStringLiteral("--port=%1").arg(number());
}

} // namespace RsyncPlainPort
