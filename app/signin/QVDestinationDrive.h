#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct QVSignInContext;

// The local-backup destination and the volume services the post-sign-in work calls: the
// destination at sign-in, the installation volume, moving older set files into the account's
// place, the backup-set size flags of a mounted volume and the home-folder file.
class QVDestinationDrive {
public:
    explicit QVDestinationDrive(QVSignInContext *context);

    // Whether a path can be written by this user; tests decide.
    void setWritableCheck(std::function<bool(const QString &)> check) { mWritable = std::move(check); }
    // There are no installer images here: the installation volume is the boot volume.
    void setInstallationVolume(std::function<QString()> volume) { mInstallationVolume = std::move(volume); }
    QString getInstallationVolume() const { return mInstallationVolume(); }

    // The destination at sign-in (storage-service accounts); answers the destination or null.
    QString destinationAtSignIn();
    // The label of the local-backup location: "<destination>/<ApplicationName>Local".
    static QString backupPathLabel(const QString &destination);
    // Moves the machine-wide copy ("/Library/...") of an account file to its account place.
    static void moveBackupSetPlistFilesToPath(const QString &path);
    void VolumeDidMount(const QString &volumePath);
    void CheckForBackupSetInVolume(const QString &volumePath);
    static QString userHomeDirectory();

private:
    QVSignInContext *mContext;
    std::function<bool(const QString &)> mWritable;
    std::function<QString()> mInstallationVolume;
};
