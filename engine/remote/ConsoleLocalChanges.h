#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class ConsoleSession;

// What the clients' "RemoteManage" message (and the scheduler after it changed schedule items)
// makes a profile's console session send: the changed backup set, settings, schedules or cleanup
// settings go to the console's pages and store, "EnableDisable" switches remote management on or
// off by the profile's keep-alive file, "LogChanged" queues the profile's log list. Runs on the
// thread pool; the switch-off waits 10 s on a timer, not on the calling thread.
class ConsoleLocalChanges {
public:
    ConsoleLocalChanges() = delete;

    // The request's "ChannelType" to the polling channel name ("Backupset", "Settings",
    // "Scheduler", "archivecleanup") and to the web socket's push ("defaultbackupset",
    // "localbackupset", "settings", "scheduler", "archivecleanup"); empty for the other types.
    static QString channelName(const QString &channelType);
    static QString webSocketChannel(const QString &channelType);

    static void invokeConnectedChannels(const std::shared_ptr<ConsoleSession> &session, const QVariantMap &request);

    // The polling flow's account-status item.
    static QString accountStatusItem(const QString &disable, const QString &block, bool hidden);
    // The polling flow's log list: one item line per session record of the profile's record files,
    // the newest 500 of any account and day.
    static QString logItems(const QString &recordFolder);

    // Stops the propagation channel of (account, profile) when remote management is switched off;
    // installed by whoever runs those channels (nothing installed: traced).
    using PropagationStop = std::function<void(const QString &account, const QString &profile)>;
    static void installPropagationStop(PropagationStop stop);

private:
    friend class ConsoleLocalChangesTestAccess;
    // The wait before a switch-off takes effect.
    static std::atomic<qint64> &sDisableWaitMs;

    static void enableDisable(const std::shared_ptr<ConsoleSession> &session, const QVariantMap &request);
    static void queueLogChanges(const std::shared_ptr<ConsoleSession> &session, const QVariantMap &request);
};
