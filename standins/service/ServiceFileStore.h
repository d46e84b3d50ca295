#pragma once

#include "standins/service/ServiceBlobStore.h"
#include "standins/service/ServiceBucket.h"

#include <QMap>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>

#include <memory>

// Every account's files in a store folder: the blob store and one journal per bucket under
// "<store>/accounts/<user>/<bucket>.journal". Buckets load on first use and stay loaded.
// Requests served side by side hold an account's lock while they read or change its buckets;
// bucket() and accountLock() themselves may be called from any thread.
class ServiceFileStore {
public:
    explicit ServiceFileStore(QString storeDir, int maxVersions = ServiceBucket::kDefaultMaxVersions);

    ServiceBlobStore &blobs() { return mBlobs; }
    // The bucket of a storage account is "home"; a dedup account has one per computer, named by
    // its device id.
    ServiceBucket &bucket(const QString &user, const QString &bucketName);
    // One lock per account (every bucket of it, thumbnails and sync included): a dedup account's
    // computers find one another's copies, so its buckets change together.
    QMutex &accountLock(const QString &user);
    QStringList bucketNames(const QString &user) const;
    // The first file of any bucket of the account with that content.
    const ServiceBucket::Entry *findByChecksum(const QString &user, const QString &md5,
                                               QString *bucketName = nullptr);
    qint64 usedBytes(const QString &user);
    // Files of the account outside the trash, thumbnails not counted.
    qint64 fileCount(const QString &user);
    // Commits what the loaded buckets changed in their indexes.
    void commitChanges();

private:
    static QString safeName(const QString &name);
    QString mDir;
    int mMaxVersions;
    ServiceBlobStore mBlobs;
    QReadWriteLock mMapLock; // the tables below, not the buckets
    std::map<QString, std::unique_ptr<ServiceBucket>> mBuckets;
    std::map<QString, std::unique_ptr<QMutex>> mAccountLocks;
};
