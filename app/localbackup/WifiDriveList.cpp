#include "app/localbackup/WifiDriveList.h"

#include "common/account/QVSupportFileManager.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kName = QStringLiteral("WifiName");
// The name the shared reader of the list (ZPUtility's destination-drive check) uses.
const QString kVolumes = QStringLiteral("WifrOdovu");
} // namespace

std::optional<WifiDriveList::List> WifiDriveList::read() const
{
    const QVariant root = PropertyList::read(mPath);
    if (root.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = root.toMap();
    List list;
    list.wifiName = map.value(kName).toString();
    const QVariant volumes = map.value(kVolumes);
    if (volumes.typeId() == QMetaType::QString)
        list.volumes = QStringList{volumes.toString()};
    else
        list.volumes = volumes.toStringList();
    return list;
}

bool WifiDriveList::record(const QString &volume, const QString &network) const
{
    List list{network, {volume}};
    const std::optional<List> old = read();
    if (old && old->wifiName == network) {
        list.volumes = old->volumes;
        if (!list.volumes.contains(volume))
            list.volumes.append(volume);
    }
    QDir().mkpath(QFileInfo(mPath).path());
    return PropertyList::write(mPath, QVariantMap{{kName, list.wifiName}, {kVolumes, list.volumes}});
}
