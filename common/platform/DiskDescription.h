#pragma once

#include <QMap>
#include <QString>

#include <optional>

// What the system knows of the disk behind a block device: its udev properties (the database
// folder "UdevDataFolderPath", normally /run/udev/data) and its sysfs flags ("SysFsFolderPath",
// normally /sys). Both are settings so tests hand in fixtures.
class DiskDescription {
public:
    // Nothing when udev holds no record of the device: file systems without a block device
    // (network shares, tmpfs) have no description.
    static std::optional<DiskDescription> forDevice(quint32 major, quint32 minor);

    // The connection in the words the drive rules use: "USB", "FireWire", "Secure Digital", "SAS",
    // "PCI-Express", "SATA", "Virtual Interface"; empty when unknown.
    QString protocol() const { return mProtocol; }
    bool isRemovable() const { return mRemovable; }
    bool isEjectable() const { return mEjectable; }
    bool isInternal() const { return mInternal; }
    QString deviceName() const { return mDeviceName; }
    QMap<QString, QString> properties() const { return mProperties; }

    // The protocol named by a set of udev properties and the kernel's device name.
    static QString protocolFromProperties(const QMap<QString, QString> &properties,
                                          const QString &deviceName);

private:
    QString mProtocol;
    QString mDeviceName;
    QMap<QString, QString> mProperties;
    bool mRemovable = false;
    bool mEjectable = false;
    bool mInternal = false;
};
