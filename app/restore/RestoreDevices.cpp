#include "app/restore/RestoreDevices.h"

#include "common/platform/ZPLocalizedString.h"

RestoreDevices::Menu RestoreDevices::menuFor(const QList<Device> &devices, const QVariantMap &record,
                                             bool localSource, bool fromLogin, const QString &currentId)
{
    Menu menu;
    const bool haveRecord = !record.isEmpty();
    const QString deviceId = record.value(QStringLiteral("device_id")).toString();
    const QString serverRoot = record.value(QStringLiteral("server_root")).toString();
    const QString mine = ZPLocalizedString(QStringLiteral("%@ (This Computer)"));
    int chosen = -1;
    int thisComputer = -1;
    for (int index = 0; index < devices.size(); ++index) {
        const Device &device = devices.at(index);
        QString title = device.second;
        if (haveRecord) {
            const bool isMine = (!deviceId.isEmpty() && device.first == deviceId) ||
                                (localSource && !serverRoot.isEmpty() && device.first == serverRoot);
            if (fromLogin) {
                if (device.first == (localSource ? serverRoot : deviceId) && !device.first.isEmpty())
                    chosen = index;
            } else if (device.first == currentId && !currentId.isEmpty()) {
                chosen = index;
            }
            if (isMine) {
                title = QString(mine).replace(QStringLiteral("%@"), device.second);
                menu.thisComputerName = device.second;
                thisComputer = index;
            }
        } else if (!fromLogin && device.first == currentId && !currentId.isEmpty()) {
            chosen = index;
        }
        menu.titles << title;
    }
    if (devices.isEmpty())
        return menu;
    if (chosen < 0)
        chosen = thisComputer >= 0 ? thisComputer : 0;
    menu.chosen = chosen;
    return menu;
}
