#pragma once

#include "engine/foundation/UserDS.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// The registry's tables, behind its one lock.
struct UserDS::State {
    // Guards every table below. Calls into other objects happen after it is released.
    mutable std::mutex tables;
    // Serialises first requests, so that each per-account object is made once; recursive, since a
    // neighbour's constructor may ask the registry for something else.
    std::recursive_mutex creation;

    QMap<QString, QString> profileUser;
    // Every connection bound to a profile, oldest first: a profile may run several windows or
    // helpers at once, and each of them hears the profile's messages.
    QMap<QString, QList<SocketPtr>> clientSockets;
    QMap<QString, QList<SocketPtr>> monitorSockets;
    QMap<QString, QStringList> operationsOfUser;
    QMap<QString, QSet<QString>> profilesOfUser;
    QMap<QString, QMap<QString, std::shared_ptr<VornOperationController>>> operationControllers;
    QMap<QString, std::shared_ptr<ThumbnailOperationManager>> thumbnailManagers;
    QMap<QString, std::shared_ptr<QuarvelDBManager>> onlineListingManagers;
    QMap<QString, std::shared_ptr<QuarvelDBManager>> localListingManagers;
    QMap<QString, std::shared_ptr<ConnectedChannels>> channels;
    QStringList propagationUsers;
    QMap<QString, QSet<QString>> subAccountsOfParent;
    QMap<QString, QSet<QString>> subAccountProfiles;
    QMap<QString, bool> profileBlockStatus;
    // Keyed "%@_%@" (profile, account); the server mirrors have their own table, so that no
    // profile and account can collide with an account's "%@_accountDB" or "%@_repoDB".
    QMap<QString, std::shared_ptr<DataBaseController>> databaseControllers;
    QMap<QString, std::shared_ptr<QVServerDatabaseController>> serverDatabaseControllers;
    QMap<QString, std::shared_ptr<LocalQBDBQueueWrapper>> listingQueueWrappers;
    QMap<QString, EnumerationEntry> enumerationControllers;
    QMap<QString, AccountType> accountTypes;
    QMap<QString, std::shared_ptr<TimerData>> backupTimers;
    QMap<QString, std::shared_ptr<ArchiveCleanupController>> archiveCleanupControllers;
    QMap<QString, std::shared_ptr<ArchiveCleanupDBRecreateController>> cleanupDatabaseRebuilders;
    QMap<QString, std::shared_ptr<QVServerDatabaseUpdater>> databaseUpdaters;

    DatabaseControllerFactory databaseControllerFactory;
    ServerDatabaseControllerFactory serverDatabaseControllerFactory;
    ServerDatabaseUpdaterFactory serverDatabaseUpdaterFactory;
    LocalQBDBQueueWrapperFactory localQBDBQueueWrapperFactory;
    DBManagerFactory dbManagerFactory;
    LocalDBManagerFactory localDBManagerFactory;
    ThumbnailManagerFactory thumbnailManagerFactory;
    ArchiveCleanupControllerFactory archiveCleanupControllerFactory;
    TimerDataFactory timerDataFactory;
    NotificationPoster notificationPoster;
    EnumerationStateReader enumerationStateReader;

    template <typename T> T get(const T &field) const
    {
        std::lock_guard lock(tables);
        return field;
    }
    template <typename T> void set(T &field, T value)
    {
        std::lock_guard lock(tables);
        field = std::move(value);
    }
};
