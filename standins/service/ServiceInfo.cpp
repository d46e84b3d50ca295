#include "standins/service/ServiceInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

bool ServiceInfo::write(const QString &storeDir, QString *error) const
{
    QJsonArray portList;
    for (quint16 p : ports)
        portList.append(int(p));
    const QJsonObject object{{QStringLiteral("host"), host},
                             {QStringLiteral("port"), int(port())},
                             {QStringLiteral("ports"), portList},
                             {QStringLiteral("ca"), caPath},
                             {QStringLiteral("pid"), double(pid)},
                             {QStringLiteral("consolePort"), int(consolePort)}};
    QSaveFile file(storeDir + QStringLiteral("/service.json"));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(object).toJson());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

ServiceInfo ServiceInfo::read(const QString &storeDir)
{
    ServiceInfo info;
    QFile file(storeDir + QStringLiteral("/service.json"));
    if (!file.open(QIODevice::ReadOnly))
        return info;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    info.host = object.value(QStringLiteral("host")).toString(info.host);
    for (const auto &p : object.value(QStringLiteral("ports")).toArray())
        info.ports.append(quint16(p.toInt()));
    info.caPath = object.value(QStringLiteral("ca")).toString();
    info.pid = qint64(object.value(QStringLiteral("pid")).toDouble());
    info.consolePort = quint16(object.value(QStringLiteral("consolePort")).toInt());
    return info;
}

void ServiceInfo::remove(const QString &storeDir)
{
    QFile::remove(storeDir + QStringLiteral("/service.json"));
}

QString ServiceInfo::defaultTrustDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/standins/trust"));
}

QString ServiceInfo::trustFileFor(const QString &trustDir, const QString &storeDir)
{
    const QString canonical = QFileInfo(storeDir).absoluteFilePath();
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return trustDir + QLatin1Char('/') + QString::fromLatin1(id) + QStringLiteral(".pem");
}

bool ServiceInfo::registerTrust(const QString &trustDir, const QString &storeDir, const QString &caPath,
                                QString *error)
{
    if (!QDir().mkpath(trustDir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(trustDir);
        return false;
    }
    // The transfer engines look in it as the profile's user. Opened up, never narrowed: the build's
    // folder is open to every user like /tmp (sticky), so that services of ordinary users leave
    // their authority there too after one of root's has run.
    struct stat folder {};
    const QByteArray native = QFile::encodeName(trustDir);
    if (::stat(native.constData(), &folder) == 0 && (folder.st_mode & 0755) != 0755)
        ::chmod(native.constData(), (folder.st_mode & 07777) | 0755);
    QFile ca(caPath);
    if (!ca.open(QIODevice::ReadOnly)) {
        if (error)
            *error = ca.errorString();
        return false;
    }
    QSaveFile file(trustFileFor(trustDir, storeDir));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(ca.readAll());
    // An authority is public, and the transfer engines read it as the profile's user whatever
    // the umask of whoever started the service.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
