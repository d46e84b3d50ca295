#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

// One prepared file put on a Wi-Fi storage device by WebDAV: read back with the profile's user's
// rights, the device's missing folders made first (MKCOL), then an HTTP PUT. The file counts as on
// the device only on a 2xx answer. The device's address is the setting "QuarvelWifiWebdavURL", a
// format whose four "%@" take the account, the staging folder's name, the file's folder below the
// staging folder and the file's name. Not thread-safe: each transfer queue has its own.
class QuarvelWifiDeviceUpload {
public:
    QuarvelWifiDeviceUpload(QString user, QString profile, QString stagingFolder);

    // The device URL of a prepared file below the staging folder.
    static QUrl deviceUrl(const QString &format, const QString &user, const QString &stagingFolder,
                          const QString &preparedFile);

    // The reason in `error` when the device did not take the file.
    bool put(const QString &preparedFile, QString *error);

private:
    bool makeCollections(const QUrl &file, QString *error);

    QString mUser;
    QString mProfile;
    QString mStagingFolder;
    QSet<QString> mCollections;
};
