#include "common/platform/DiskDescription.h"

#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString configuredFolder(const QString &key, const QString &fallback)
{
    const QString configured = StandardPath::standardize(ZPLocalizedString(key));
    return configured.startsWith(QLatin1Char('/')) ? configured : fallback;
}

QString readSmallText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// sysfs keeps "removable" on the whole disk; a partition's folder sits inside its disk's.
bool isRemovableDevice(quint32 major, quint32 minor)
{
    const QString sys = configuredFolder(QStringLiteral("SysFsFolderPath"), QStringLiteral("/sys"));
    const QString link = QStringLiteral("%1/dev/block/%2:%3").arg(sys).arg(major).arg(minor);
    QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty())
        return false;
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        device = QFileInfo(device).absolutePath();
    return readSmallText(device + QStringLiteral("/removable")) == QLatin1String("1");
}

bool isHotPlugProtocol(const QString &protocol)
{
    return protocol == QLatin1String("USB") || protocol == QLatin1String("FireWire") ||
           protocol == QLatin1String("Secure Digital");
}

} // namespace

QString DiskDescription::protocolFromProperties(const QMap<QString, QString> &properties,
                                                const QString &deviceName)
{
    const QString bus = properties.value(QStringLiteral("ID_BUS"));
    const QString path = properties.value(QStringLiteral("ID_PATH"));
    if (bus == QLatin1String("usb") || path.contains(QLatin1String("-usb-")))
        return QStringLiteral("USB");
    if (bus == QLatin1String("ieee1394") || path.contains(QLatin1String("ieee1394")))
        return QStringLiteral("FireWire");
    if (properties.value(QStringLiteral("ID_DRIVE_FLASH_SD")) == QLatin1String("1") ||
        path.contains(QLatin1String("-mmc-")) || deviceName.startsWith(QLatin1String("mmcblk")))
        return QStringLiteral("Secure Digital");
    if (path.contains(QLatin1String("-sas-")))
        return QStringLiteral("SAS");
    if (path.contains(QLatin1String("-nvme-")) || deviceName.startsWith(QLatin1String("nvme")))
        return QStringLiteral("PCI-Express");
    if (bus == QLatin1String("ata") || path.contains(QLatin1String("-ata-")))
        return QStringLiteral("SATA");
    if (path.startsWith(QLatin1String("virtio")) || deviceName.startsWith(QLatin1String("vd")))
        return QStringLiteral("Virtual Interface");
    return {};
}

std::optional<DiskDescription> DiskDescription::forDevice(quint32 major, quint32 minor)
{
    if (major == 0)
        return std::nullopt;
    const QString udev =
        configuredFolder(QStringLiteral("UdevDataFolderPath"), QStringLiteral("/run/udev/data"));
    QFile record(QStringLiteral("%1/b%2:%3").arg(udev).arg(major).arg(minor));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    DiskDescription d;
    for (const QByteArray &raw : record.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("E:"))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 2)
                d.mProperties.insert(line.mid(2, eq - 2), line.mid(eq + 1));
        } else if (line.startsWith(QLatin1String("N:"))) {
            d.mDeviceName = line.mid(2);
        }
    }
    d.mProtocol = protocolFromProperties(d.mProperties, d.mDeviceName);
    d.mRemovable = isRemovableDevice(major, minor);
    d.mEjectable = d.mRemovable || isHotPlugProtocol(d.mProtocol);
    // udisks says outright when it knows; otherwise a fixed disk on an internal bus is internal.
    const QString system = d.mProperties.value(QStringLiteral("UDISKS_SYSTEM"));
    d.mInternal = system.isEmpty() ? !d.mEjectable : system == QLatin1String("1");
    return d;
}
