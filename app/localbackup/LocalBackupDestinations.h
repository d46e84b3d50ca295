#pragma once

#include "common/foundation/DBPathsFile.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class MultipleComputerState;

// The local backup view's destinations: the volumes mounted below the volumes root, the current
// Wi-Fi network's entry, the chosen destination and the one missing while its drive is away. The
// pop-up and the destination window show `menuTitles()` and `volumesDetails()`; mounts and unmounts
// come from the volume watch. "DestinationDriveSelected" is the signal of that name.
class WifiShareMounter;

class LocalBackupDestinations : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The drive-permissions file; volume name to writability.
        QString drivePermissionsPath;
        // The Wi-Fi drive list; its volumes are moved to the end of the menu.
        QString wifiDriveListPath;
        // The current Wi-Fi network's name when a Wi-Fi device is reached (null: none).
        std::function<QString()> wifiName;
        // Whether the current user may write and read the folder.
        std::function<bool(const QString &path)> writable;
        // Mounts a Wi-Fi device's share; none: Wi-Fi destinations cannot be mounted.
        WifiShareMounter *mounter = nullptr;
        // The Wi-Fi interface's gateway, written to the device address file after a mount.
        std::function<QString()> gateway;
        QString deviceAddressPath;
    };

    explicit LocalBackupDestinations(Options options, QObject *parent = nullptr);

    void addVolumesToPopupButton();
    // A mount or unmount of the volume at `devicePath`.
    void updateVolumes(bool mounted, const QString &devicePath);
    // Applies a chosen destination; a Wi-Fi network or a discovered device (an entry with an
    // IpAddress) mounts its share first.
    void clickedDestMenu(const QString &name, const QVariantMap &chosenEntry = {});
    void addLastSelectedDestinationVolumeIfEjected(const QString &name);

    // The destination window's OK on an entry: the choice is applied, the account's
    // "LocalBackupPath" stored and, when the device information exists, "dbpaths.xml" rewritten
    // on the drive. The path of the file written, or null.
    struct Selection {
        QVariantMap entry;
        QString shownDestination; // the destination field's text
        QString account;
        QString multiplePCStatePath;
        QString deviceInfoPath;
        QString mpcName;
        DBPathsFile::Trace trace{};
    };
    QString selectVolume(const Selection &selection);
    void removeLastSeletedVolumeFromMenu();
    // Discovered Wi-Fi storage devices join the destinations of the window (not the pop-up); a
    // name already offered is not offered twice.
    void addDiscoveredDevices(const QList<QVariantMap> &entries);

    const QStringList &menuTitles() const { return mMenuTitles; }
    const QVariantList &volumesDetails() const { return mVolumesDetails; }
    QString mLocalVolume() const { return mLocalVolumeName; }
    void setMLocalVolume(const QString &name) { mLocalVolumeName = name; }
    QString mLastUnmountedDevice() const { return mLastUnmounted; }
    QString latestDrive() const { return mLatestDrive; }
    bool mIsWifiVolumeClicked() const { return mWifiVolumeClicked; }
    void setMIsWifiVolumeClicked(bool clicked) { mWifiVolumeClicked = clicked; }

    // The account's "LocalBackupPath" of the multiple-computer state; null when missing.
    static QString fetchVolumeName(const MultipleComputerState &state, const QString &account);
    // Sets it in the file, only when the account's entry (the machine-wide one when the file has
    // none) names this computer's folder.
    static bool storeLocalBackupPath(const QString &statePath, const QString &account, const QString &shown);

signals:
    // Without user information: a destination was chosen; {WifiVolumeMounted: true}; or
    // {UnmountedVolumnPath: path} for a volume that went and was not the destination.
    void DestinationDriveSelected(const QVariantMap &userInfo);

private:
    bool hasEntry(const QString &name) const;
    void chooseWifiDestination(const QVariantMap &entry);
    void addEntry(const QString &name, const QString &image = {});

    Options mOptions;
    QStringList mMenuTitles;
    QVariantList mVolumesDetails;
    QString mLocalVolumeName;
    QString mLastUnmounted;
    QString mLatestDrive;
    bool mWifiVolumeClicked = false;
};
