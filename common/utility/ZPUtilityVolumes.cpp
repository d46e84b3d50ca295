#include "common/utility/ZPUtilityBase.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/DiskDescription.h"
#include "common/platform/MainBundle.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <mutex>
#include <sys/stat.h>

namespace {

const QString kBackupsFolder = QStringLiteral("Backups.backupdb");

// The set of network and external drive mount points, kept for the process.
std::mutex gDevicesMutex;
QSet<QString> gNetworkDevices;

bool isEngine()
{
    return MainBundle::application() == MainBundle::Application::Engine;
}

QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.section(QLatin1Char('/'), -1);
}

bool isHidden(const QString &mountPoint)
{
    return lastComponent(mountPoint).startsWith(QLatin1Char('.'));
}

// Mounts below the volumes root, at any depth: udisks mounts at <root>/<user>/<label>.
QList<MountTable::Mount> volumeMounts(const QList<MountTable::Mount> &mounts)
{
    const QString root = SystemLocations::volumesRoot() + QLatin1Char('/');
    QList<MountTable::Mount> out;
    for (const MountTable::Mount &mount : mounts) {
        if (mount.mountPoint.startsWith(root) && QFileInfo(mount.mountPoint).isDir())
            out.append(mount);
    }
    return out;
}

std::optional<DiskDescription> descriptionOf(const MountTable::Mount &mount)
{
    return DiskDescription::forDevice(mount.major, mount.minor);
}

std::optional<DiskDescription> descriptionOfPath(const QString &path)
{
    const auto mount = MountTable::mountHolding(path, MountTable::mounts());
    return mount ? descriptionOf(*mount) : std::nullopt;
}

bool isExternalDrive(const DiskDescription &disk)
{
    static const QStringList alwaysExternal = {QStringLiteral("USB"), QStringLiteral("FireWire"),
                                               QStringLiteral("Secure Digital")};
    static const QStringList externalWhenNotInternal = {QStringLiteral("SAS"), QStringLiteral("PCI-Express"),
                                                        QStringLiteral("SATA")};
    return alwaysExternal.contains(disk.protocol()) ||
           (externalWhenNotInternal.contains(disk.protocol()) && !disk.isInternal());
}

void addNetworkDevice(const QString &path)
{
    std::lock_guard lock(gDevicesMutex);
    gNetworkDevices.insert(path);
}

QString readDestinationText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

} // namespace

QStringList ZPUtilityBase::listMountedVolumesPaths()
{
    QStringList paths{QStringLiteral("/")};
    for (const MountTable::Mount &mount : volumeMounts(MountTable::mounts()))
        paths.append(mount.mountPoint);
    return paths;
}

QStringList ZPUtilityBase::getListOfVolume()
{
    QStringList paths;
    for (const MountTable::Mount &mount : volumeMounts(MountTable::mounts())) {
        if (!isHidden(mount.mountPoint) && !MountTable::isNetworkFileSystem(mount))
            paths.append(mount.mountPoint);
    }
    return paths;
}

QStringList ZPUtilityBase::getLocalDrive()
{
    QStringList paths;
    for (const MountTable::Mount &mount : volumeMounts(MountTable::mounts())) {
        if (!MountTable::isNetworkFileSystem(mount))
            paths.append(mount.mountPoint);
    }
    return paths;
}

bool ZPUtilityBase::isVolume(const QString &path)
{
    return !path.isEmpty() && MountTable::mountAt(path, MountTable::mounts()).has_value();
}

bool ZPUtilityBase::isNetworkVolume(const QString &path)
{
    const auto mount = MountTable::mountAt(path, MountTable::mounts());
    return mount && MountTable::isNetworkFileSystem(*mount);
}

bool ZPUtilityBase::isConnectedViaUSB(const QString &path)
{
    const auto disk = descriptionOfPath(path);
    return disk && disk->protocol() == QLatin1String("USB");
}

bool ZPUtilityBase::isConnectedViaNetworkOrUSB(const QString &path)
{
    const auto disk = descriptionOfPath(path);
    return disk && disk->protocol() != QLatin1String("SATA");
}

bool ZPUtilityBase::isFATFileSystem(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const auto mount = MountTable::mountHolding(path, MountTable::mounts());
    if (!mount)
        return false;
    const QString type = mount->fileSystemType.toLower();
    return type == QLatin1String("vfat") || type == QLatin1String("msdos") || type == QLatin1String("fat");
}

void ZPUtilityBase::writeAppleFileSystemPartionDetails()
{
    QVariantList partitions;
    for (const MountTable::Mount &mount : MountTable::mounts()) {
        if (MountTable::isBlockDevice(mount) && !partitions.contains(mount.mountPoint))
            partitions.append(mount.mountPoint);
    }
    const QString path =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("systemDiskPartitionDetails")));
    // The list lives in the process's own data folder, which a fresh machine does not have yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!PropertyList::write(path, partitions, PropertyList::Format::Xml, &error))
        qInfo("Partition list not written: %s", qPrintable(error));
}

void ZPUtilityBase::listOfNetworkDevices()
{
    QStringList shares;
    for (const MountTable::Mount &mount : MountTable::mounts()) {
        if (MountTable::isNetworkFileSystem(mount))
            shares.append(mount.mountPoint);
    }
    // In the engine a mount point counts only for the paths below it.
    for (const QString &share : shares)
        addNetworkDevice(isEngine() ? share + QLatin1Char('/') : share);
}

void ZPUtilityBase::getUsbDeviceList()
{
    QString report;
    for (const MountTable::Mount &mount : MountTable::mounts()) {
        if (mount.mountPoint != QLatin1String("/") &&
            !mount.mountPoint.startsWith(SystemLocations::volumesRoot() + QLatin1Char('/')))
            continue;
        if (isHidden(mount.mountPoint))
            continue;
        const auto disk = descriptionOf(mount);
        if (!disk)
            continue;
        if (!disk->protocol().isEmpty()) {
            report += QStringLiteral(
                          "Disk: %1\n- Protocol: %2\n- Removable: %3\n- Ejectable: %4\n- Internal: %5\n\n")
                          .arg(lastComponent(mount.mountPoint), disk->protocol())
                          .arg(int(disk->isRemovable()))
                          .arg(int(disk->isEjectable()))
                          .arg(int(disk->isInternal()));
        }
        if (isExternalDrive(*disk))
            addNetworkDevice(mount.mountPoint);
    }
    static std::once_flag reported;
    std::call_once(reported, [&report] {
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral(" ") + report, true);
    });
}

void ZPUtilityBase::updateListOfNetworkDevices()
{
    {
        std::lock_guard lock(gDevicesMutex);
        gNetworkDevices.clear();
    }
    listOfNetworkDevices();
    getUsbDeviceList();
}

bool ZPUtilityBase::IsNetworkDrive(const QString &path)
{
    QSet<QString> devices;
    {
        std::lock_guard lock(gDevicesMutex);
        devices = gNetworkDevices;
    }
    for (const QString &device : devices) {
        if (device.isEmpty())
            continue;
        // An entry ending in "/" (the engine's shares) covers what lies below it, not itself.
        if (device.endsWith(QLatin1Char('/')) ? path.startsWith(device)
                                              : path == device || path.startsWith(device + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool ZPUtilityBase::AnyNetworkDevices()
{
    std::lock_guard lock(gDevicesMutex);
    return !gNetworkDevices.isEmpty();
}

// The drive list's "WifrOdovu" entry against the destination drive's name; converts the older
// single-text form to a list in place.
int ZPUtilityBase::wifiDiskAnswer(const QString &listPath, const QString &destinationPath)
{
    if (!QFileInfo::exists(listPath))
        return 0;
    QVariantMap drives = PropertyList::readDictionary(listPath);
    const QVariant entry = drives.value(QStringLiteral("WifrOdovu"));
    const QString destination = lastComponent(readDestinationText(destinationPath));
    const int type = entry.metaType().id();
    if (type == QMetaType::QString) {
        const QString name = entry.toString();
        drives.insert(QStringLiteral("WifrOdovu"), QVariantList{name});
        PropertyList::write(listPath, drives);
        return name == destination ? 1 : 0;
    }
    if (type == QMetaType::QVariantList) {
        for (const QVariant &name : entry.toList()) {
            if (name.toString() == destination)
                return 1;
        }
        return 0;
    }
    return -1;
}

int ZPUtilityBase::isWifiDiskForUser(const QString &user)
{
    const QString console = currentConsoleUserName();
    const QString home = SystemLocations::homeDirectoryForProfile(console);
    if (home.isEmpty())
        return 0;
    const QString listValue = ZPLocalizedString(QStringLiteral("WifrOdovuPath"));
    const QString listPath =
        listValue.contains(QLatin1String("%@"))
            ? StandardPath::standardize(ZPLoggerSupport::stringWithFormat(listValue, {home}))
            : StandardPath::standardize(SystemLocations::expandTildeForProfile(listValue, console));
    const QString destinationPath = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("DestinationDrivePath")), {home, user}));
    // Both files lie in the console user's folder and the older list form is rewritten there: the
    // engine reads and writes them with that user's rights, so a link planted there reaches
    // nothing of root's and the rewritten list stays the user's.
    int answer = 0;
    UserFileIdentity::runForProfileIfKnown(console, [&] {
        answer = wifiDiskAnswer(listPath, destinationPath);
        return true;
    });
    return answer;
}

QStringList ZPUtilityBase::timeMachineFolders()
{
    QStringList folders;
    for (const QString &volume : listMountedVolumesPaths()) {
        const QString folder = volume == QLatin1String("/") ? QLatin1Char('/') + kBackupsFolder
                                                            : volume + QLatin1Char('/') + kBackupsFolder;
        if (QFileInfo::exists(folder))
            folders.append(folder);
    }
    return folders;
}

bool ZPUtilityBase::isTimeMachineFolderPresent()
{
    for (const QString &folder : timeMachineFolders()) {
        if (QFileInfo(folder).isDir())
            return true;
    }
    return false;
}

bool ZPUtilityBase::isTimeMachineFolderPresentLocallyAndInBackupSet(const QStringList &paths)
{
    if (!isTimeMachineFolderPresent())
        return false;
    for (const QString &path : paths) {
        if (path.contains(kBackupsFolder))
            return true;
    }
    return false;
}
