#pragma once

#include <QSet>
#include <QString>

// What the command dispatch needs of its console session.
class ConsoleCommandTarget {
public:
    virtual ~ConsoleCommandTarget() = default;
    virtual QString userName() const = 0;
    virtual QString profileName() const = 0;
    virtual void sendStringThroughWebSocket(const QString &text) = 0;
    virtual void enableRemoteManage(bool enable) = 0;
    // Remote management switched off by the console's own order.
    virtual void disableFromConsole() { enableRemoteManage(false); }
    // The console server and the session's server-time token, for calls outside the socket.
    virtual QString serverIP() const = 0;
    virtual QString serverPort() const = 0;
    virtual QString serverTime() const = 0;
    virtual QString macID() const = 0;
    // This computer's name as the console knows it ("hname").
    virtual QString machineName() const { return {}; }
    // The console pages connected to this computer (0 without a socket).
    virtual qint64 connectedBrowsersCount() const { return 0; }
    // The console groups the account belongs to.
    virtual QSet<QString> groupNames() const { return {}; }
    virtual void setGroupNames(const QSet<QString> &names) { (void)names; }
    // Writes the profile's current item of a kind ("OnlineBackupSet", "LocalBackupSet",
    // "Settings", "Scheduler", "archivecleanup") to the console's settings store.
    virtual void pushDataToDBForChannelType(const QString &kind) { (void)kind; }
    // The account's password as the session keeps it (scrambled).
    virtual QString password() const { return {}; }
    // Whether the session speaks the polling flow (items in XML) rather than the web socket.
    virtual bool shouldFollowPollingFlow() const { return false; }
};
