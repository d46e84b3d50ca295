#include "app/signin/QVDestinationDrive.h"

#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVSignInContext.h"
#include "app/signin/QVSignInHost.h"
#include "common/account/MultipleComputerState.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

bool accessWritable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

QStringList pathsOf(const QString &file)
{
    return PropertyList::read(file).toStringList();
}

} // namespace

QVDestinationDrive::QVDestinationDrive(QVSignInContext *context)
    : mContext(context), mWritable(&accessWritable), mInstallationVolume([] { return QStringLiteral("/"); })
{
}

QString QVDestinationDrive::destinationAtSignIn()
{
    const QString drivePath = QVAccountFiles::catalogue(QVAccountFiles::DestinationDrivePath);
    auto *catalogue = QVSupportFileManager::idFileManager();
    QString destination;
    if (QVAccountFiles::exists(drivePath)) {
        const auto stored = QVAccountFiles::readText(drivePath);
        if (!stored)
            return QString();
        destination = stored->trimmed();
        catalogue->setDestinationDrive(destination, nullptr);
        catalogue->setLocalRestoreDestinationDrive(destination, nullptr);
    } else {
        destination = getInstallationVolume();
        const QString local = backupPathLabel(destination);
        if (QFileInfo::exists(local) || mWritable(local) || mWritable(destination))
            catalogue->setDestinationDrive(destination, nullptr);
    }
    if (destination.isEmpty())
        return QString();
    QVAccountFiles::writeText(drivePath, destination);

    MultipleComputerState::updateOwnEntry(mContext->accountName(), [&](QVariantMap &entry) {
        if (!entry.contains(MultipleComputerState::kFolderName)) {
            const QString machine = ZPUtility::machineName();
            const QString folder = ZPUtility::getRemoteFolderName(machine);
            entry = {{MultipleComputerState::kEnabled, QStringLiteral("1")},
                     {MultipleComputerState::kFolderName, folder.isEmpty() ? machine : folder}};
        }
        entry.insert(MultipleComputerState::kLocalBackupPath, QFileInfo(destination).fileName());
        return true;
    });

    const QString check = QVAccountFiles::catalogue(QVAccountFiles::DestinationDrivePermissionCheck);
    if (mWritable(destination))
        QVAccountFiles::writeText(check, QString());
    else
        QVAccountFiles::removeFile(check);
    return destination;
}

QString QVDestinationDrive::backupPathLabel(const QString &destination)
{
    if (destination.isEmpty())
        return QString();
    // The boot volume "/" is a destination too: its folder is "/QuarvelLocal", not "//QuarvelLocal".
    const QString folder = ZPUtilityBase::applicationName() + QStringLiteral("Local");
    return destination.endsWith(QLatin1Char('/')) ? destination + folder
                                                  : destination + QLatin1Char('/') + folder;
}

void QVDestinationDrive::moveBackupSetPlistFilesToPath(const QString &path)
{
    const qsizetype at = path.indexOf(QLatin1String("/Library"));
    if (at < 0)
        return;
    const QString machineWide = path.mid(at);
    if (!QFileInfo::exists(machineWide))
        return;
    QFile::remove(path);
    if (QFile::rename(machineWide, path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void QVDestinationDrive::VolumeDidMount(const QString &volumePath)
{
    QVAccountFiles::trace(
        QStringLiteral("Volume mounted (Notification for backup set size calculation) = %1\n")
            .arg(volumePath));
    CheckForBackupSetInVolume(volumePath);
}

void QVDestinationDrive::CheckForBackupSetInVolume(const QString &volume)
{
    const QString account = mContext->accountName();
    const int online = ZPUtility::isDedupServer() ? QVAccountFiles::networkDriveBackupSetPath
                                                  : QVAccountFiles::BackupsetPath;
    for (const QString &entry : pathsOf(QVAccountFiles::catalogue(online))) {
        if (entry.startsWith(volume)) {
            QVAccountFiles::trace(QStringLiteral("Volume mounted = %1 Path (part of online Backup set) =%2\n")
                                      .arg(volume, entry));
            QVAccountFiles::writeText(QVAccountFiles::catalogue(QVAccountFiles::BackupsetSizeFlagPath),
                                      account);
            break;
        }
    }
    for (const QString &entry : pathsOf(QVAccountFiles::catalogue(QVAccountFiles::LocalBackupsetPath))) {
        if (entry.startsWith(volume)) {
            QVAccountFiles::trace(QStringLiteral("Volume mounted = %1 Path (part of Local Backup set) =%2\n")
                                      .arg(volume, entry));
            QVAccountFiles::writeText(QVAccountFiles::catalogue(QVAccountFiles::LocalBackupsetSizeFlagPath),
                                      account);
            break;
        }
    }
}

QString QVDestinationDrive::userHomeDirectory()
{
    return QVAccountFiles::readText(QVAccountFiles::catalogue(QVAccountFiles::ApplicationRootFolderPath) +
                                    QStringLiteral("/userhomePath.txt"))
        .value_or(QString());
}
