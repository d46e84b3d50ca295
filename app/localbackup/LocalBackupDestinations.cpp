#include "app/localbackup/LocalBackupDestinations.h"

#include "common/account/MultipleComputerState.h"

#include "common/foundation/DBPathsFile.h"
#include "app/localbackup/WifiDriveList.h"
#include "app/localbackup/WifiShareMounter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {
const QString kPath = QStringLiteral("path");
const QString kImage = QStringLiteral("imageIcon");

bool accessible(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}
} // namespace

LocalBackupDestinations::LocalBackupDestinations(Options options, QObject *parent)
    : QObject(parent), mOptions(std::move(options))
{
    if (!mOptions.writable)
        mOptions.writable = accessible;
}

bool LocalBackupDestinations::hasEntry(const QString &name) const
{
    for (const QVariant &entry : mVolumesDetails)
        if (entry.toMap().value(kPath).toString() == name)
            return true;
    return false;
}

void LocalBackupDestinations::addEntry(const QString &name, const QString &image)
{
    mVolumesDetails.append(QVariantMap{{kPath, name}, {kImage, image}});
}

void LocalBackupDestinations::addVolumesToPopupButton()
{
    QVariantMap permissions;
    mMenuTitles.clear();
    mVolumesDetails.clear();
    for (const SystemLocations::Volume &volume : SystemLocations::mountedVolumes()) {
        if (!QFileInfo(volume.mountPoint).isDir() || mMenuTitles.contains(volume.name))
            continue;
        permissions.insert(volume.name,
                           mOptions.writable(volume.mountPoint) ? QStringLiteral("1") : QStringLiteral("0"));
        mMenuTitles.append(volume.name);
        addEntry(volume.name);
    }
    if (!mOptions.drivePermissionsPath.isEmpty()) {
        QDir().mkpath(QFileInfo(mOptions.drivePermissionsPath).path());
        PropertyList::write(mOptions.drivePermissionsPath, permissions);
    }
    const QString network = mOptions.wifiName ? mOptions.wifiName() : QString();
    QVariantList wifiEntries;
    if (!network.isEmpty()) {
        wifiEntries.append(QVariantMap{{kPath, network}, {kImage, QStringLiteral("WifiDrive")}});
        if (!mMenuTitles.contains(network))
            mMenuTitles.append(network);
    }
    // Volumes of the Wi-Fi device go to the end, in their order.
    if (!mOptions.wifiDriveListPath.isEmpty())
        if (const auto list = WifiDriveList(mOptions.wifiDriveListPath).read()) {
            QStringList moved;
            for (const QString &title : std::as_const(mMenuTitles))
                if (list->volumes.contains(title))
                    moved.append(title);
            for (const QString &title : std::as_const(moved)) {
                mMenuTitles.removeOne(title);
                mMenuTitles.append(title);
            }
        }
    mVolumesDetails += wifiEntries;
}

void LocalBackupDestinations::updateVolumes(bool mounted, const QString &devicePath)
{
    const QString name = QFileInfo(devicePath).fileName();
    if (mounted) {
        if (!mOptions.drivePermissionsPath.isEmpty()) {
            const QVariant read = PropertyList::read(mOptions.drivePermissionsPath);
            if (read.typeId() == QMetaType::QVariantMap) {
                QVariantMap permissions = read.toMap();
                permissions.insert(name, mOptions.writable(devicePath));
                PropertyList::write(mOptions.drivePermissionsPath, permissions);
            }
        }
        mLatestDrive = name;
        const QString network = mOptions.wifiName ? mOptions.wifiName() : QString();
        if (mWifiVolumeClicked && !mOptions.wifiDriveListPath.isEmpty())
            WifiDriveList(mOptions.wifiDriveListPath).record(name, network);
        if (!hasEntry(name)) {
            if (!mMenuTitles.contains(name))
                mMenuTitles.append(name);
            addEntry(name);
        }
        if (mLastUnmounted == name)
            mLastUnmounted.clear();
        if (mWifiVolumeClicked) {
            mLocalVolumeName = name;
            emit DestinationDriveSelected({{QStringLiteral("WifiVolumeMounted"), true}});
            mWifiVolumeClicked = false;
        }
        return;
    }
    if (name != mLocalVolumeName) {
        mLastUnmounted.clear();
        for (qsizetype i = 0; i < mVolumesDetails.size(); ++i)
            if (mVolumesDetails.at(i).toMap().value(kPath).toString() == name) {
                mVolumesDetails.removeAt(i);
                break;
            }
        mMenuTitles.removeOne(name);
        emit DestinationDriveSelected({{QStringLiteral("UnmountedVolumnPath"), devicePath}});
        return;
    }
    // The destination went: it stays listed and chosen, marked missing.
    mLastUnmounted = name;
}

void LocalBackupDestinations::clickedDestMenu(const QString &name, const QVariantMap &chosenEntry)
{
    mLocalVolumeName = name;
    const QString network = mOptions.wifiName ? mOptions.wifiName() : QString();
    if (chosenEntry.value(QStringLiteral("IpAddress")).toString().isEmpty() &&
        (network.isEmpty() || name != network)) {
        emit DestinationDriveSelected({});
        return;
    }
    chooseWifiDestination(chosenEntry);
}

void LocalBackupDestinations::chooseWifiDestination(const QVariantMap &entry)
{
    mWifiVolumeClicked = true;
    const QString address =
        entry.value(QStringLiteral("IpAddress")).toString().section(QLatin1Char(':'), 0, 0);
    const QString host = address.isEmpty() && mOptions.gateway ? mOptions.gateway() : address;
    const bool mounted = mOptions.mounter && mOptions.mounter->mountDevice(host);
    const std::optional<WifiDriveList::List> list = mOptions.wifiDriveListPath.isEmpty()
                                                        ? std::nullopt
                                                        : WifiDriveList(mOptions.wifiDriveListPath).read();
    if (!mounted) {
        // A failed mount must not make the next unrelated mount the destination.
        mWifiVolumeClicked = false;
        if (list && !list->volumes.isEmpty() && mMenuTitles.contains(list->volumes.last()))
            mLocalVolumeName = list->volumes.last();
        emit DestinationDriveSelected({});
        return;
    }
    if (list && !list->volumes.isEmpty()) {
        for (qsizetype i = 0; i < mVolumesDetails.size(); ++i)
            if (list->volumes.contains(mVolumesDetails.at(i).toMap().value(kPath).toString())) {
                mVolumesDetails.append(mVolumesDetails.takeAt(i));
                break;
            }
        mLocalVolumeName = list->volumes.last();
    }
    emit DestinationDriveSelected({{QStringLiteral("WifiVolumeMounted"), true}});
    const QString gateway = mOptions.gateway ? mOptions.gateway() : QString();
    if (!gateway.isEmpty() && !mOptions.deviceAddressPath.isEmpty()) {
        QDir().mkpath(QFileInfo(mOptions.deviceAddressPath).path());
        SafeFile::replace(mOptions.deviceAddressPath, gateway.toUtf8());
    }
}

void LocalBackupDestinations::addLastSelectedDestinationVolumeIfEjected(const QString &name)
{
    if (name.isEmpty())
        return;
    if (hasEntry(name)) {
        mLocalVolumeName = name;
        return;
    }
    mLastUnmounted = name;
    if (!mMenuTitles.contains(name))
        mMenuTitles.append(name);
    mLocalVolumeName = name;
    addEntry(name);
}

QString LocalBackupDestinations::selectVolume(const Selection &selection)
{
    const QString name = selection.entry.value(kPath).toString();
    if (name.isEmpty())
        return {};
    clickedDestMenu(name, selection.entry);
    storeLocalBackupPath(selection.multiplePCStatePath, selection.account, selection.shownDestination);
    const QVariant info = PropertyList::read(selection.deviceInfoPath);
    if (info.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap device = info.toMap();
    const Result<QString> written = DBPathsFile::createDBPathsXML(
        SystemLocations::volumePath(mLocalVolumeName),
        {device.value(QStringLiteral("server_root")).toString(),
         device.value(QStringLiteral("device_id")).toString(), selection.account, selection.mpcName},
        selection.trace);
    return written ? written.value() : QString();
}

void LocalBackupDestinations::removeLastSeletedVolumeFromMenu()
{
    if (mLastUnmounted.isEmpty())
        return;
    for (qsizetype i = 0; i < mVolumesDetails.size(); ++i)
        if (mVolumesDetails.at(i).toMap().value(kPath).toString() == mLastUnmounted) {
            mVolumesDetails.removeAt(i);
            break;
        }
    mMenuTitles.removeOne(mLastUnmounted);
    mLastUnmounted.clear();
}

void LocalBackupDestinations::addDiscoveredDevices(const QList<QVariantMap> &entries)
{
    for (const QVariantMap &entry : entries) {
        const QString name = entry.value(kPath).toString();
        if (name.isEmpty() || hasEntry(name))
            continue;
        QVariantMap shown = entry;
        shown.insert(kImage, QStringLiteral("WifiDrive"));
        mVolumesDetails.append(shown);
    }
}

QString LocalBackupDestinations::fetchVolumeName(const MultipleComputerState &state, const QString &account)
{
    const QVariant path = state.entry(account).value(MultipleComputerState::kLocalBackupPath);
    return path.isValid() ? path.toString() : QString();
}

bool LocalBackupDestinations::storeLocalBackupPath(const QString &statePath, const QString &account,
                                                   const QString &shown)
{
    // An account not yet in the file starts from the machine-wide entry the readers saw.
    return MultipleComputerState::updateEntry(
        statePath, account,
        [&](QVariantMap &entry) {
            if (!entry.contains(MultipleComputerState::kFolderName))
                return false;
            entry.insert(MultipleComputerState::kLocalBackupPath, shown);
            return true;
        },
        MultipleComputerState::readFile(MultipleComputerState::machineWidePath()).entry(account));
}
