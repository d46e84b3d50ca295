#pragma once

#include "engine/shell/IPCMessage.h"
#include "engine/shell/LinkLimits.h"
#include "engine/shell/ProfileAccounts.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// What the controller's sources share beyond its published state.
struct ZazivurAvevezController::PrivateState {
    // The listening socket, a child of the controller.
    QPointer<QTcpServer> mTCPWithMonitor;
    // The port file this controller wrote, removed when it stops so no program finds a dead port.
    QString writtenPortFile;
    // Accepted connections that have not disconnected; main thread only.
    QList<std::shared_ptr<LocalMessageConnection>> connectedSockets;
    GuardedValue<ArchiveCleanupDBRecreateControllerFactory> archiveCleanupFactory;
    // The last reachability reported; unreachable until the watch says otherwise.
    std::atomic<bool> isReachable{false};
    QMetaObject::Connection reachabilityWatch;
    GuardedValue<ServiceTimings> serviceTimings;
    // Main thread only, like the connections.
    LinkLimits linkLimits;
    std::mutex profileAccountsLock;
    std::shared_ptr<ProfileAccounts> profileAccounts;
    // Peers (by uid) whose sign-in the account service is being asked about, with what they sent
    // meanwhile; main thread only.
    QHash<uid_t, QList<IPCMessage>> signInChecks;
    // Monitor bindings waiting for their profile's sign-in; a closed connection's entry is dropped.
    // Main thread only.
    struct AwaitingSignIn {
        std::weak_ptr<LocalMessageSocket> connection;
        QString type;
        QVariant data;
    };
    QList<AwaitingSignIn> awaitingSignIn;
    // Set while they are checked again: one that waits on is not traced again.
    bool retryingBindings = false;
    GuardedValue<TimerCallbacks> timerCallbacks;
    GuardedValue<std::shared_ptr<LocalBackupSpaceReport>> localBackupSpaceReport;
    GuardedValue<TimerIntervals> timerIntervals;
    // The timer threads, stopped and joined when the controller goes.
    std::mutex timerThreadsLock;
    std::vector<std::unique_ptr<QThread>> timerThreads;
    // The mount-table and console-session watches (QObjects of the controller's thread or their own).
    QPointer<QObject> volumeWatcher;
    QPointer<QObject> consoleWatcher;
    GuardedValue<QString> consoleBusAddress;
    GuardedValue<std::function<void(int)>> processExit;
    // A stop signal came: the engine waits for its operations to end, then exits (main thread only).
    bool stopping = false;
    GuardedValue<std::function<bool(const QString &)>> sessionRunningCheck;
};
