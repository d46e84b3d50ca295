#pragma once

#include "common/platform/MessagePortClient.h"
#include "common/platform/Result.h"
#include "common/platform/SerialQueue.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

class MessagePortServer;
class QObject;

// What a peer calls with every message: [payload, type as decimal text, sender's local name,
// sender's remote name (the receiver's own name)].
class MessageSendingProtocol {
public:
    virtual ~MessageSendingProtocol() = default;
    virtual void didReceiveDataFromOtherProcess(const QVariantList &message) = 0;
};

// Receives every incoming message, on the module's receive thread.
class MessageSendingModuleDelegate {
public:
    virtual ~MessageSendingModuleDelegate() = default;
    virtual void didReceiveIPCMessage(const QVariantList &message) = 0;
};

// Small typed messages between two processes of the same user (the monitor and the sync helper).
// Each side registers a name: a Unix socket of that name in the user's private runtime folder
// (UserRuntimeFolder) that only processes of the same user may use. Sends go to the other side's
// name and wait at most the time-out (3 s) to connect and send and as long again for the
// acknowledgement; a message that cannot be delivered is dropped and logged, and the next send
// looks the peer up again. The wire format is MessageFrame's.
//
//     MessageSendingModule module;
//     const auto names = MessageSendingModule::monitorPortNames(ZPUtility::machineID(),
//                                                                MessageSendingModule::currentUserName());
//     module.setDelegate(this);
//     module.setupConnection(names.local, names.remote);
//     module.sendIPCMessage(QStringLiteral("Pause Sync"), 502, false);
class MessageSendingModule : public MessageSendingProtocol {
public:
    struct Options {
        QString folder;       // where the names live; empty: UserRuntimeFolder::path()
        int timeoutMs = 3000; // each of: connecting and sending, waiting for the acknowledgement
    };
    struct PortNames {
        QString local;
        QString remote;
    };

    MessageSendingModule() : MessageSendingModule(Options{}) {}
    explicit MessageSendingModule(Options options);
    ~MessageSendingModule() override;
    MessageSendingModule(const MessageSendingModule &) = delete;
    MessageSendingModule &operator=(const MessageSendingModule &) = delete;

    // The monitor registers "SyncMD" + machine id + user name and sends to "SyncDM" + the same;
    // the sync helper uses the reverse pair.
    static PortNames monitorPortNames(const QString &machineId, const QString &userName);
    // The login name of this process's user.
    static QString currentUserName();

    // Ignores the broken-pipe signal for the whole process, keeps the names and registers the
    // local one (nothing is registered for an empty name; sends still work).
    void setupConnection(const QString &localName, const QString &remoteName);
    // Sends [payload, type, local name, remote name] without waiting: on a thread of its own when
    // runInThread, otherwise on the module's sender thread after earlier such sends. A null
    // payload sends nothing.
    void sendIPCMessage(const QVariant &payload, int type, bool runInThread);
    void didReceiveDataFromOtherProcess(const QVariantList &message) override;

    // Withdraws the name: this module's registration, or a socket of that name nobody answers on.
    void closeConnection(const QString &name);
    // While the receiving flag is set: withdraws the registered name.
    void closeIPCConnection();
    // True when the application may terminate now; while the receiving flag is set the name is
    // withdrawn first and the answer is "not now".
    bool applicationShouldTerminate();
    // The socket of a name in this module's folder; empty for a name that cannot be a file name.
    QString socketPathFor(const QString &name) const;

    void setCurrentlyReceivingData() { mReceiving = true; }
    void resetCurrentlyReceivingData() { mReceiving = false; }
    bool currentlyReceivingData() const { return mReceiving; }
    void setLocalHost(const QString &name);
    QString getLocalHost() const;
    void setRemoteHost(const QString &name);
    QString getRemoteHost() const;
    void setDelegate(MessageSendingModuleDelegate *delegate) { mDelegate = delegate; }
    MessageSendingModuleDelegate *delegate() const { return mDelegate; }

private:
    friend class MessageSendingModuleTestAccess;
    void listenForRequests();
    void stopServing();
    void runOnReceiveThread(const std::function<void()> &work);
    Result<QByteArray> frameFor(const QVariant &payload, int type) const;

    const int mTimeoutMs;
    Result<QString> mFolder;
    mutable QMutex mNamesLock;
    QString mLocalName;
    QString mRemoteName;
    std::atomic<MessageSendingModuleDelegate *> mDelegate{nullptr};
    std::atomic<bool> mReceiving{false};
    std::atomic<bool> mClosing{false};

    QThread mReceiveThread;
    std::unique_ptr<QObject> mReceiveAnchor; // lives on the receive thread; work there is queued to it
    MessagePortServer *mServer = nullptr;

    MessagePortClient mClient; // used on the sender thread only
    SerialQueue mSendQueue;    // declared last: it finishes before the client goes
};
