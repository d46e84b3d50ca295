#include "engine/driver/DriverPorts.h"

#include "common/platform/ZPLocalizedString.h"

namespace DriverPorts {

QString bare(const QString &configured)
{
    QString value = configured.trimmed();
    if (value.startsWith(QLatin1String("--port=")))
        value = value.mid(7).trimmed();
    return value;
}

QString configured(const QString &key)
{
    const QString value = ZPLocalizedString(key);
    // A missing key answers with the key itself.
    return value == key ? QString() : bare(value);
}

} // namespace DriverPorts
