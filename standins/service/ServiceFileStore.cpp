#include "standins/service/ServiceFileStore.h"

#include <QDir>

ServiceFileStore::ServiceFileStore(QString storeDir, int maxVersions)
    : mDir(std::move(storeDir)), mMaxVersions(maxVersions), mBlobs(mDir)
{
}

QString ServiceFileStore::safeName(const QString &name)
{
    // Device ids and user names come from requests: anything but a plain name is hex-encoded so
    // it cannot leave the account folder.
    // Asked on every request, so checked by hand: ^[A-Za-z0-9_][A-Za-z0-9._-]{0,99}$
    const auto plainChar = [](QChar c, bool first) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               u == u'_' || (!first && (u == u'.' || u == u'-'));
    };
    bool plain = !name.isEmpty() && name.size() <= 100;
    for (qsizetype i = 0; plain && i < name.size(); ++i)
        plain = plainChar(name.at(i), i == 0);
    if (plain)
        return name;
    return QStringLiteral("x-") + QString::fromLatin1(name.toUtf8().toHex());
}

ServiceBucket &ServiceFileStore::bucket(const QString &user, const QString &bucketName)
{
    const QString key = safeName(user) + QLatin1Char('/') + safeName(bucketName);
    {
        // Every request looks its bucket up; only the first one of a bucket changes the table.
        const QReadLocker lock(&mMapLock);
        const auto it = mBuckets.find(key);
        if (it != mBuckets.end())
            return *it->second;
    }
    const QWriteLocker lock(&mMapLock);
    auto it = mBuckets.find(key);
    if (it == mBuckets.end()) {
        auto bucket = std::make_unique<ServiceBucket>(
            mDir + QStringLiteral("/accounts/") + key + QStringLiteral(".journal"), mMaxVersions);
        QString error;
        if (!bucket->load(&error))
            qWarning("cannot load bucket %s: %s", qPrintable(key), qPrintable(error));
        it = mBuckets.emplace(key, std::move(bucket)).first;
    }
    return *it->second;
}

void ServiceFileStore::commitChanges()
{
    const QReadLocker lock(&mMapLock);
    for (const auto &[key, bucket] : mBuckets)
        bucket->commit();
}

QMutex &ServiceFileStore::accountLock(const QString &user)
{
    const QString key = user.toLower();
    {
        const QReadLocker lock(&mMapLock);
        const auto it = mAccountLocks.find(key);
        if (it != mAccountLocks.end())
            return *it->second;
    }
    const QWriteLocker lock(&mMapLock);
    std::unique_ptr<QMutex> &accountLock = mAccountLocks[key];
    if (!accountLock)
        accountLock = std::make_unique<QMutex>();
    return *accountLock;
}

QStringList ServiceFileStore::bucketNames(const QString &user) const
{
    QStringList names;
    const QDir dir(mDir + QStringLiteral("/accounts/") + safeName(user));
    for (const QString &file : dir.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name)) {
        QString name = file.chopped(8);
        if (name.startsWith(QLatin1String("x-")))
            name = QString::fromUtf8(QByteArray::fromHex(name.mid(2).toLatin1()));
        names.append(name);
    }
    return names;
}

const ServiceBucket::Entry *ServiceFileStore::findByChecksum(const QString &user, const QString &md5,
                                                             QString *bucketName)
{
    for (const QString &name : bucketNames(user)) {
        if (const ServiceBucket::Entry *entry = bucket(user, name).findByChecksum(md5)) {
            if (bucketName)
                *bucketName = name;
            return entry;
        }
    }
    return nullptr;
}

qint64 ServiceFileStore::usedBytes(const QString &user)
{
    qint64 used = 0;
    for (const QString &name : bucketNames(user))
        used += bucket(user, name).usedBytes();
    return used;
}

qint64 ServiceFileStore::fileCount(const QString &user)
{
    qint64 count = 0;
    for (const QString &name : bucketNames(user))
        if (!name.endsWith(QLatin1String(".thumbnails")))
            count += bucket(user, name).fileCount();
    return count;
}
