#include "ServiceBlobStore.h"

#include "ServiceDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

ServiceBlobStore::ServiceBlobStore(QString storeDir) : mDir(std::move(storeDir) + QStringLiteral("/blobs")) {}

ServiceBlobStore::Info ServiceBlobStore::hashFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ServiceDigest sha(ServiceDigest::Kind::Sha256);
    ServiceDigest md5(ServiceDigest::Kind::Md5);
    qint64 size = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty() && file.error() != QFile::NoError)
            return {};
        sha.addData(chunk);
        md5.addData(chunk);
        size += chunk.size();
    }
    return {QString::fromLatin1(sha.result().toHex()), QString::fromLatin1(md5.result().toHex()), size};
}

ServiceBlobStore::Info ServiceBlobStore::hashBytes(const QByteArray &bytes)
{
    return {QString::fromLatin1(ServiceDigest::hash(bytes, ServiceDigest::Kind::Sha256).toHex()),
            QString::fromLatin1(ServiceDigest::hash(bytes, ServiceDigest::Kind::Md5).toHex()),
            bytes.size()};
}

QString ServiceBlobStore::pathOf(const QString &sha256) const
{
    return mDir + QLatin1Char('/') + sha256.left(2) + QLatin1Char('/') + sha256;
}

bool ServiceBlobStore::contains(const QString &sha256) const
{
    return sha256.size() == 64 && QFile::exists(pathOf(sha256));
}

ServiceBlobStore::Info ServiceBlobStore::addFile(const QString &path, QString *error)
{
    const Info info = hashFile(path);
    if (!info.isValid()) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    return addHashedFile(path, info, error);
}

ServiceBlobStore::Info ServiceBlobStore::addHashedFile(const QString &path, const Info &info, QString *error)
{
    const QString target = pathOf(info.sha256);
    if (QFile::exists(target)) {
        QFile::remove(path);
        return info;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // Two uploads of the same content may end at once: the rename replaces, so the second one
    // puts the same bytes in place instead of failing on the first one's blob.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot store %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    return info;
}

ServiceBlobStore::Info ServiceBlobStore::addBytes(const QByteArray &bytes, QString *error)
{
    const Info info = hashBytes(bytes);
    const QString target = pathOf(info.sha256);
    if (QFile::exists(target))
        return info;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot store blob %1").arg(info.sha256);
        return {};
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return info;
}
