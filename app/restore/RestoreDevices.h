#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The device pop-up of dedup accounts: which computer's backup the restore tab shows. Entries are
// {identifier, nickname}: the account's device id online, the server root on a local device.
class RestoreDevices {
public:
    using Device = QPair<QString, QString>;

    struct Menu {
        QStringList titles;
        int chosen = -1;           // -1: no entries
        QString thisComputerName;  // the nickname marked "(This Computer)", empty when none
    };

    // `record` is this computer's device record ("device_id", "server_root"; empty when missing).
    // At sign-in this computer's entry is chosen; otherwise the entry of `currentId`, else this
    // computer's, else the first. When several entries qualify the last one wins.
    static Menu menuFor(const QList<Device> &devices, const QVariantMap &record, bool localSource,
                        bool fromLogin, const QString &currentId);
};
