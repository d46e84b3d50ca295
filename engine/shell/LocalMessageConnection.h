#pragma once

#include "engine/foundation/TcpMessageSocket.h"
#include "engine/shell/IPCFrameReader.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

#include <sys/types.h>

// One accepted connection of the local message server: the socket the registry writes to, the
// user id of the process on the other end (looked up once, when it was accepted), and the
// server's reading state, which only the server's thread touches.
class LocalMessageConnection : public TcpMessageSocket {
public:
    LocalMessageConnection(QTcpSocket *socket, std::optional<uid_t> peerUid);

    std::optional<uid_t> peerUid() const { return mPeerUid; }
    // The account name of the peer; null when its user id is unknown or has no account.
    QString peerUserName() const { return mPeerUserName; }
    // Root acts for every profile; anyone else only for the profile of its own account. A peer
    // that could not be identified acts for none.
    bool mayActForProfile(const QString &profile) const override;

    IPCFrameReader &reader() { return mReader; }
    const IPCFrameReader &reader() const { return mReader; }
    // Set while a message of this connection is being handled, so that data arriving meanwhile
    // is only buffered and read in order afterwards.
    bool isDispatching() const { return mDispatching; }
    void setDispatching(bool dispatching) { mDispatching = dispatching; }
    // Set once the connection is being closed for a broken stream; nothing more is read from it.
    bool isClosing() const { return mClosing; }
    void setClosing() { mClosing = true; }
    // Runs while a frame is unfinished; it ends the connection when no more of it comes in time.
    QTimer *unfinishedFrameTimer() const { return mUnfinishedFrameTimer; }
    void setUnfinishedFrameTimer(QTimer *timer) { mUnfinishedFrameTimer = timer; }

private:
    std::optional<uid_t> mPeerUid;
    QString mPeerUserName;
    IPCFrameReader mReader;
    bool mDispatching = false;
    bool mClosing = false;
    QPointer<QTimer> mUnfinishedFrameTimer;
};
