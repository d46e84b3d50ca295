#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// One prepared file put on a Wi-Fi storage device by WebDAV: read back with the profile's user's
// rights, the device's missing folders made first (MKCOL), then an HTTP PUT. The file counts as on
// the device only on a 2xx answer. The device's address is the setting "QuarvelWifiWebdavURL", a
// format whose four "%@" take the account, the staging folder's name, the file's folder below the
// staging folder and the file's name. Not thread-safe: each transfer queue has its own.
// The other way, a file of the account's folder on the device is fetched by an HTTP GET of
// "/data/UsbDisk1/Volume1/QuarvelLocal/<account>/<name>" at the device's fixed address (the setting
// "WifiDriveFixedAddress", a host with an optional port).
class QuarvelWifiDeviceUpload {
public:
    QuarvelWifiDeviceUpload(QString user, QString profile, QString stagingFolder);

    // The device URL of a prepared file below the staging folder.
    static QUrl deviceUrl(const QString &format, const QString &user, const QString &stagingFolder,
                          const QString &preparedFile);

    // The reason when the device did not take the file.
    Result<bool> put(const QString &preparedFile);

    // The device URL of a file below the account's folder; invalid when the address is no plain
    // host (with an optional port).
    static QUrl restoreUrl(const QString &address, const QString &user, const QString &name);
    // The file's content when the device answered 2xx, else the reason.
    static Result<QByteArray> download(const QString &user, const QString &name);

private:
    Result<bool> makeCollections(const QUrl &file);

    QString mUser;
    QString mProfile;
    QString mStagingFolder;
    QSet<QString> mCollections;
};
